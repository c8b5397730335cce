// Delays, faults and interrupt-safe port updates.
#include <gtest/gtest.h>
#include "term_fixture.h"
#include "hw/memory_map.h"
#include "term/lcd.h"
#include "term/termsvc.h"

using Target = Booted;

TEST_F(Target, MicrosecondDelayRunsWatchdogPeriods) {
  size_t before = board().watchdog.periods().size();
  uint64_t t0 = board().now();
  delayus(20000);
  auto& p = board().watchdog.periods();
  ASSERT_EQ(p.size() - before, 2u);
  EXPECT_EQ(p[before], 16384u);
  EXPECT_EQ(p[before + 1], 3616u);
  EXPECT_NEAR(double(board().now() - t0), 20e6, 0.2e6);
  t0 = board().now();
  delayus(0);
  delayms(0);
  EXPECT_LT(board().now() - t0, 2000u);
}

TEST_F(Target, DelaysWorkWithInterruptsMasked) {
  disable();
  uint64_t t0 = board().now();
  uint32_t ticks = sys_clk;
  delayms(30);
  EXPECT_NEAR(double(board().now() - t0), 30e6, 0.3e6);
  EXPECT_EQ(sys_clk, ticks);  // no tick came in
  enable();
  advance_ms(1);
  EXPECT_GT(sys_clk, ticks);  // the held-back tick is taken at once
}

TEST_F(Target, PortCChangesFromBothFlowsSurvive) {
  // The tick's key scan rewrites the column bits and may toggle the backlight between the read
  // and the write of a main-flow change to PDATC: hammer the contrast while the scan runs.
  board().keypad.press(key("LIGHT"));
  uint64_t until = board().now() + 60000000;
  for (int i = 0; board().now() < until; ++i) {
    gray = uint8_t(i % 8);
    lcd_gray();
  }
  board().keypad.release(key("LIGHT"));
  advance_ms(30);
  EXPECT_TRUE(board().backlight());  // the toggle made inside the interrupt was kept
}

TEST_F(Target, ApplicationInformation) {
  EXPECT_EQ(AppInfo.app_number, 0xFE);
  EXPECT_EQ(sizeof AppInfo, 260u);
  EXPECT_STREQ(AppInfo.version, "1.00");
  EXPECT_EQ(std::string(AppInfo.build), "2009051611111");
  EXPECT_EQ(AppInfo.kind, 6);
  EXPECT_EQ(AppInfo.variant, 2);
}

// m non-zero sets the PLL and the clock it gives; m zero is slow mode, from s alone, which
// leaves the PLL as it was.
TEST_F(Target, PllValueCtrlSetsThePllAndTheProcessorClock) {
  struct Case { uint32_t m, p, s, pllcon, mclk, clkslow; } cases[] = {
      {0x38, 0x08, 1, 0x38081, 32000000, 9},  // the start-up setting
      {0x20, 0x02, 0, 0x20020, 100000000, 9},
      {0, 0x3F, 5, 0x20020, 1000000, 0x35},
      {0, 0, 0x12, 0x20020, 277777, 0x32}};
  for (const Case& c : cases) {
    PllValueCtrl(c.m, c.p, c.s);
    EXPECT_EQ(hw::PLLCON, c.pllcon) << c.m << "," << c.p << "," << c.s;
    EXPECT_EQ(MCLK, c.mclk) << c.m << "," << c.p << "," << c.s;
    EXPECT_EQ(hw::CLKSLOW, c.clkslow) << c.m << "," << c.p << "," << c.s;
  }
}

TEST_F(Target, IsrInitFillsTheFaultSlotsAndSetsTheController) {
  const uint32_t slots[] = {hw::fault_slot(hw::Fault::Undefined), hw::fault_slot(hw::Fault::Swi),
                            hw::fault_slot(hw::Fault::Prefetch), hw::fault_slot(hw::Fault::Data)};
  for (uint32_t slot : slots) board().set_vector(slot, nullptr);
  hw::INTCON = 7;
  hw::INTMOD = 0x3FFFFFF;
  Isr_Init();
  for (uint32_t slot : slots) EXPECT_EQ(board().vector(slot), HaltAbort) << std::hex << slot;
  EXPECT_EQ(hw::INTCON, 5u);  // IRQ on, non-vectored, FIQ off
  EXPECT_EQ(hw::INTMOD, 0u);  // every source an IRQ
}

TEST(Boot, DataAbortShowsTheFaultForFiveSecondsThenRestarts) {
  auto run = test::run_script("fault data\nscreen\nwait 4900\nscreen\nwait 200\nscreen\n");
  ASSERT_EQ(run.status, 0);
  ASSERT_EQ(run.screens.size(), 3u);
  EXPECT_EQ(run.screens[0][0], "程序出错了!");
  EXPECT_EQ(run.screens[0][2], "地址=0x02000100");
  EXPECT_EQ(run.screens[0][4], "SPSR_c=0x1f");
  EXPECT_EQ(run.screens[0][6], "CPSR_c=0x17");
  EXPECT_EQ(run.screens[1][0], "程序出错了!");
  EXPECT_EQ(run.screens[2][3], "      Kelv科技");  // the splash of the restart
}

TEST(Boot, F2HeldRestartsTheTerminal) {
  auto run = test::run_script("key 1\nkey 1\nkey 1\nkey 1\nhold F2 2100\nscreen\n");
  ASSERT_EQ(run.status, 0);
  ASSERT_EQ(run.screens.size(), 1u);
  EXPECT_EQ(run.screens[0][3], "      Kelv科技");
}
