#include "sim/devices/intc.h"

namespace sim {

namespace {
constexpr Field kSources{"SOURCES", 0, hw::kIrqSources};
constexpr Field kGlobalMask{"GLOBAL", hw::kIrqSources};
constexpr Field kIrqDisable{"I", 1};
}  // namespace

Intc::Intc(RegisterBlock& regs) {
  intcon_ = &regs.add({0x01E00000, "INTCON", 0x7,
                       {{"F", 0}, kIrqDisable, {"V", 2}, reserved(3, 29)}});
  // Writing INTPND clears the pending bits written as 0.
  pending_ = &regs.add({0x01E00004, "INTPND", 0,
                        {{"PENDING", 0, hw::kIrqSources, Access::WriteZeroToClear},
                         reserved(hw::kIrqSources, 6)},
                        kSteady});
  regs.add({0x01E00008, "INTMOD", 0, {{"MODE", 0, hw::kIrqSources}, reserved(hw::kIrqSources, 6)}});
  mask_ = &regs.add({0x01E0000C, "INTMSK", 0x07FFFFFF, {kSources, kGlobalMask, reserved(27, 5)}});
  // The service-pending registers clear the pending bits written as 1.
  auto clears_pending = [this](Register& r, uint32_t) { pending_->value &= ~r.value; };
  for (auto [addr, name] : {std::pair{0x01E00024u, "I_ISPC"}, {0x01E0003Cu, "F_ISPC"}})
    regs.add({addr, name, 0, {{"CLEAR", 0, 32, Access::WriteOnly}}}, {.write = clears_pending});
}

int Intc::deliverable() const {
  if (intcon_->get(kIrqDisable)) return -1;  // IRQ disabled in the controller
  if (mask_->get(kGlobalMask)) return -1;
  uint32_t live = pending_->value & ~mask_->value & kSources.mask();
  if (!live) return -1;
  // Fixed priority: the higher the bit, the higher the priority (EINT0 first, ADC last).
  for (int n = hw::kIrqSources - 1; n >= 0; --n)
    if (live & (1u << n)) return n;
  return -1;
}

}  // namespace sim
