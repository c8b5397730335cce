// One UART of the S3C44B0X: line and control registers, 16-byte receive and transmit FIFOs
// (one holding register each with the FIFOs off), status and error registers and the baud
// divisor. A byte leaves the transmitter one character time after it starts, at the programmed
// baud and frame; received bytes are fed from the test side and arrive at their virtual time.
#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <span>
#include <vector>
#include "sim/board/bounded_log.h"
#include "sim/board/device.h"
#include "sim/board/registers.h"

namespace sim {

class Uart : public Device {
 public:
  using Mclk = std::function<uint64_t()>;
  using Clocked = std::function<bool()>;  // the UART's clock gate in CLKCON
  // UART number n has its registers from 0x01D00000 + n x 0x4000.
  Uart(RegisterBlock& regs, int number, const uint64_t& now, Mclk mclk, Clocked clocked);

  struct Byte {
    uint8_t value;
    uint64_t at_ns;  // when the byte's last bit left (sent) or arrives (received)
  };
  // Bytes from the far end, back to back, the first complete at from_ns: one character time
  // apart at the baud programmed now. A byte marked with a parity error sets UERSTAT bit 1.
  // Board::reschedule() lets the board see the new arrivals before its next bus write.
  void receive(std::span<const uint8_t> bytes, uint64_t from_ns, bool parity_error = false);
  void receive(std::span<const uint8_t> bytes) { receive(bytes, now_); }
  const std::vector<Byte>& sent() const { return sent_.all(); }
  uint64_t char_ns() const;  // one character of the programmed frame at the programmed baud
  uint32_t baud() const;

  uint64_t next_event() const override;
  void on_time(uint64_t now) override;
  void slept(uint64_t ns) override;

 private:
  struct Incoming {
    Byte byte;
    bool parity_error;
  };
  size_t depth() const;
  bool transmitting() const;
  bool receiving() const;
  bool can_start() const { return !shifting_ && !tx_.empty() && transmitting(); }
  uint32_t trstat() const;
  uint32_t received() const { return rx_.empty() ? last_rx_ : rx_.front(); }  // what URXH shows
  uint32_t fstat() const;
  void arrive(const Incoming& in);

  const uint64_t& now_;
  Mclk mclk_;
  Clocked clocked_;
  Register *ulcon_, *ucon_, *ufcon_, *uerstat_, *ubrdiv_;
  std::deque<uint8_t> tx_, rx_;
  bool shifting_ = false;
  uint8_t shifted_ = 0;
  uint64_t shift_end_ = 0;
  uint8_t last_rx_ = 0;
  std::deque<Incoming> incoming_;
  BoundedLog<Byte> sent_;
};

}  // namespace sim
