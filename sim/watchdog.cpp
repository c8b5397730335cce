/*
 * Models a down-counter without stepping it: the count follows from a starting count, the time it
 * was set and the ticks elapsed since. Register writes move that pair, next_event says when the
 * count runs out, and on_time then reloads it from WTDAT and raises the interrupt or reset enabled
 * in WTCON.
 */
#include "watchdog.h"

namespace sim {

Watchdog::Watchdog(RegisterBlock& regs, Intc& intc, const uint64_t& now, Mclk mclk,
                   std::function<void()> reset)
    : intc_(intc), now_(now), mclk_(std::move(mclk)), reset_(std::move(reset)), start_ns_(now) {
  // The chip's reset starts the counter: it counts from the moment the board comes up.
  con_ = &regs.add(0x01D30000, "WTCON", 0x8021, {}, [this](Register& r, uint32_t v) {
    // Taken before the new value is stored, because count() depends on the old prescaler, divider
    // and run state.
    uint32_t held = count();
    bool was = counting();
    r.value = v;
    if (counting() && !was) start_ns_ = now_;
    if (!counting() && was) start_count_ = held;
  });
  dat_ = &regs.add(0x01D30004, "WTDAT", 0x8000);
  regs.add(0x01D30008, "WTCNT", 0x8000, [this](const Register&) { return count(); },
           [this](Register&, uint32_t v) {
             start_count_ = v & 0xFFFF;
             start_ns_ = now_;
           });
}

uint64_t Watchdog::tick_ns() const {
  uint64_t prescaler = ((con_->value >> 8) & 0xFF) + 1;
  // The divider is 16, 32, 64 or 128. WTCON 0x8021 gives 129 * 16 = 2064 clocks a tick.
  uint64_t divider = 16ull << ((con_->value >> 3) & 3);
  return prescaler * divider * 1000000000ull / mclk_();
}

uint32_t Watchdog::count() const {
  if (!counting()) return start_count_;
  uint64_t elapsed = (now_ - start_ns_) / tick_ns();
  return elapsed >= start_count_ ? 0 : uint32_t(start_count_ - elapsed);
}

uint64_t Watchdog::next_event() const {
  // A period of 0 counts would fire at every clock; the counter is then left at rest.
  if (!counting() || start_count_ == 0) return kNever;
  return start_ns_ + start_count_ * tick_ns();
}

void Watchdog::on_time(uint64_t now) {
  if (next_event() > now) return;
  if (periods_.size() >= 1024) periods_.erase(periods_.begin(), periods_.begin() + 512);
  periods_.push_back(start_count_);
  // Advances from the due time, not from now, so a late call does not shift later periods; it
  // needs the old count, hence before the reload.
  start_ns_ += start_count_ * tick_ns();
  start_count_ = dat_->value & 0xFFFF;
  if (con_->value & 0x4) intc_.request(irq::kWatchdog);
  if (con_->value & 0x1) reset_();
}

}  // namespace sim
