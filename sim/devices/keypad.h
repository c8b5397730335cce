// Keypad matrix and power key. Five columns are port C outputs 0 to 4, four rows are port G
// inputs 4 to 7 with pull-ups; a pressed key joins its row to its column. The power key pulls
// GPG3 low. Rows and the power key raise their external interrupts on a falling edge when port G
// gives them that function.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include "sim/devices/intc.h"
#include "sim/devices/ports.h"
#include "sim/board/registers.h"

namespace sim {

class Keypad {
 public:
  // A key by its position: row 4 to 7 (the port G line) and column 0 to 4; the power key has
  // row 3 and no column.
  struct Key {
    int row, column;
    bool operator==(const Key&) const = default;
  };
  static constexpr Key kPower{3, -1};
  static std::optional<Key> by_name(const std::string& name);  // "1", "ENTER", "POWER", ...

  Keypad(RegisterBlock& regs, Ports& ports, Intc& intc);
  // Told of each change of the keys held by a finger (before, after: Keypad bits).
  std::function<void(uint32_t before, uint32_t after)> on_change;
  void press(Key k);
  void release(Key k);
  void release_all();
  bool pressed(Key k) const { return (held_ >> bit(k)) & 1; }
  uint32_t held_mask() const { return held_; }
  void set_held_mask(uint32_t mask);

 private:
  void hold(uint32_t held);
  static int bit(Key k) { return k.column < 0 ? 20 : (k.row - 4) * 5 + k.column; }
  uint32_t lines() const;  // port G input levels (bits 3 to 7)
  void update_interrupts();

  Ports& ports_;
  Intc& intc_;
  Register* extintpnd_;
  uint32_t held_ = 0;
  uint32_t last_lines_ = 0xF8;
};

}  // namespace sim
