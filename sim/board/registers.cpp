/*
 * Carries out bus reads and writes on a register by the access kinds of its fields. The
 * constructor folds the fields into one mask per kind, so an access takes a few bit operations
 * however many fields there are, and the device's hooks add the rest.
 */
#include "sim/board/registers.h"

namespace sim {

Register::Register(RegisterSpec spec, RegisterHooks hooks)
    : addr(spec.addr),
      name(std::move(spec.name)),
      reset(spec.reset),
      fields(std::move(spec.fields)),
      steady(spec.steady),
      value(spec.reset),
      hooks_(std::move(hooks)) {
  uint32_t declared = 0;
  for (const Field& f : fields) declared |= f.mask();
  writable_ = ~declared | bits(Access::ReadWrite) | bits(Access::SelfClearing) |
              bits(Access::WriteOnly);
  one_clears_ = bits(Access::WriteOneToClear);
  zero_clears_ = bits(Access::WriteZeroToClear);
  self_clearing_ = bits(Access::SelfClearing);
  write_only_ = bits(Access::WriteOnly);
  read_to_clear_ = bits(Access::ReadToClear);
}

uint32_t Register::bits(Access a) const {
  uint32_t m = 0;
  for (const Field& f : fields)
    if (f.access == a) m |= f.mask();
  return m;
}

const Field* Register::field(std::string_view field_name) const {
  for (const Field& f : fields)
    if (field_name == f.name) return &f;
  return nullptr;
}

uint32_t Register::bus_read() {
  // Taken before the read-to-clear bits go, so this read still returns them.
  uint32_t v = peek();
  value &= ~read_to_clear_;
  if (hooks_.after_read) hooks_.after_read(*this);
  return v;
}

void Register::bus_write(uint32_t written) {
  uint32_t before = value;
  value = (value & ~writable_) | (written & writable_);
  // Flag bits are not in writable_, so the line above keeps them and they are cleared here:
  // write-one-to-clear flags of 0x3 with 0x1 written leave 0x2.
  value &= ~(written & one_clears_) & ~(~written & zero_clears_);
  if (hooks_.write) hooks_.write(*this, before);
  value &= ~self_clearing_;
}

const Register* RegisterBlock::find(std::string_view name) const {
  for (const Register& r : regs_)
    if (r.name == name) return &r;
  return nullptr;
}

void RegisterBlock::reset() {
  for (Register& r : regs_) r.value = r.reset;
}

}  // namespace sim
