// The beeper on GPE3: it sounds while GPE3 carries timer 0's output (TOUT0) and timer 0 runs.
// Keeps the times it went on and off, for tests of the key click and timed beeps.
#pragma once
#include <cstdint>
#include <vector>
#include "sim/devices/ports.h"
#include "sim/devices/pwm_timers.h"

namespace sim {

class Beeper {
 public:
  Beeper(Ports& ports, PwmTimers& timers, const uint64_t& now);
  bool sounding() const { return on_; }
  struct Interval { uint64_t from, to; };  // to = 0 while still sounding
  const std::vector<Interval>& history() const { return history_; }

 private:
  void update();
  Ports& ports_;
  PwmTimers& timers_;
  const uint64_t& now_;
  bool on_ = false;
  std::vector<Interval> history_;
};

}  // namespace sim
