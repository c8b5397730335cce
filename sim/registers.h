// Register tables for the device models: each device declares its registers by address with a
// name, a reset value and optional read and write behaviour, so a model can be held against the
// chip's register list.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <deque>

namespace sim {

struct Register {
  uint32_t addr;
  std::string name;
  uint32_t reset;
  // Read behaviour: the value the bus sees, given the stored value. Empty: the stored value.
  std::function<uint32_t(const Register&)> on_read;
  // Write behaviour: updates value (and whatever else). Empty: value = written.
  std::function<void(Register&, uint32_t written)> on_write;
  uint32_t value = reset;
  // Its value changes only through bus writes and device events, never with the mere passing
  // of time, so a loop that polls it can skip ahead to the next event.
  bool steady = false;
};

class RegisterBlock {
 public:
  Register& add(uint32_t addr, std::string name, uint32_t reset = 0,
                std::function<uint32_t(const Register&)> on_read = {},
                std::function<void(Register&, uint32_t)> on_write = {}) {
    regs_.push_back(Register{addr, std::move(name), reset, std::move(on_read), std::move(on_write)});
    return regs_.back();
  }
  std::deque<Register>& all() { return regs_; }

 private:
  std::deque<Register> regs_;  // stable addresses: the bus keeps pointers
};

inline uint32_t bus_read(const Register& r) { return r.on_read ? r.on_read(r) : r.value; }
inline void bus_write(Register& r, uint32_t v) {
  if (r.on_write) r.on_write(r, v); else r.value = v;
}

}  // namespace sim
