// A device of the simulated board that acts in virtual time: it says when it next needs
// attention, and the board calls it then (or jumps straight there when the CPU idles).
#pragma once
#include <cstdint>
#include <limits>

namespace sim {

inline constexpr uint64_t kNever = std::numeric_limits<uint64_t>::max();

class Device {
 public:
  virtual ~Device() = default;
  virtual uint64_t next_event() const { return kNever; }
  virtual void on_time(uint64_t now) { (void)now; }
  // Stop mode halts the clocks: devices that are clocked by them shift their schedule by the
  // time slept. Devices outside the chip (the keypad, a script) keep running and return true.
  virtual bool runs_in_stop() const { return false; }
  virtual void slept(uint64_t ns) { (void)ns; }
};

}  // namespace sim
