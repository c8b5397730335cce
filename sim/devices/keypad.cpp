/*
 * Turns held keys into port G levels and external interrupts. Presses and releases go through
 * hold, which updates the mask and then looks for falling edges; changes on ports C and G run the
 * same check, since a column driven low can pull down the row of a key already held.
 */
#include "sim/devices/keypad.h"
#include <map>

namespace sim {

std::optional<Keypad::Key> Keypad::by_name(const std::string& name) {
  static const std::map<std::string, Key> keys = {
      {"F2", {7, 0}},    {"ENTER", {7, 1}}, {"0", {7, 2}},    {".", {7, 3}}, {"+", {7, 4}},
      {"LIGHT", {6, 0}}, {"UP", {6, 1}},    {"3", {6, 2}},    {"6", {6, 3}}, {"9", {6, 4}},
      {"DOWN", {5, 1}},  {"2", {5, 2}},     {"5", {5, 3}},    {"8", {5, 4}}, {"F1", {4, 0}},
      {"CLEAR", {4, 1}}, {"1", {4, 2}},     {"4", {4, 3}},    {"7", {4, 4}}, {"POWER", kPower}};
  auto it = keys.find(name);
  if (it == keys.end()) return std::nullopt;
  return it->second;
}

Keypad::Keypad(RegisterBlock& regs, Ports& ports, Intc& intc) : ports_(ports), intc_(intc) {
  regs.add({0x01D20050, "EXTINT", 0});  // the trigger of each external interrupt
  // Which of EINT4 to EINT7 requested their shared interrupt.
  extintpnd_ = &regs.add({0x01D20054, "EXTINTPND", 0,
                          {{"EINT4", 0, 1, Access::WriteOneToClear},
                           {"EINT5", 1, 1, Access::WriteOneToClear},
                           {"EINT6", 2, 1, Access::WriteOneToClear},
                           {"EINT7", 3, 1, Access::WriteOneToClear}, reserved(4, 28)}});
  // Only bits 3 to 7 come from the keypad; the other pins keep their levels.
  ports_.add_input(Ports::G, [this](uint32_t pulled) { return (pulled & ~0xF8u) | lines(); });
  ports_.on_change(Ports::C, [this] { update_interrupts(); });
  ports_.on_change(Ports::G, [this] { update_interrupts(); });
}

uint32_t Keypad::lines() const {
  uint32_t levels = 0xF8;  // pulled up
  if (pressed(kPower)) levels &= ~0x08u;
  for (int row = 4; row <= 7; ++row)
    for (int column = 0; column < 5; ++column) {
      // A key shows only while its column is an output at 0: row 5, column 2 with GPC2 low turns
      // 0xF8 into 0xD8.
      bool driven_low = ports_.is_output(Ports::C, column) && !ports_.out(Ports::C, column);
      if (pressed({row, column}) && driven_low) levels &= ~(1u << row);
    }
  return levels;
}

// The one place the keypad raises interrupts: a falling edge on a row or the power key's line,
// where port G gives the pin its external interrupt.
void Keypad::update_interrupts() {
  uint32_t now = lines();
  uint32_t falling = last_lines_ & ~now;
  // Updated even when no pin is set for interrupts, so an old edge isn't raised later by a change
  // of function.
  last_lines_ = now;
  for (int pin = 3; pin <= 7; ++pin) {
    if (!(falling & (1u << pin))) continue;
    // Each pin has two configuration bits, and 3 selects the interrupt: pin 5 uses bits 10 and 11.
    bool eint = ((ports_.config(Ports::G) >> (2 * pin)) & 3) == 3;
    if (!eint) continue;
    if (pin == 3) {
      intc_.request(hw::Irq::Eint3);
    } else {
      // Pins 4 to 7 share one source, so this register tells them apart: pin 6 sets bit 2.
      extintpnd_->value |= 1u << (pin - 4);
      intc_.request(hw::Irq::Eint4567);
    }
  }
}

void Keypad::press(Key k) { hold(held_ | 1u << bit(k)); }

void Keypad::release(Key k) { hold(held_ & ~(1u << bit(k))); }

void Keypad::release_all() { hold(0); }

void Keypad::hold(uint32_t held) {
  // Called before held_ changes, so pressed() still gives the old state inside the callback.
  if (on_change && held != held_) on_change(held_, held);
  held_ = held;
  update_interrupts();
}

// Unlike hold, does not call on_change, though edges still raise interrupts.
void Keypad::set_held_mask(uint32_t mask) {
  held_ = mask;
  update_interrupts();
}

}  // namespace sim
