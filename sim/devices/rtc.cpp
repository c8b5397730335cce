/*
 * Keeps the calendar as an anchor in the persistent state: a count of seconds, the virtual time at
 * which it held and the weekday then. Reading adds the whole seconds passed since the anchor,
 * while setting the clock or writing a time register moves it. The tick runs apart from this: a
 * TICNT write schedules it, on_time() advances it and update_interrupts() hands it to the
 * interrupt controller.
 */
#include "sim/devices/rtc.h"
#include <ctime>
#include <utility>

namespace sim {

namespace {
constexpr uint64_t kSecond = 1000000000ull;
uint8_t to_bcd(int v) { return uint8_t((v / 10) << 4 | (v % 10)); }
int from_bcd(uint8_t v) { return (v >> 4) * 10 + (v & 0xF); }

// Days from 2000-01-01 of a civil date (proleptic Gregorian).
int64_t days_from_civil(int64_t y, int m, int d) {
  // Years are counted from March, which puts the leap day last. For 2000-01-01 this gives y 1999,
  // era 4, yoe 399, doy 306 and doe 146037.
  y -= m <= 2;
  int64_t era = (y >= 0 ? y : y - 399) / 400;
  int64_t yoe = y - era * 400;
  int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 719468 days lead from 0000-03-01 to 1970-01-01 and 10957 more to 2000-01-01, so the example
  // ends at 584388 + 146037 - 719468 - 10957 = 0.
  return era * 146097 + doe - 719468 - 10957;
}
// The order is that of the registers: the constructor takes the value as index into the names and
// as word offset from 0x01D70070, so Day lands at 0x01D70080.
enum TimeField { Sec, Min, Hour, Date, Day, Mon, Year };
constexpr Field kRtcEnable{"RTCEN", 0}, kBcd{"BCD", 0, 8};
constexpr Field kTickCount{"TICK_COUNT", 0, 7}, kTickEnable{"TICK_INT_ENABLE", 7};
}  // namespace

int64_t Rtc::to_seconds(const DateTime& t) {
  return days_from_civil(t.year, t.month, t.day) * 86400 + t.hour * 3600 + t.minute * 60 + t.second;
}

DateTime Rtc::from_seconds(int64_t s) {
  int64_t days = s / 86400, rest = s % 86400;
  // Division truncates towards zero, so times before 2000 need a borrow: -1 becomes day -1, second
  // 86399.
  if (rest < 0) { rest += 86400; --days; }
  int64_t z = days + 10957 + 719468;
  int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  int64_t doe = z - era * 146097;
  // Leap days come out before the division by 365. The last term matters on the final day of an
  // era: 2000-02-29 has doe 146096, and 145999 / 365 gives year 399, not 400.
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  int64_t mp = (5 * doy + 2) / 153;
  int d = int(doy - (153 * mp + 2) / 5 + 1);
  int m = int(mp < 10 ? mp + 3 : mp - 9);
  int64_t y = yoe + era * 400 + (m <= 2);
  return {int(y), m, d, int(rest / 3600), int(rest / 60 % 60), int(rest % 60)};
}

int64_t Rtc::host_now() {
  std::time_t t = std::time(nullptr);
  std::tm local{};
  localtime_r(&t, &local);
  DateTime d{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
             local.tm_sec};
  if (d.year < 2000 || d.year > 2099) d = {2000, 1, 1, 0, 0, 0};
  return to_seconds(d);
}

Rtc::Rtc(RegisterBlock& regs, Intc& intc, Persistent& persistent) : intc_(intc), p_(persistent) {
  rtccon_ = &regs.add({0x01D70040, "RTCCON", 0,
                       {kRtcEnable, {"CLKSEL", 1}, {"CNTSEL", 2}, {"CLKRST", 3}, reserved(4, 28)}});
  // The time registers count by themselves: a read gives the time now, a write sets its part of
  // the time while RTCCON opens them.
  const char* names[] = {"BCDSEC", "BCDMIN", "BCDHOUR", "BCDDATE", "BCDDAY", "BCDMON", "BCDYEAR"};
  for (int f = Sec; f <= Year; ++f)
    regs.add({0x01D70070 + 4 * uint32_t(f), names[f], 0, {kBcd, reserved(8, 24)}},
             {.read = [this, f](const Register&) -> uint32_t { return read_field(f); },
              .write = [this, f](Register& r, uint32_t) {
                if (rtccon_->get(kRtcEnable)) write_field(f, uint8_t(r.get(kBcd)));
              }});
  ticnt_ = &regs.add({0x01D7008C, "TICNT", 0, {kTickCount, kTickEnable, reserved(8, 24)}},
                     {.write = [this](Register&, uint32_t) { restart_tick(); }});
}

DateTime Rtc::now() const {
  const uint64_t elapsed = p_.now_ns - p_.rtc_base_ns;
  // A moved anchor or a full second makes the cached date stale; from_ns lies whole seconds after
  // the anchor, so the date changes exactly on the second.
  if (p_.rtc_base_ns != dated_.base_ns || p_.rtc_base_seconds != dated_.base_seconds ||
      elapsed - dated_.from_ns >= kSecond) {
    const uint64_t seconds = elapsed / kSecond;
    dated_ = {p_.rtc_base_ns, p_.rtc_base_seconds, seconds * kSecond,
              from_seconds(p_.rtc_base_seconds + int64_t(seconds))};
  }
  return dated_.date;
}

int Rtc::weekday() const {
  int64_t base_day = p_.rtc_base_seconds / 86400;
  int64_t today = to_seconds(now()) / 86400;
  // Wraps within 1 to 7: a base of 7 one day later gives (7 - 1 + 1) % 7 + 1 = 1.
  return int(((p_.rtc_weekday_base - 1 + (today - base_day)) % 7 + 7) % 7) + 1;
}

void Rtc::set_at(const DateTime& t, uint64_t at_ns) {
  p_.rtc_base_seconds = to_seconds(t);
  p_.rtc_base_ns = at_ns;
  // 2000-01-01 was a Saturday.
  p_.rtc_weekday_base = uint8_t(((p_.rtc_base_seconds / 86400 + 5) % 7 + 7) % 7 + 1);
}

void Rtc::set(const DateTime& t) { set_at(t, p_.now_ns); }

uint8_t Rtc::read_field(int field) const {
  DateTime t = now();
  switch (field) {
    case Sec: return to_bcd(t.second);
    case Min: return to_bcd(t.minute);
    case Hour: return to_bcd(t.hour);
    case Date: return to_bcd(t.day);
    case Day: return uint8_t(weekday());
    case Mon: return to_bcd(t.month);
    default: return to_bcd(t.year % 100);
  }
}

void Rtc::write_field(int field, uint8_t bcd) {
  DateTime t = now();
  // Must be read before the anchor moves below, because weekday() counts the days from the old
  // one.
  int weekday_now = weekday();
  int v = from_bcd(bcd);
  switch (field) {
    case Sec: t.second = v; break;
    case Min: t.minute = v; break;
    case Hour: t.hour = v; break;
    case Date: t.day = v; break;
    case Mon: t.month = v; break;
    case Year: t.year = 2000 + v; break;
    default: weekday_now = bcd & 7; break;
  }
  p_.rtc_base_seconds = to_seconds(t);
  p_.rtc_base_ns = p_.now_ns;
  p_.rtc_weekday_base = uint8_t(weekday_now);  // the day register counts on by itself
}

// Count 0 gives 7812500 ns and count 127 a full second; the division leaves no remainder, so no
// error builds up.
uint64_t Rtc::tick_ns() const { return (ticnt_->get(kTickCount) + 1) * kSecond / 128; }

void Rtc::restart_tick() { next_tick_ = ticnt_->get(kTickEnable) ? p_.now_ns + tick_ns() : kNever; }

uint64_t Rtc::next_event() const { return next_tick_; }

void Rtc::on_time(uint64_t now) {
  if (now < next_tick_) return;
  ticked_ = true;
  // Counted from the time the tick was due, not from now, so a late call does not shift the
  // following ticks.
  next_tick_ += tick_ns();
  update_interrupts();
}

// The one place the clock raises its interrupt: the tick.
void Rtc::update_interrupts() {
  if (std::exchange(ticked_, false)) intc_.request(hw::Irq::Tick);
}

}  // namespace sim
