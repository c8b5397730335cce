#include "sim/devices/ports.h"

namespace sim {

namespace {
// Each port's registers and how many bits they have: the configuration (one or two bits a
// pin, three for F5 to F8), the data (one a pin) and the pull-up disable bits (none on A and B).
struct PortRegs {
  uint32_t con, con_reset;
  uint8_t con_bits, pins;
};
constexpr uint32_t kBase = 0x01D20000;
constexpr PortRegs kPorts[Ports::kCount] = {
    {0x00, 0x3FF, 10, 10}, {0x08, 0x7FF, 11, 11}, {0x10, 0xAAAAAAAA, 32, 16}, {0x1C, 0, 16, 8},
    {0x28, 0, 18, 9},      {0x34, 0, 22, 9},      {0x40, 0, 16, 8}};
constexpr const char* kNames = "ABCDEFG";

std::vector<Field> bits(const char* name, uint8_t width) {
  if (width == 32) return {{name, 0, 32}};
  return {{name, 0, width}, reserved(width, uint8_t(32 - width))};
}
}  // namespace

Ports::Ports(RegisterBlock& regs) {
  for (int i = 0; i < kCount; ++i) {
    Id id = Id(i);
    const PortRegs& p = kPorts[i];
    std::string n(1, kNames[i]);
    auto changed = [this, id](Register&, uint32_t) { this->changed(id); };
    con_[i] = &regs.add({kBase + p.con, "PCON" + n, p.con_reset, bits("CONFIG", p.con_bits)},
                        {.write = changed});
    // The data register reads the latch for output pins and the pin level for inputs.
    dat_[i] = &regs.add({kBase + p.con + 4, "PDAT" + n, 0, bits("DATA", p.pins)},
                        {.read = [this, id](const Register&) { return read_data(id); },
                         .write = changed});
    if (id >= C) pup_[i] = &regs.add({kBase + p.con + 8, "PUP" + n, 0, bits("PULLUP_OFF", p.pins)});
  }
  regs.add({kBase + 0x4C, "SPUCR", 0x4,
            {{"SPUCR0", 0}, {"SPUCR1", 1}, {"HZ_AT_STOP", 2}, reserved(3, 29)}});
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
  for (const Input& input : inputs_[p]) in = input(in);
  return out | (in & in_mask);
}

void Ports::changed(Id p) {
  for (auto& l : listeners_[p]) l();
}

}  // namespace sim
