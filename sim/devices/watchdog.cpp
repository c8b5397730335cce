#include "sim/devices/watchdog.h"
#include <utility>

namespace sim {

namespace {
constexpr Field kPrescaler{"PRESCALER", 8, 8}, kEnable{"ENABLE", 5},
    kClockSelect{"CLOCK_SELECT", 3, 2}, kInterruptEnable{"INTERRUPT", 2}, kResetEnable{"RESET", 0};
constexpr Field kCount{"COUNT", 0, 16};
}  // namespace

Watchdog::Watchdog(RegisterBlock& regs, Intc& intc, const uint64_t& now, Mclk mclk,
                   std::function<void()> reset)
    : intc_(intc), now_(now), mclk_(std::move(mclk)), reset_(std::move(reset)), start_ns_(now) {
  // The chip's reset starts the counter: it counts from the moment the board comes up.
  con_ = &regs.add({0x01D30000, "WTCON", 0x8021,
                    {kPrescaler, reserved(6, 2), kEnable, kClockSelect, kInterruptEnable,
                     reserved(1), kResetEnable, reserved(16, 16)}},
                   {.write = [this](Register& r, uint32_t before) {
                     bool was = kEnable.of(before), is = r.get(kEnable);
                     if (is && !was) start_ns_ = now_;
                     if (was && !is) start_count_ = count(before);  // held as it stood
                   }});
  dat_ = &regs.add({0x01D30004, "WTDAT", 0x8000, {kCount, reserved(16, 16)}});
  regs.add({0x01D30008, "WTCNT", 0x8000, {kCount, reserved(16, 16)}},
           {.read = [this](const Register&) { return count(con_->value); },
            .write = [this](Register& r, uint32_t) {
              start_count_ = r.get(kCount);
              start_ns_ = now_;
            }});
}

uint64_t Watchdog::tick_ns(uint32_t wtcon) const {
  uint64_t prescaler = kPrescaler.of(wtcon) + 1;
  uint64_t divider = 16ull << kClockSelect.of(wtcon);
  return prescaler * divider * 1000000000ull / mclk_();
}

uint32_t Watchdog::count(uint32_t wtcon) const {
  if (!kEnable.of(wtcon)) return start_count_;
  uint64_t elapsed = (now_ - start_ns_) / tick_ns(wtcon);
  return elapsed >= start_count_ ? 0 : uint32_t(start_count_ - elapsed);
}

uint64_t Watchdog::next_event() const {
  // A period of 0 counts would fire at every clock; the counter is then left at rest.
  if (!con_->get(kEnable) || start_count_ == 0) return kNever;
  return start_ns_ + start_count_ * tick_ns(con_->value);
}

void Watchdog::on_time(uint64_t now) {
  if (next_event() > now) return;
  if (periods_.size() >= 1024) periods_.erase(periods_.begin(), periods_.begin() + 512);
  periods_.push_back(start_count_);
  start_ns_ += start_count_ * tick_ns(con_->value);
  start_count_ = dat_->get(kCount);
  timed_out_ = true;
  update_interrupts();
  if (con_->get(kResetEnable)) reset_();
}

// The one place the watchdog raises its interrupt: a time-out, when WTCON lets it through.
void Watchdog::update_interrupts() {
  if (std::exchange(timed_out_, false) && con_->get(kInterruptEnable))
    intc_.request(hw::Irq::Watchdog);
}

}  // namespace sim
