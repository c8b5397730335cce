// PWM timers 0, 1 and 4: prescaler and divider, count and compare buffers, manual update,
// auto-reload and start bits in TCON, the running count in TCNTO, an interrupt at each zero.
#pragma once
#include <array>
#include <functional>
#include "sim/board/device.h"
#include "sim/devices/intc.h"
#include "sim/board/registers.h"

namespace sim {

class PwmTimers : public Device {
 public:
  using Mclk = std::function<uint64_t()>;
  PwmTimers(RegisterBlock& regs, Intc& intc, const uint64_t& now, Mclk mclk);

  uint64_t next_event() const override;
  void on_time(uint64_t now) override;
  void slept(uint64_t ns) override;
  bool running(int timer) const { return t_[index(timer)].running; }
  uint32_t count(int timer) const;  // TCNTO
  // Frequency of the timer's output while it runs with auto-reload, else 0 (timer 4's output
  // is the infrared carrier).
  double output_hz(int timer) const;
  std::function<void()> on_tcon_write;  // the beeper listens

 private:
  struct Timer {
    int number;
    hw::Irq irq;
    Register *cntb, *cmpb;
    const Field *start, *update, *reload, *prescaler, *mux;  // its fields in TCON, TCFG0, TCFG1
    bool running = false;
    uint32_t start_count = 0;  // count at start_ns
    uint64_t start_ns = 0;
    bool reached_zero = false;  // since the interrupts were last raised
  };
  static int index(int timer) { return timer == 4 ? 2 : timer; }
  uint64_t mclk_per_tick(const Timer& t) const;
  uint64_t tick_ns(const Timer& t) const;
  bool reloads(const Timer& t) const { return tcon_->get(*t.reload); }
  void tcon_written(uint32_t before);
  void update_interrupts();

  Intc& intc_;
  const uint64_t& now_;
  Mclk mclk_;
  Register *tcfg0_, *tcfg1_, *tcon_;
  std::array<Timer, 3> t_;
};

}  // namespace sim
