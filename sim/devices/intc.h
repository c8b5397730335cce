// Interrupt controller: pending bits per source, the mask with its global bit, and the
// service-pending clear registers. Source n is bit n of INTPND and INTMSK.
#pragma once
#include <cstdint>
#include "sim/board/registers.h"

namespace sim {

// The interrupt sources by their bit in INTPND; the higher the bit, the higher the priority.
namespace irq {
inline constexpr int kAdc = 0, kRtc = 1, kUartTx1 = 2, kUartTx0 = 3, kSio = 4, kIic = 5,
                     kUartRx1 = 6, kUartRx0 = 7, kTimer5 = 8, kTimer4 = 9, kTimer3 = 10,
                     kTimer2 = 11, kTimer1 = 12, kTimer0 = 13, kUartError = 14, kWatchdog = 15,
                     kBdma1 = 16, kBdma0 = 17, kZdma1 = 18, kZdma0 = 19, kTick = 20,
                     kEint4567 = 21, kEint3 = 22, kEint2 = 23, kEint1 = 24, kEint0 = 25,
                     kGlobal = 26;
}

class Intc {
 public:
  explicit Intc(RegisterBlock& regs);
  void request(int source) { pending_->value |= 1u << source; }
  // The highest-priority source that is pending and unmasked, or -1. IRQ must be on in INTCON.
  int deliverable() const;
  uint32_t pending() const { return pending_->value; }
  uint32_t mask() const { return mask_->value; }

 private:
  Register* intcon_;
  Register* pending_;
  Register* mask_;
};

}  // namespace sim
