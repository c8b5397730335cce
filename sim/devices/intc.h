// Interrupt controller: pending bits per source, the mask with its global bit, and the
// service-pending clear registers. Source n is bit n of INTPND and INTMSK.
#pragma once
#include <cstdint>
#include "hw/memory_map.h"
#include "sim/board/registers.h"

namespace sim {

class Intc {
 public:
  explicit Intc(RegisterBlock& regs);
  void request(hw::Irq source) { pending_->value |= hw::irq_bit(source); }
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
