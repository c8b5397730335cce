// Sleep in stop mode: the power key, the automatic power-off countdown, and what a sleep keeps.
#include <gtest/gtest.h>
#include <algorithm>
#include <functional>
#include <vector>
#include "hw/memory_map.h"
#include "hw/regs.h"
#include "io/com.h"
#include "io/comex.h"
#include "reg_fields.h"
#include "term/lcd.h"
#include "term/pwr.h"
#include "term/termsvc.h"
#include "term_fixture.h"

namespace {

// A finger on the keypad at set moments of virtual time; it goes on while the chip sleeps.
class Finger : public sim::Device {
 public:
  struct Act {
    uint64_t at_ns;
    std::function<void()> act;
  };
  void add(uint64_t at_ms, std::function<void()> act) {
    Act a{at_ms * 1000000, std::move(act)};
    auto later = std::upper_bound(acts_.begin(), acts_.end(), a,
                                  [](const Act& x, const Act& y) { return x.at_ns < y.at_ns; });
    acts_.insert(later, std::move(a));
  }
  uint64_t next_event() const override { return acts_.empty() ? sim::kNever : acts_.front().at_ns; }
  void on_time(uint64_t now) override {
    while (!acts_.empty() && acts_.front().at_ns <= now) {
      auto act = acts_.front().act;
      acts_.erase(acts_.begin());
      act();
    }
  }
  bool runs_in_stop() const override { return true; }

 private:
  std::vector<Act> acts_;
};

class Sleep : public Booted {
 protected:
  void SetUp() override {
    Booted::SetUp();
    board().add_device(finger);
    for (auto& c : bios_cnt) c = 0;
    for (auto& d : bios_data) d = 0;
    bios_flag = 0;
  }
  void power(uint64_t from_ms, uint64_t to_ms) {
    uint64_t base = board().now() / 1000000;
    finger.add(base + from_ms, [this] { board().keypad.press(key("POWER")); });
    finger.add(base + to_ms, [this] { board().keypad.release(key("POWER")); });
  }
  // The sleep runs inside an interrupt handler, so a test looks at the board while it lasts
  // through the finger's moments.
  void look(uint64_t at_ms, std::function<void()> check) {
    finger.add(board().now() / 1000000 + at_ms, std::move(check));
  }
  Finger finger;
};

}  // namespace

TEST_F(Sleep, PowerKeySleepsAndWakesWithTheScreenAndBacklightAsTheyWere) {
  lcd_init();
  cls();
  putstr("HELLO");
  hw::PDATC |= 0x200;  // backlight on
  power(0, 1300);      // held a good second: the sleep starts, then waits for the key to go up
  power(5000, 5200);   // the press that wakes it
  uint32_t ticks = sys_clk, ticks_asleep = 0;
  bool dark = false, light_off = false;
  look(1250, [&] {
    dark = !board().lcd.video_on();
    light_off = !board().backlight();
  });
  look(2000, [&] { ticks_asleep = sys_clk; });
  look(4900, [&] { EXPECT_EQ(sys_clk, ticks_asleep); });  // the ticks stand still in the sleep
  advance_ms(5500);
  EXPECT_TRUE(dark);
  EXPECT_TRUE(light_off);
  EXPECT_TRUE(board().lcd.video_on());
  EXPECT_TRUE(board().backlight());
  EXPECT_EQ(fixture.screen()[0], "HELLO");
  EXPECT_LT(sys_clk - ticks, 200u);  // about 1 s awake before the sleep and 0.3 s after it
  EXPECT_GE(board().beeper.history().size(), 2u);  // the 70 ms beep and the wake beep
}

TEST_F(Sleep, StopSwitchKeepsTheTerminalAwake) {
  use_stop_switch(0);
  power(0, 2000);
  advance_ms(2500);
  EXPECT_TRUE(board().lcd.video_on());
  EXPECT_EQ(bios_cnt[1], 0u);
}

