// The terminal API's key look, delays, power-off delay and restart.
#include <gtest/gtest.h>
#include <functional>
#include "hw/regs.h"
#include "sim/board/cycle_model.h"
#include "store/config.h"
#include "term/pwr.h"
#include "term/termsvc.h"
#include "term_fixture.h"

using TermsvcSys = Booted;

TEST_F(TermsvcSys, KeygoTakesAPendingKeyAndNeverWaitsForOne) {
  struct Case { uint8_t pending, taken; } cases[] = {{'5', '5'}, {KEY_ENTER, KEY_ENTER}, {0, 0}};
  for (const Case& c : cases) {
    hit_val = c.pending;
    const uint64_t t0 = board().now();
    EXPECT_EQ(keygo(), c.taken) << int(c.pending);
    EXPECT_EQ(hit_val, 0);
    EXPECT_LT(board().now() - t0, 10100000u);  // one idle until the next tick (10 ms) at most
  }
}

// Delayus waits its microseconds; delay runs n / 5 x 4 + 1 passes of its count-down loop.
TEST_F(TermsvcSys, DelaysWaitTheirTime) {
  auto passes_ns = [](uint64_t passes) {
    return double(sim::cycles_ns((passes + 1) * sim::kSpinPassCycles, MCLK));  // and the exit
  };
  struct Case { const char* call; std::function<void()> wait; double ns; } cases[] = {
      {"Delayus(0)", [] { Delayus(0); }, 0},
      {"Delayus(65535)", [] { Delayus(65535); }, 65535000},
      {"delay(0)", [] { delay(0); }, passes_ns(1)},
      {"delay(2000000)", [] { delay(2000000); }, passes_ns(1600001)},  // about a quarter second
  };
  for (const Case& c : cases) {
    const uint64_t t0 = board().now();
    c.wait();
    EXPECT_NEAR(double(board().now() - t0), c.ns, c.ns * 0.001 + 2000) << c.call;
  }
}

TEST_F(TermsvcSys, CpuCloseEnbaleSetsThePowerOffDelayFromTheConfiguration) {
  struct Case { uint8_t minutes, on; uint32_t seconds; } cases[] = {
      {5, 1, 300}, {0xFF, 1, 255 * 60}, {0, 1, 0}, {5, 0, 0}};
  for (const Case& c : cases) {
    uint8_t record[CONFIG_RECORD_SIZE];
    Config_inf_read(record);
    record[3] = c.minutes;
    Config_inf_write(record);
    CPU_close_enbale(c.on);
    EXPECT_EQ(bios_data[1], c.seconds) << int(c.minutes) << "," << int(c.on);
    EXPECT_EQ(bios_cnt[1], c.seconds) << int(c.minutes) << "," << int(c.on);
  }
}

// With the backlight off the restart jumps to the loader; with it on a watchdog reset clears
// the whole chip.
TEST_F(TermsvcSys, ExitRestartsTheTerminal) {
  struct Case { bool backlight; uint32_t wtcon; } cases[] = {{false, 0}, {true, 0x21}};
  for (const Case& c : cases) {
    if (c.backlight) hw::PDATC = hw::PDATC | 0x200;
    try {
      exit();
    } catch (const sim::Stop& stop) {
      EXPECT_EQ(stop.reason, sim::Stop::Restart) << c.backlight;
    }
    EXPECT_EQ(hw::WTCON & 0x3F, c.wtcon) << c.backlight;
  }
}
