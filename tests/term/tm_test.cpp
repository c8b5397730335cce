// Ticks, the microsecond clock, software timers and the real-time clock.
#include <gtest/gtest.h>
#include <cstring>
#include "term_fixture.h"

using Time = Booted;

// Slot 2 gets 5 ms, so it still runs at 4 ms and is over at 6 ms. Index 40 lies beyond the 32
// slots and counts as over, so a wait on it would end at once.
TEST_F(Time, SoftwareTimerRunsItsTime) {
  set_timer(2, 5);
  advance_ms(4);
  EXPECT_EQ(is_timer_over(2), 0);
  advance_ms(2);
  EXPECT_EQ(is_timer_over(2), 1);
  EXPECT_EQ(l_tm_wait[2][0], l_tm_wait[2][1]);  // run out for good
  EXPECT_EQ(is_timer_over(2), 1);
  EXPECT_EQ(is_timer_over(40), 1);
}

// 3000000 ms is 3000000000 us, past 2^31, so bit 6 of fg_tm_clk is set and slot 6 holds 300000
// ticks of 10 ms instead. 2147482 ms is 2147482000 us, just under 2^31, and the same slot goes
// back to microseconds with its bit cleared.
TEST_F(Time, LongTimersCountInTicks) {
  set_timer(6, 3000000);
  EXPECT_TRUE(fg_tm_clk & (1u << 6));
  EXPECT_EQ(l_tm_wait[6][1] - l_tm_wait[6][0], 300000u);
  set_timer(6, 2147482);
  EXPECT_FALSE(fg_tm_clk & (1u << 6));
}

TEST_F(Time, TimerAcrossTheMicrosecondWrap) {
  sys_clk = 429496;  // 4294960000 us: the clock wraps in about 7.3 ms
  set_timer(7, 20);
  // Of the 20000 us, 7296 fit before 2^32, so the end lands near 12704, numerically below the
  // start. A plain "now >= end" would report the timer over at once.
  EXPECT_GT(l_tm_wait[7][0], l_tm_wait[7][1]);
  for (int ms = 0; ms < 19; ++ms) {
    EXPECT_EQ(is_timer_over(7), 0) << ms;
    advance_ms(1);
  }
  advance_ms(2);
  EXPECT_EQ(is_timer_over(7), 1);
}

TEST_F(Time, TimerSlots) {
  EXPECT_EQ(req_timer(), 4);
  EXPECT_EQ(req_timer(), 5);
  free_timer(2);  // reserved slots stay taken
  EXPECT_TRUE(fg_tmuse & (1u << 2));
  free_timer(4);
  EXPECT_EQ(req_timer(), 4);
  fg_tmuse = 0xFFFFFFFF;
  // With all 32 bits taken the answer is slot 31, not an error value.
  EXPECT_EQ(req_timer(), 31);
}

TEST_F(Time, TicksCount) {
  uint32_t t = get_now_clk();
  advance_ms(100);
  EXPECT_EQ(get_now_clk() - t, 10u);
  uint32_t us = get_now_usclk();
  advance_ms(3);
  EXPECT_NEAR(double(get_now_usclk() - us), 3000, 10);
  // Drops the seconds counted so far; each call returns the count since the last one and clears
  // it.
  have_second_tick();
  EXPECT_EQ(have_second_tick(), 0u);
  advance_ms(3000);
  EXPECT_EQ(have_second_tick(), 3u);
}

TEST_F(Time, DateAndTimeRoundTrip) {
  settime("08:05:09");
  EXPECT_EQ(hw::BCDHOUR, 0x08);
  EXPECT_EQ(hw::BCDMIN, 0x05);
  EXPECT_EQ(hw::BCDSEC, 0x09);
  char text[16];
  EXPECT_EQ(gettime(text), 8);
  EXPECT_STREQ(text, "08:05:09");
  setdate("2009.06.15");
  EXPECT_EQ(hw::BCDYEAR, 0x09);
  EXPECT_EQ(hw::BCDMON, 0x06);
  EXPECT_EQ(hw::BCDDATE, 0x15);
  EXPECT_EQ(getweek(), 1);
  EXPECT_EQ(getdate(text), 10);
  EXPECT_STREQ(text, "2009.06.15");
  EXPECT_EQ(hw::RTCCON & 1, 0);  // closed again after each access
}

TEST_F(Time, DayOfWeek) {
  // Arguments are BCD with a two-digit year; Monday is 1 and Sunday 7, not 0.
  struct Case { uint8_t y, m, d, w; } cases[] = {
      {0x09, 0x06, 0x15, 1}, {0x09, 0x05, 0x16, 6}, {0x09, 0x03, 0x01, 7}, {0x09, 0x03, 0x02, 1},
      {0x10, 0x01, 0x01, 5}, {0x26, 0x12, 0x18, 5}};
  for (const Case& c : cases) EXPECT_EQ(get_week(c.y, c.m, c.d), c.w) << int(c.m) << "/" << int(c.d);
}

TEST_F(Time, ConsistentReadAcrossARollover) {
  // The clock passes midnight of New Year's Eve while the first attempt reads it.
  uint64_t at = board().now() + 900;
  // 23:59:59 is set as having begun one second before at, so midnight falls 900 ns from now. A mix
  // of old and new fields, such as year 09 with month 01, would fail the compare.
  board().rtc.set_at({2009, 12, 31, 23, 59, 59}, at - 1000000000ull);
  uint8_t t[6];
  EXPECT_EQ(get_datetime(t), 0);
  const uint8_t expected[6] = {0x10, 0x01, 0x01, 0x00, 0x00, 0x00};
  EXPECT_EQ(0, std::memcmp(t, expected, 6));
}

TEST_F(Time, ClockRunsOnWithVirtualTime) {
  board().rtc.set({2026, 12, 18, 23, 59, 58});
  advance_ms(2500);
  char text[16];
  getdate(text);
  EXPECT_STREQ(text, "2026.12.19");
  gettime(text);
  EXPECT_STREQ(text, "00:00:00");
  EXPECT_EQ(getweek(), 6);
}

TEST_F(Time, SetweekWritesTheDayOfTheWeekAlone) {
  board().rtc.set({2026, 12, 18, 12, 0, 0});
  // The 18th is a Friday (5), so none of these days matches the date.
  for (uint8_t day : {1, 7, 3}) {
    EXPECT_EQ(setweek(day), 0);
    EXPECT_EQ(getweek(), day);
    char text[16];
    getdate(text);
    EXPECT_STREQ(text, "2026.12.18");
  }
}
