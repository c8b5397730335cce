#include "intc.h"

namespace sim {

Intc::Intc(RegisterBlock& regs) {
  intcon_ = &regs.add(0x01E00000, "INTCON", 0x7);
  regs.add(0x01E00004, "INTPND", 0, [this](const Register&) { return pending_; },
           // Writing INTPND clears the pending bits written as 0.
           [this](Register&, uint32_t v) { pending_ &= v; })
      .steady = true;
  regs.add(0x01E00008, "INTMOD", 0);
  mask_ = &regs.add(0x01E0000C, "INTMSK", 0x07FFFFFF);
  regs.add(0x01E00024, "I_ISPC", 0, {}, [this](Register&, uint32_t v) { pending_ &= ~v; });
  regs.add(0x01E0003C, "F_ISPC", 0, {}, [this](Register&, uint32_t v) { pending_ &= ~v; });
}

int Intc::deliverable() const {
  if (intcon_->value & 0x2) return -1;                   // IRQ disabled in the controller
  if (mask_->value & (1u << irq::kGlobal)) return -1;    // global mask
  uint32_t live = pending_ & ~mask_->value & ((1u << irq::kGlobal) - 1);
  if (!live) return -1;
  // Fixed priority: the higher the bit, the higher the priority (EINT0 first, ADC last).
  for (int n = irq::kGlobal - 1; n >= 0; --n)
    if (live & (1u << n)) return n;
  return -1;
}

}  // namespace sim
