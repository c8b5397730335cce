/*
 * Keeps the port registers, works out what a read of a data register returns and tells listeners
 * about configuration and data writes. Output pins read back the latch; the others start from
 * their pull-ups and pass through the attached inputs. Listeners run after the new value is
 * stored, even when it equals the old one.
 */
#include "ports.h"

namespace sim {

namespace {
struct PortAddr {
  uint32_t con, dat, pup;  // pup 0: the port has no pull-up register
  uint32_t con_reset, width;
};
constexpr PortAddr kPorts[Ports::kCount] = {
    {0x01D20000, 0x01D20004, 0, 0x3FF, 10},          {0x01D20008, 0x01D2000C, 0, 0x7FF, 11},
    {0x01D20010, 0x01D20014, 0x01D20018, 0xAAAAAAAA, 16}, {0x01D2001C, 0x01D20020, 0x01D20024, 0, 8},
    {0x01D20028, 0x01D2002C, 0x01D20030, 0, 9},      {0x01D20034, 0x01D20038, 0x01D2003C, 0, 9},
    {0x01D20040, 0x01D20044, 0x01D20048, 0, 8}};
constexpr const char* kNames = "ABCDEFG";
}  // namespace

Ports::Ports(RegisterBlock& regs) {
  for (int i = 0; i < kCount; ++i) {
    Id id = Id(i);
    const PortAddr& a = kPorts[i];
    std::string n(1, kNames[i]);
    con_[i] = &regs.add(a.con, "PCON" + n, a.con_reset, {},
                        [this, id](Register& r, uint32_t v) { r.value = v; changed(id); });
    // Width 10 gives 0x3FF, so written bits beyond the port's pins never reach the latch.
    uint32_t mask = (1u << a.width) - 1;
    dat_[i] = &regs.add(
        a.dat, "PDAT" + n, 0, [this, id](const Register&) { return read_data(id); },
        [this, id, mask](Register& r, uint32_t v) { r.value = v & mask; changed(id); });
    if (a.pup) pup_[i] = &regs.add(a.pup, "PUP" + n, 0);
  }
  regs.add(0x01D2004C, "SPUCR", 0x4);
}

bool Ports::is_output(Id p, int pin) const {
  if (p == A || p == B) return true;
  return ((config(p) >> (2 * pin)) & 3) == 1;
}

uint32_t Ports::read_data(Id p) const {
  uint32_t out = 0, in_mask = 0, pulled = 0;
  for (int pin = 0; pin < 16; ++pin) {
    if (is_output(p, pin)) out |= latch(p) & (1u << pin);
    else {
      in_mask |= 1u << pin;
      if (pullup(p, pin)) pulled |= 1u << pin;
    }
  }
  uint32_t in = pulled;
  // Inputs are chained: each gets the levels the one before returned and must pass on the bits it
  // does not drive.
  for (const Input& input : inputs_[p]) in = input(in);
  return out | (in & in_mask);
}

void Ports::changed(Id p) {
  for (auto& l : listeners_[p]) l();
}

}  // namespace sim
