// Watchdog timer: a down-counter clocked by MCLK / (prescaler + 1) / (16, 32, 64 or 128) that at
// zero reloads from WTDAT, raises its interrupt request and, when enabled, resets the chip.
#pragma once
#include <functional>
#include <vector>
#include "sim/board/device.h"
#include "sim/devices/intc.h"
#include "sim/board/registers.h"

namespace sim {

class Watchdog : public Device {
 public:
  using Mclk = std::function<uint64_t()>;
  Watchdog(RegisterBlock& regs, Intc& intc, const uint64_t& now, Mclk mclk,
           std::function<void()> reset);
  uint64_t next_event() const override;
  void on_time(uint64_t now) override;
  void slept(uint64_t ns) override { start_ns_ += ns; }
  // The count of each period run to zero, oldest first (for tests of the delays).
  const std::vector<uint32_t>& periods() const { return periods_; }

 private:
  // The period of one count and the count now, under a value of WTCON.
  uint64_t tick_ns(uint32_t wtcon) const;
  uint32_t count(uint32_t wtcon) const;
  void update_interrupts();

  Intc& intc_;
  const uint64_t& now_;
  Mclk mclk_;
  std::function<void()> reset_;
  Register *con_, *dat_;
  uint32_t start_count_ = 0x8000;
  uint64_t start_ns_;
  std::vector<uint32_t> periods_;
  bool timed_out_ = false;  // since the interrupt was last raised
};

}  // namespace sim
