// I/O ports A to G: configuration, data and pull-up registers. Reading a data register gives the
// latch for output pins and the pin level for inputs, which the wired devices supply; writes
// are passed on to the devices listening on the port.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <vector>
#include "sim/board/registers.h"

namespace sim {

class Ports {
 public:
  enum Id { A, B, C, D, E, F, G, kCount };
  explicit Ports(RegisterBlock& regs);

  uint32_t latch(Id p) const { return dat_[p]->value; }
  uint32_t config(Id p) const { return con_[p]->value; }
  bool pullup(Id p, int pin) const { return !(pup_[p] ? (pup_[p]->value >> pin) & 1 : 1); }
  // True when the pin is an output (ports C to G: field 01; ports A and B: always).
  bool is_output(Id p, int pin) const;
  // Level the board sees on an output pin (the latch bit).
  bool out(Id p, int pin) const { return (latch(p) >> pin) & 1; }

  // Device wiring. Several devices may drive a port's input pins: each driver gets the levels
  // the pull-ups and the drivers added before it left, and returns them with its own pins set.
  using Input = std::function<uint32_t(uint32_t levels)>;
  void add_input(Id p, Input input) { inputs_[p].push_back(std::move(input)); }
  void on_change(Id p, std::function<void()> listener) { listeners_[p].push_back(std::move(listener)); }

 private:
  uint32_t read_data(Id p) const;
  void changed(Id p);
  std::array<Register*, kCount> con_{}, dat_{}, pup_{};
  std::array<std::vector<Input>, kCount> inputs_;
  std::array<std::vector<std::function<void()>>, kCount> listeners_;
};

}  // namespace sim
