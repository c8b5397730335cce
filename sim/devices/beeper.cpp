/*
 * Re-evaluates the beeper when port E changes or the timers' control register is written, and
 * records an interval per beep.
 */
#include "sim/devices/beeper.h"

namespace sim {

Beeper::Beeper(Ports& ports, PwmTimers& timers, const uint64_t& now)
    : ports_(ports), timers_(timers), now_(now) {
  ports_.on_change(Ports::E, [this] { update(); });
  timers_.on_tcon_write = [this] { update(); };
}

void Beeper::update() {
  bool tout0 = ((ports_.config(Ports::E) >> 6) & 3) == 2;
  bool on = tout0 && timers_.running(0);
  if (on == on_) return;
  on_ = on;
  if (on) {
    // Drops the oldest 512 intervals at 1024, so positions in the history shift.
    if (history_.size() >= 1024) history_.erase(history_.begin(), history_.begin() + 512);
    history_.push_back({now_, 0});
  } else if (!history_.empty()) {
    history_.back().to = now_;
  }
}

}  // namespace sim
