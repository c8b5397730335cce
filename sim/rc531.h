// Philips MF RC531 reader chip on the terminal's port lines. Its supply is switched by GPC15
// (high: on). The serial interface is on port E: chip select GPE4 (active low), clock GPE2, data
// to the chip GPE1, taken on the rising clock edge, most significant bit first, and data from
// the chip GPE5, changed on the falling edge. An access is one chip-select frame: the address
// byte (bit 7 set for a read, the register number in bits 6 to 1), then for a write the value
// bytes, all to that register, and for a read one byte per register read, each naming the next
// register (0x00 ends); the content arrives during the byte after the address.
//
// Inside: the register file for the registers the firmware uses, the 64-byte FIFO, the commands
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
#include "air_frame.h"
#include "bounded_log.h"
#include "ports.h"
#include "rf_field.h"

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
  // Register numbers and bits, under the chip's names.
  enum : uint8_t {
    kPage = 0x00, kCommand = 0x01, kFifoData = 0x02, kPrimaryStatus = 0x03, kFifoLength = 0x04,
    kInterruptEn = 0x06, kInterruptRq = 0x07, kControl = 0x09, kErrorFlag = 0x0A,
    kBitFraming = 0x0F, kTxControl = 0x11, kDecoderControl = 0x1A, kRxThreshold = 0x1C,
    kChannelRedundancy = 0x22, kTimerClock = 0x2A, kTimerControl = 0x2B, kTimerReload = 0x2C,
  };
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
  void power_on();
  uint8_t target(uint8_t number) const;  // the register an address reaches under paging
  uint8_t peek(uint8_t number) const;
  uint8_t read(uint8_t number);
  void write(uint8_t number, uint8_t value);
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

  std::array<uint8_t, 64> regs_{};
  std::deque<uint8_t> fifo_;
  uint8_t error_ = 0;
  bool crypto_on_ = false;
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
