/*
 * Models the timers by arithmetic on virtual time instead of ticking them. Each timer keeps a
 * count and the time at which it held, and count(), next_event() and on_time() work out the rest
 * from the tick length. Writes to TCON load, start and stop the timers through tcon_written().
 * next_event() names the earliest zero, and on_time() then reloads or stops the timers that got
 * there and requests their interrupts.
 */
#include "sim/devices/pwm_timers.h"
#include <algorithm>
#include <utility>

namespace sim {

namespace {
constexpr uint32_t kBase = 0x01D50000;
constexpr Field kCount{"COUNT", 0, 16}, kCompare{"COMPARE", 0, 16};
}  // namespace

PwmTimers::PwmTimers(RegisterBlock& regs, Intc& intc, const uint64_t& now, Mclk mclk)
    : intc_(intc), now_(now), mclk_(std::move(mclk)) {
  tcfg0_ = &regs.add({kBase + 0x00, "TCFG0", 0,
                      {{"PRESCALER0", 0, 8}, {"PRESCALER1", 8, 8}, {"PRESCALER2", 16, 8},
                       {"DEAD_ZONE", 24, 8}}});
  tcfg1_ = &regs.add({kBase + 0x04, "TCFG1", 0,
                      {{"MUX0", 0, 4}, {"MUX1", 4, 4}, {"MUX2", 8, 4}, {"MUX3", 12, 4},
                       {"MUX4", 16, 4}, {"MUX5", 20, 4}, {"DMA", 24, 4}, reserved(28, 4)}});
  // Per timer: start, manual update (loads the buffers), output inverter, auto-reload.
  tcon_ = &regs.add({kBase + 0x08, "TCON", 0,
                     {{"START0", 0}, {"UPDATE0", 1}, {"INVERT0", 2}, {"RELOAD0", 3},
                      {"DEAD_ZONE", 4}, reserved(5, 3),
                      {"START1", 8}, {"UPDATE1", 9}, {"INVERT1", 10}, {"RELOAD1", 11},
                      {"START2", 12}, {"UPDATE2", 13}, {"INVERT2", 14}, {"RELOAD2", 15},
                      {"START3", 16}, {"UPDATE3", 17}, {"INVERT3", 18}, {"RELOAD3", 19},
                      {"START4", 20}, {"UPDATE4", 21}, {"INVERT4", 22}, {"RELOAD4", 23},
                      {"START5", 24}, {"UPDATE5", 25}, {"RELOAD5", 26}, reserved(27, 5)},
                     kSteady},
                    {.write = [this](Register&, uint32_t before) {
                      // The timers are brought up to date first, so the listener sees the state
                      // after the write.
                      tcon_written(before);
                      if (on_tcon_write) on_tcon_write();
                    }});
  // Timers 0 and 1 share prescaler 0, timers 4 and 5 prescaler 2.
  struct Layout { int number; hw::Irq irq; uint32_t base; const char* prescaler; };
  const Layout layout[3] = {{0, hw::Irq::Timer0, kBase + 0x0C, "PRESCALER0"},
                            {1, hw::Irq::Timer1, kBase + 0x18, "PRESCALER0"},
                            {4, hw::Irq::Timer4, kBase + 0x3C, "PRESCALER2"}};
  // The control registers must exist by now, as each timer keeps pointers to its fields in them.
  // Timer 4 sits at index 2, which index() maps.
  for (int i = 0; i < 3; ++i) {
    Timer& t = t_[i];
    t.number = layout[i].number;
    t.irq = layout[i].irq;
    std::string n = std::to_string(t.number);
    t.cntb = &regs.add({layout[i].base, "TCNTB" + n, 0, {kCount, reserved(16, 16)}});
    t.cmpb = &regs.add({layout[i].base + 4, "TCMPB" + n, 0, {kCompare, reserved(16, 16)}});
    regs.add({layout[i].base + 8, "TCNTO" + n, 0,
              {{"COUNT", 0, 16, Access::ReadOnly}, reserved(16, 16)}},
             {.read = [this, i](const Register&) { return count(t_[i].number); }});
    t.start = tcon_->field("START" + n);
    t.update = tcon_->field("UPDATE" + n);
    t.reload = tcon_->field("RELOAD" + n);
    t.prescaler = tcfg0_->field(layout[i].prescaler);
    t.mux = tcfg1_->field("MUX" + n);
  }
}

uint64_t PwmTimers::mclk_per_tick(const Timer& t) const {
  // The divider field selects 1/2^(n+1), up to 1/32.
  uint32_t mux = tcfg1_->get(*t.mux);
  // Field 0 divides by 2, 1 by 4, and 4 or more by 32. The prescaler counts from zero: a prescaler
  // of 24 with field 1 gives 25 * 4 = 100 clocks per tick.
  uint64_t divider = 2ull << (mux > 4 ? 4 : mux);
  return (tcfg0_->get(*t.prescaler) + 1) * divider;
}

// Rounded down to whole nanoseconds: 100 clocks at 60 MHz give 1666. count(), next_event() and
// on_time() share this figure, so the count reads 0 exactly at the event time.
uint64_t PwmTimers::tick_ns(const Timer& t) const { return mclk_per_tick(t) * 1000000000ull / mclk_(); }

uint32_t PwmTimers::count(int timer) const {
  const Timer& t = t_[index(timer)];
  if (!t.running) return t.start_count;
  uint64_t elapsed = (now_ - t.start_ns) / tick_ns(t);
  // Time may have passed the zero before on_time() runs, and the clamp keeps the subtraction from
  // wrapping.
  return elapsed >= t.start_count ? 0 : uint32_t(t.start_count - elapsed);
}

double PwmTimers::output_hz(int timer) const {
  const Timer& t = t_[index(timer)];
  if (!t.running || !reloads(t) || t.cntb->value == 0) return 0;
  return double(mclk_()) / double(mclk_per_tick(t) * t.cntb->value);
}

void PwmTimers::tcon_written(uint32_t before) {
  for (Timer& t : t_) {
    // Manual update wins over the start bit, so a timer stays stopped while its update bit is set.
    if (tcon_->get(*t.update)) {  // manual update: load the buffers, hold the timer
      t.start_count = t.cntb->value;
      t.running = false;
      continue;
    }
    bool start = tcon_->get(*t.start);
    // Only a rising start bit starts a timer; rewriting TCON for another timer does not restart
    // one that is running.
    if (start && !t.start->of(before)) {
      t.running = true;
      t.start_ns = now_;
    } else if (!start && t.running) {
      // Take the count while running is still true, because count() returns start_count for a
      // stopped timer. A later start resumes from here.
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
    t.reached_zero = true;
    if (reloads(t) && t.cntb->value > 0) {
      // The new period begins at the zero itself, not at now, so late calls add no drift. This
      // line needs the old start_count and must come before the reload. A changed TCNTB takes
      // effect here.
      t.start_ns += t.start_count * tick_ns(t);
      t.start_count = t.cntb->value;
    } else {
      t.start_count = 0;
      t.running = false;
    }
  }
  update_interrupts();
}

// The one place the timers raise their interrupts: each timer that reached zero requests its own.
void PwmTimers::update_interrupts() {
  for (Timer& t : t_)
    if (std::exchange(t.reached_zero, false)) intc_.request(t.irq);
}

void PwmTimers::slept(uint64_t ns) {
  // Moving the start by the time slept keeps that time out of the elapsed ticks, so the count
  // stands still over the sleep.
  for (Timer& t : t_) t.start_ns += ns;
}

}  // namespace sim
