/*
 * Models three down-counters without stepping them: a running timer keeps its start time and start
 * count, and the present count follows from the time elapsed. TCON writes load, start and hold the
 * timers. next_event() gives the earliest moment a running timer reaches zero, and on_time() then
 * raises its request and reloads or stops it.
 */
#include "pwm_timers.h"
#include <algorithm>

namespace sim {

PwmTimers::PwmTimers(RegisterBlock& regs, Intc& intc, const uint64_t& now, Mclk mclk)
    : intc_(intc), now_(now), mclk_(std::move(mclk)) {
  tcfg0_ = &regs.add(0x01D50000, "TCFG0", 0);
  tcfg1_ = &regs.add(0x01D50004, "TCFG1", 0);
  tcon_ = &regs.add(0x01D50008, "TCON", 0, {}, [this](Register& r, uint32_t v) {
    uint32_t old = r.value;
    r.value = v;
    // The timers must be up to date before on_tcon_write runs, so that its listener sees the new
    // state.
    tcon_written(old, v);
    if (on_tcon_write) on_tcon_write();
  });
  tcon_->steady = true;
  struct Layout { int number, shift, irq; uint32_t base; };
  const Layout layout[3] = {{0, 0, irq::kTimer0, 0x01D5000C}, {1, 8, irq::kTimer1, 0x01D50018},
                            {4, 20, 9, 0x01D5003C}};
  for (int i = 0; i < 3; ++i) {
    Timer& t = t_[i];
    t.number = layout[i].number;
    t.tcon_shift = layout[i].shift;
    t.irq = layout[i].irq;
    std::string n = std::to_string(t.number);
    t.cntb = &regs.add(layout[i].base, "TCNTB" + n, 0);
    t.cmpb = &regs.add(layout[i].base + 4, "TCMPB" + n, 0);
    regs.add(layout[i].base + 8, "TCNTO" + n, 0,
             [this, i](const Register&) { return count(t_[i].number); });
  }
}

uint64_t PwmTimers::mclk_per_tick(const Timer& t) const {
  // Timers 0 and 1 share prescaler 0, timers 4 and 5 prescaler 2; the divider field is 1/2^(n+1).
  uint32_t prescaler = t.number < 2 ? tcfg0_->value & 0xFF : (tcfg0_->value >> 16) & 0xFF;
  uint32_t mux = (tcfg1_->value >> (4 * t.number)) & 0xF;
  // The divider runs from 2 to 32, since fields above 4 count as 4. With prescaler 63 and field 2,
  // a tick is 64 * 8 = 512 clocks.
  uint64_t divider = 2ull << (mux > 4 ? 4 : mux);
  return (prescaler + 1) * divider;
}

uint64_t PwmTimers::tick_ns(const Timer& t) const { return mclk_per_tick(t) * 1000000000ull / mclk_(); }

uint32_t PwmTimers::count(int timer) const {
  const Timer& t = t_[index(timer)];
  if (!t.running) return t.start_count;
  uint64_t elapsed = (now_ - t.start_ns) / tick_ns(t);
  // Time may pass the end before on_time() runs, so the count stops at 0 instead of wrapping.
  return elapsed >= t.start_count ? 0 : uint32_t(t.start_count - elapsed);
}

double PwmTimers::output_hz(int timer) const {
  const Timer& t = t_[index(timer)];
  bool reload = (tcon_->value >> t.tcon_shift) & 0x8;
  if (!t.running || !reload || t.cntb->value == 0) return 0;
  return double(mclk_()) / double(mclk_per_tick(t) * t.cntb->value);
}

void PwmTimers::tcon_written(uint32_t old, uint32_t v) {
  for (Timer& t : t_) {
    uint32_t bits = (v >> t.tcon_shift) & 0xF, was = (old >> t.tcon_shift) & 0xF;
    // Manual update wins over the start bit. Writing 0x2 and then 0x9 to timer 0 loads the count,
    // then starts it with reload.
    if (bits & 0x2) {  // manual update: load the buffers, hold the timer
      t.start_count = t.cntb->value;
      t.running = false;
      continue;
    }
    bool start = bits & 0x1;
    // Only a 0-to-1 step of the start bit starts the timer, so rewriting TCON for another timer
    // does not restart this one.
    if (start && !(was & 0x1)) {
      t.running = true;
      t.start_ns = now_;
    } else if (!start && t.running) {
      // count() must run while running is still true; a stopped timer would just return its old
      // start count.
      t.start_count = count(t.number);
      t.running = false;
    }
  }
}

uint64_t PwmTimers::next_event() const {
  uint64_t when = kNever;
  for (const Timer& t : t_)
    if (t.running && t.start_count > 0) when = std::min(when, t.start_ns + t.start_count * tick_ns(t));
  return when;
}

void PwmTimers::on_time(uint64_t now) {
  for (Timer& t : t_) {
    if (!t.running || t.start_count == 0 || t.start_ns + t.start_count * tick_ns(t) > now) continue;
    intc_.request(t.irq);
    bool reload = (tcon_->value >> t.tcon_shift) & 0x8;
    if (reload && t.cntb->value > 0) {
      // Moving on by one whole period, not to now, keeps a late call from adding drift. This uses
      // the old count, so it comes before the reload.
      t.start_ns += t.start_count * tick_ns(t);
      t.start_count = t.cntb->value;
    } else {
      t.start_count = 0;
      t.running = false;
    }
  }
}

void PwmTimers::slept(uint64_t ns) {
  // Shifting the start times by the sleep keeps it out of the elapsed time, so the counts stand
  // still.
  for (Timer& t : t_) t.start_ns += ns;
}

}  // namespace sim
