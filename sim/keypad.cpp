/*
 * Turns held keys into levels on port G bits 3 to 7 and into external interrupt requests. lines()
 * works out the levels from the held keys and the columns driven on port C; a read of port G and
 * update() both use it. A key change, or a change reported by either port, runs update(), which
 * compares the levels with the last ones.
 */
#include "keypad.h"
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
  extint_ = &regs.add(0x01D20050, "EXTINT", 0);
  extintpnd_ = &regs.add(0x01D20054, "EXTINTPND", 0, {},
                         [](Register& r, uint32_t v) { r.value &= ~v; });  // write 1 to clear
  ports_.add_input(Ports::G, [this](uint32_t pulled) { return (pulled & ~0xF8u) | lines(); });
  ports_.on_change(Ports::C, [this] { update(); });
  ports_.on_change(Ports::G, [this] { update(); });
}

uint32_t Keypad::lines() const {
  uint32_t levels = 0xF8;  // pulled up
  if (pressed(kPower)) levels &= ~0x08u;
  for (int row = 4; row <= 7; ++row)
    for (int column = 0; column < 5; ++column) {
      // A held matrix key pulls its row low only through a column driven low: "1" at row 4, column
      // 2, with port C pin 2 low, gives 0xE8.
      bool driven_low = ports_.is_output(Ports::C, column) && !ports_.out(Ports::C, column);
      if (pressed({row, column}) && driven_low) levels &= ~(1u << row);
    }
  return levels;
}

void Keypad::update() {
  uint32_t now = lines();
  // Only a high-to-low step counts: 0xF8 to 0xD8 gives 0x20, and a line that stays low makes no
  // second request.
  uint32_t falling = last_lines_ & ~now;
  last_lines_ = now;
  for (int pin = 3; pin <= 7; ++pin) {
    if (!(falling & (1u << pin))) continue;
    bool eint = ((ports_.config(Ports::G) >> (2 * pin)) & 3) == 3;
    if (!eint) continue;
    if (pin == 3) {
      intc_.request(irq::kEint3);
    } else {
      // Pins 4 to 7 share one request, so this bit tells them apart.
      extintpnd_->value |= 1u << (pin - 4);
      intc_.request(irq::kEint4567);
    }
  }
}

void Keypad::press(Key k) {
  held_ |= 1u << bit(k);
  update();
}

void Keypad::release(Key k) {
  held_ &= ~(1u << bit(k));
  update();
}

void Keypad::release_all() {
  held_ = 0;
  update();
}

void Keypad::set_held_mask(uint32_t mask) {
  held_ = mask;
  update();
}

}  // namespace sim
