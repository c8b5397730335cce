// The keypad: scan, debounce, delivery into the one-key buffer, click, backlight, long presses.
#include <gtest/gtest.h>
#include "term_fixture.h"

using Keys = Booted;

TEST_F(Keys, EveryKeyDeliversItsCode) {
  struct Case { const char* name; uint8_t code; } cases[] = {
      {"0", '0'}, {"1", '1'}, {"5", '5'}, {"9", '9'}, {".", '.'}, {"+", '+'},
      {"ENTER", KEY_ENTER}, {"CLEAR", KEY_CLEAR}, {"UP", KEY_UP}, {"DOWN", KEY_DOWN},
      {"F1", KEY_F1}, {"F2", KEY_F2}};
  for (const Case& c : cases) {
    EXPECT_EQ(tap(c.name), c.code) << c.name;
    EXPECT_EQ(getch(), c.code);
  }
}

TEST_F(Keys, AKeyHeldThreeSecondsIsDeliveredOnce) {
  board().keypad.press(key("7"));
  advance_ms(25);
  EXPECT_EQ(hit_val, '7');  // 10 to 20 ms after it went down
  EXPECT_EQ(getch(), '7');
  advance_ms(3000);
  EXPECT_EQ(hit_val, 0);
  board().keypad.release(key("7"));
  advance_ms(30);
  EXPECT_EQ(hit_val, 0);
  ASSERT_EQ(clicks(), 1u);  // the click lasted from delivery until the key went up
  auto click = board().beeper.history()[0];
  EXPECT_GT(click.to - click.from, 3000000000ull);
}

TEST_F(Keys, APressWhileTheBufferIsFullIsLostWithoutAClick) {
  EXPECT_EQ(tap("1"), '1');
  size_t before = clicks();
  EXPECT_EQ(tap("2"), '1');  // '1' still waits; '2' goes nowhere
  EXPECT_EQ(clicks(), before);
  EXPECT_EQ(getch(), '1');
  EXPECT_EQ(hit_val, 0);  // '2' must be pressed again
  EXPECT_EQ(tap("2"), '2');
}

TEST_F(Keys, TwoKeysAtOnce) {
  // One row: the higher column wins. Two rows: no key.
  board().keypad.press(key("1"));
  board().keypad.press(key("4"));
  advance_ms(50);
  EXPECT_EQ(hit_val, '4');
  board().keypad.release_all();
  advance_ms(30);
  getch();
  board().keypad.press(key("1"));
  board().keypad.press(key("2"));
  advance_ms(50);
  EXPECT_EQ(hit_val, 0);
  EXPECT_EQ(KeyScan(), 0xC2);  // two row bits low: a code that maps to no key
  EXPECT_EQ(key_changkey(0xC2), 0);
}

TEST_F(Keys, PowerKeyIsSeenOnlyWithoutAMatrixKey) {
  board().keypad.press(key("POWER"));
  EXPECT_EQ(KeyScan(), 182);
  board().keypad.press(key("3"));
  EXPECT_EQ(KeyScan(), 178);
  board().keypad.release_all();
  EXPECT_EQ(KeyScan(), 0);
  board().keypad.press(key("POWER"));
  advance_ms(50);
  EXPECT_EQ(hit_val, 0);  // KEY_POWER is never delivered
  board().keypad.release_all();
}

TEST_F(Keys, LightKeyTogglesTheBacklightOncePerPress) {
  EXPECT_FALSE(board().backlight());
  tap("LIGHT", 500);
  EXPECT_TRUE(board().backlight());
  EXPECT_EQ(hit_val, 0);  // never delivered
  tap("LIGHT");
  EXPECT_FALSE(board().backlight());
}

TEST_F(Keys, ScanCodeWithoutAKeyClicksAndDeliversNothing) {
  EXPECT_EQ(key_changkey(208), 0);
  EXPECT_EQ(key_changkey(182), KEY_POWER);
  EXPECT_EQ(key_changkey(0), 0);
}

TEST_F(Keys, HeldTimeAndCode) {
  board().keypad.press(key("5"));
  advance_ms(500);
  uint8_t code = 0;
  uint32_t ms = kb_press_key(&code);
  EXPECT_EQ(code, '5');
  EXPECT_NEAR(ms, 500, 20);
}

TEST_F(Keys, F2HeldTwoSecondsRestarts) {
  board().keypad.press(key("F2"));
  advance_ms(30);
  EXPECT_EQ(hit_val, KEY_F2);  // delivered at once
  try {
    advance_ms(2100);
    FAIL() << "no restart";
  } catch (const sim::Stop& stop) {
    EXPECT_EQ(stop.reason, sim::Stop::Restart);
  }
}

TEST_F(Keys, TimedBeepsSoundTheirWholeTime) {
  // The scan ends the key click when no key is down; a timed beep is not a click.
  uint64_t t0 = board().now();
  bell(5);
  ASSERT_EQ(clicks(), 1u);
  auto b = board().beeper.history()[0];
  EXPECT_GE(b.from, t0);
  EXPECT_NEAR(double(b.to - b.from), 50e6, 1e6);
  EXPECT_FALSE(is_beep_on());
  bell(0);
  beep(0);
  EXPECT_EQ(clicks(), 1u);
  EXPECT_FALSE(is_beep_on());
}
