// Real-time clock: date and time in BCD registers, kept in the persistent state so that it runs
// on across restarts, and the tick interrupt every (TICNT count + 1) / 128 s.
#pragma once
#include <cstdint>
#include "sim/board/device.h"
#include "sim/devices/intc.h"
#include "sim/board/persistent.h"
#include "sim/board/registers.h"

namespace sim {

struct DateTime {
  int year, month, day, hour, minute, second;  // year 2000 to 2099
};

class Rtc : public Device {
 public:
  Rtc(RegisterBlock& regs, Intc& intc, Persistent& persistent);
  DateTime now() const;
  int weekday() const;  // the day-of-week register, 1 = Monday
  void set(const DateTime& t);  // sets date and time; the day of week follows the date
  void set_at(const DateTime& t, uint64_t at_ns);  // as set, with the second starting at at_ns

  uint64_t next_event() const override;
  void on_time(uint64_t now) override;
  void slept(uint64_t ns) override { next_tick_ += ns; }

  static int64_t to_seconds(const DateTime& t);
  // The PC's local time as the clock counts it (2000-01-01 outside the years 2000 to 2099).
  static int64_t host_now();
  static DateTime from_seconds(int64_t s);

 private:
  uint8_t read_field(int field) const;
  void write_field(int field, uint8_t bcd);
  uint64_t tick_ns() const;
  void restart_tick();
  void update_interrupts();

  Intc& intc_;
  Persistent& p_;
  Register *rtccon_, *ticnt_;
  uint64_t next_tick_ = kNever;
  bool ticked_ = false;  // since the interrupt was last raised
  // The last second read, from its start after the base: the firmware reads the clock field by
  // field, and the date is worked out once a second.
  struct Dated {
    uint64_t base_ns = ~0ull;
    int64_t base_seconds = 0;
    uint64_t from_ns = 0;
    DateTime date{};
  };
  mutable Dated dated_;
};

}  // namespace sim
