// Interrupt controller: pending bits per source, the mask with its global bit, and the
// service-pending clear register. Source n is bit n of INTPND and INTMSK.
#pragma once
#include <cstdint>
#include "registers.h"

namespace sim {

namespace irq {
inline constexpr int kTimer1 = 12, kTimer0 = 13, kWatchdog = 15, kTick = 20, kEint4567 = 21,
                     kEint3 = 22, kGlobal = 26;
}

class Intc {
 public:
  explicit Intc(RegisterBlock& regs);
  void request(int source) { pending_ |= 1u << source; }
  // The highest-priority source that is pending and unmasked, or -1. IRQ must be on in INTCON.
  int deliverable() const;
  uint32_t pending() const { return pending_; }
  uint32_t mask() const { return mask_->value; }

 private:
  uint32_t pending_ = 0;
  Register* mask_;
  Register* intcon_;
};

}  // namespace sim