TEST_F(Sleep, PowerOffCountdownRestartsWithEachKeyTaken) {
  set_bios_data(5, 1);  // five seconds without a key taken
  advance_ms(4000);
  EXPECT_TRUE(board().lcd.video_on());
  hit_val = '1';
  getch();  // a key taken restarts the countdown
  EXPECT_EQ(bios_cnt[1], 5u);
  power(6000, 6100);  // the key that will wake it
  bool awake_at_4500 = false, asleep_at_5500 = false;
  look(4500, [&] { awake_at_4500 = board().lcd.video_on(); });
  look(5500, [&] { asleep_at_5500 = !board().lcd.video_on(); });
  advance_ms(6500);
  EXPECT_TRUE(awake_at_4500);
  EXPECT_TRUE(asleep_at_5500);
  EXPECT_TRUE(board().lcd.video_on());  // woken by the power key
  EXPECT_EQ(bios_cnt[1], 5u);           // and counting again
}

TEST_F(Sleep, CounterIndexesAboveNineChangeNothing) {
  set_bios_data(60, 10);
  for (uint32_t c : bios_data) EXPECT_EQ(c, 0u);
  set_bios_data(60, 9);
  EXPECT_EQ(bios_cnt[9], 60u);
}

TEST_F(Sleep, ReaderPowerLineSurvivesASleep) {
  hw::PCONC = (hw::PCONC & ~0xC0000000u) | 0x40000000u;  // GPC15 output
  hw::PDATC |= 0x8000;                                   // reader on
  power(0, 1300);
  power(3000, 3100);
  advance_ms(4000);
  EXPECT_TRUE(hw::PDATC & 0x8000);
}

TEST_F(Sleep, LinksInUseAreReopenedWithTheirParametersAndClosedOnesStayClosed) {
  using test::Field;
  const Field serial_open[] = {{"PCONC", hw::PCONC, 0x0F000000, 0x0F000000},
                               {"PDATC", hw::PDATC, 0x4000, 0x4000},
                               {"UBRDIV1", hw::UART1.UBRDIV, 0xFFFF, 207},
                               {"ULCON1", hw::UART1.ULCON, 0xFF, 0x03}};
  const Field serial_closed[] = {{"PCONC", hw::PCONC, 0x0F000000, 0}};
  const Field ir_open[] = {{"PCONF", hw::PCONF, 0x7E000, 0x24000},
                           {"TCON", hw::TCON, 0xF00000, 0x900000},
                           {"UBRDIV1", hw::UART1.UBRDIV, 0xFFFF, 103},  // 19200 baud
                           {"ULCON1", hw::UART1.ULCON, 0xFF, 0x43}};
  const Field ir_closed[] = {{"TCON", hw::TCON, 0xF00000, 0}};
  const Field ext_open[] = {{"PDATB", hw::PDATB, 0x400, 0}, {"PUPE", hw::PUPE, 0x60, 0}};
  struct Case {
    const char* what;
    uint8_t variant;
    bool open_serial, close_serial, open_ir, close_ir;
    std::vector<Field> after;
  } cases[] = {
      {"serial port open", 1, true, false, false, false,
       {std::begin(serial_open), std::end(serial_open)}},
      {"infrared open", 1, false, false, true, false, {std::begin(ir_open), std::end(ir_open)}},
      {"both closed again", 1, true, true, true, true,
       {serial_closed[0], ir_closed[0]}},
      {"external port and infrared on variant 2", 2, true, false, true, false,
       {ext_open[0], ext_open[1], ir_open[0], ir_open[1], ir_open[2]}},
  };
  for (const Case& c : cases) {
    fixture.flash->data()[FLASH_VARIANT_BYTE] = c.variant;
    if (c.open_serial) ASSERT_EQ(cominit(3, 3, 1), 0);
    if (c.close_serial) cominit(3, 3, 0);
    if (c.open_ir) ASSERT_EQ(ir_init(4, 0x43, 1), 0);
    if (c.close_ir) ir_init(4, 0x43, 0);
    hw::UART1.UBRDIV = 1;  // so that only a reopening sets it again
    power(0, 1300);
    power(3000, 3100);
    bool ir_early = true;
    look(3500, [&] { ir_early = (hw::PCONF & 0x7E000) == 0x24000; });  // 800 ms after the wake
    advance_ms(4500);
    test::expect_fields(c.after, c.what);
    EXPECT_FALSE(ir_early) << c.what << ": the infrared link waits before it is reopened";
    close_rs232(COM_UART1);
    close_rs232(COM_IR);
  }
}
