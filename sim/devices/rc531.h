// Philips MF RC531 reader chip on the terminal's port lines. Its supply is switched by GPC15
// (high: on). The serial interface is on port E: chip select GPE4 (active low), clock GPE2, data
// to the chip GPE1, taken on the rising clock edge, most significant bit first, and data from
// the chip GPE5, changed on the falling edge. An access is one chip-select frame: the address
// byte (bit 7 set for a read, the register number in bits 6 to 1), then for a write the value
// bytes, all to that register, and for a read one byte per register read, each naming the next
// register (0x00 ends); the content arrives during the byte after the address.
//
// Inside: the registers the firmware uses, the 64-byte FIFO, the commands
// Idle, Transceive, Transmit, LoadKey, Authent1, Authent2, ReadE2 and WriteE2, the error flags,
// the 512-byte EEPROM and the antenna field with its tags. Commands finish at once except
// WriteE2, which programs the bytes arriving in the FIFO until Idle stops it; other command
// codes end at once without effect. A chip without supply, still starting or not selected
// leaves its data line undriven, and an undriven line reads high.
#pragma once
#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>
#include "sim/tags/air_frame.h"
#include "sim/board/bounded_log.h"
#include "sim/devices/ports.h"
#include "sim/board/registers.h"
#include "sim/tags/rf_field.h"

namespace sim {

class Rc531 {
 public:
  static constexpr size_t kFifoSize = 64, kEepromSize = 512;
  static constexpr uint64_t kStartUpNs = 2'000'000;  // from power-on until the chip answers

  Rc531(Ports& ports, const uint64_t& now);

  RfField& field() { return field_; }
  // A board without the chip (or with a broken supply): the lines float.
  void set_fitted(bool fitted);
  bool powered() const { return powered_; }

  // The chip's parallel interface: one register access without the serial frame, for a program
  // that reaches the chip through nothing but its register calls. No answer without supply.
  uint8_t parallel_read(uint8_t number);
  void parallel_write(uint8_t number, uint8_t value);

  // Inspection and faults, for tests.
  uint8_t reg(uint8_t number) const { return peek(number); }  // without a read's side effects
  const std::array<uint8_t, kEepromSize>& eeprom() const { return eeprom_; }
  void set_error_flags(uint8_t flags) { error_ = flags; }
  // The next answer to reach the FIFO (a tag's or the EEPROM's) arrives with these bytes after it.
  void add_noise(std::vector<uint8_t> bytes) { noise_ = std::move(bytes); }
  struct Access {
    bool write;
    uint8_t reg, value;
  };
  const std::vector<std::vector<uint8_t>>& frames() const { return frames_.all(); }  // bytes in
  const std::vector<Access>& accesses() const { return accesses_.all(); }
  void clear_logs();

 private:
  // The fields the model acts on, under the chip's names.
  static constexpr Field kPageSelect{"PageSelect", 0, 3}, kUsePageSelect{"UsePageSelect", 7};
  static constexpr Field kCommandCode{"Command", 0, 6};
  static constexpr Field kFlushFifo{"FlushFIFO", 0, 1, sim::Access::SelfClearing},
      kCrypto1On{"Crypto1On", 3, 1, sim::Access::WriteZeroToClear};  // only Authent2 sets it
  static constexpr Field kTxLastBits{"TxLastBits", 0, 3};
  static constexpr Field kTx1RfEn{"TX1RFEn", 0}, kTx2RfEn{"TX2RFEn", 1};
  static constexpr Field kZeroAfterColl{"ZeroAfterColl", 5};
  static constexpr Field kParityEn{"ParityEn", 0}, kParityOdd{"ParityOdd", 1},
      kTxCrcEn{"TxCRCEn", 2}, kRxCrcEn{"RxCRCEn", 3};
  enum : uint8_t {  // commands
    kIdle = 0x00, kWriteE2 = 0x01, kReadE2 = 0x03, kAuthent1 = 0x0C, kAuthent2 = 0x14,
    kLoadKey = 0x19, kTransmit = 0x1A, kTransceive = 0x1E,
  };
  enum : uint8_t {  // ErrorFlag
    kCollErr = 0x01, kParityErr = 0x02, kFramingErr = 0x04, kCrcErr = 0x08, kFifoOvfl = 0x10,
    kAccessErr = 0x20, kKeyErr = 0x40,
    kReceiveErrors = kCollErr | kParityErr | kFramingErr | kCrcErr,
  };

  // Serial interface.
  void lines_changed();
  bool line(int pin) const;
  bool answering() const { return powered_ && now_ >= ready_at_; }
  uint32_t data_out_level(uint32_t pulled) const;
  void begin_frame();
  void clock_in();
  void clock_out();
  void byte_in(uint8_t byte);
  void load_output(uint8_t reg);

  // Registers.
  void add_registers();
  void power_on();
  uint8_t target(uint8_t number) const;  // the register an address reaches under paging
  uint8_t peek(uint8_t number) const;
  uint8_t read(uint8_t number);
  void write(uint8_t number, uint8_t value);
  // InterruptEn and InterruptRq: the written bit 7 says whether the other bits set or clear.
  void set_or_clear(Register& r, uint32_t before);
  void fifo_write(uint8_t byte);
  void fifo_push(uint8_t byte);
  void push_answer(const std::vector<uint8_t>& bytes);  // with the noise, if any
  std::vector<uint8_t> fifo_take(size_t count);
  void update_field();

  // Commands (rc531_commands.cpp).
  void start(uint8_t command);
  void air(bool receive);
  void receive(const RfField::Reception& r, bool check_crc);
  void load_key();
  void authent1();
  void authent2();
  void read_e2();
  void start_write_e2();
  void write_e2(uint8_t byte);
  AirFrame frame(std::vector<uint8_t> data) const;

  Ports& ports_;
  const uint64_t& now_;
  RfField field_;
  bool fitted_ = true, powered_ = false;
  uint64_t ready_at_ = 0;

  bool nss_ = true, sck_ = false, in_frame_ = false, miso_ = false;
  uint8_t in_byte_ = 0, out_byte_ = 0;
  int in_bits_ = 0, out_bits_ = 0, frame_bytes_ = 0;
  bool frame_read_ = false;
  uint8_t frame_reg_ = 0;

  RegisterBlock regs_;
  std::array<Register*, 64> by_number_{};  // nullptr: a register the model does not have
  Register *page_, *control_, *bit_framing_, *tx_control_, *decoder_control_, *channel_redundancy_;
  std::deque<uint8_t> fifo_;
  uint8_t error_ = 0;  // ErrorFlag
  MifareKey key_{};
  std::optional<Uid> authenticating_;  // serial of the first authentication step
  uint8_t running_ = 0;                // the command that has not finished
  uint16_t e2_address_ = 0;
  std::array<uint8_t, kEepromSize> eeprom_{};
  std::vector<uint8_t> noise_;

  BoundedLog<std::vector<uint8_t>> frames_;
  BoundedLog<Access> accesses_;
};

}  // namespace sim
