// The terminal API's text screen, conversions and storage at their limits.
#include <gtest/gtest.h>
#include <cstring>
#include "board_fixture.h"
#include "term/lcd.h"
#include "term/termsvc.h"

namespace {
// Each test starts from a cleared screen with the cursor at the top left and screen(1) selected,
// whose characters are 8 dots wide. A test that wants small text switches with screen(0) itself.
class Termsvc : public ::testing::Test {
 protected:
  void SetUp() override {
    lcd_init();
    cls();
    screen(1);
  }
  test::BoardFixture fixture;
};
}  // namespace

TEST_F(Termsvc, MovetoAddressesCellsModulo20) {
  // Cells count from 1 and are 8 dots each way: row 3, column 2 is y = (3 - 1) * 8 = 16, x = (2 -
  // 1) * 8 = 8. 21 wraps to cell 1, while 20 stays the last cell, at 152. The order of the cases
  // matters, since the last two expect the position {20, 20} left.
  struct Case { uint8_t row, column; int x, y; } cases[] = {
      {3, 2, 8, 16}, {21, 21, 0, 0}, {20, 20, 152, 152}, {0, 5, 152, 152}, {5, 0, 152, 152}};
  lcd_goto_dot_xy(0, 0);
  for (const Case& c : cases) {
    moveto(c.row, c.column);  // a 0 argument leaves the cursor where the case before put it
    EXPECT_EQ(bLcdx, c.x) << int(c.row) << "," << int(c.column);
    EXPECT_EQ(bLcdy, c.y) << int(c.row) << "," << int(c.column);
  }
  moveto(5, 7);
  EXPECT_EQ(getx(), 5);  // the row
  EXPECT_EQ(gety(), 7);  // the column
}

TEST_F(Termsvc, TextCallsStopAtTheCountOrTheTerminator) {
  // The count is only an upper limit: the text ends after two characters, so the cursor stops at 2
  // * 8 = 16.
  putn(3, "AB");
  EXPECT_EQ(bLcdx, 16);
  putn(0, "CD");
  putstr("");
  EXPECT_EQ(bLcdx, 16);
  putstr("C");
  putstr("D");  // no new line in between
  EXPECT_EQ(fixture.screen()[0], "ABCD");
}

TEST_F(Termsvc, InverseFlagAnyNonZero) {
  for (uint8_t flag : {1, 2}) {
    cls();
    putstr_x("AB", flag);
    auto cells = fixture.reader().cells(fixture.board->lcd.frame());
    EXPECT_TRUE(cells[0][0].inverse && cells[0][1].inverse);
    EXPECT_EQ(cells[0][0].text, "A");
  }
}

TEST_F(Termsvc, SmallModeAndHex) {
  screen(0);
  putchhex(0xAB);  // small text: two 6-dot characters
  EXPECT_EQ(bLcdx, 12);
  screen(1);
  moveto(3, 1);
  putchhex(0x0F);
  EXPECT_EQ(fixture.screen()[2], "0F");
}

TEST_F(Termsvc, Stoi) {
  // n limits the characters read, blanks and sign included: 3 of "12345" give 123. Values outside
  // int32_t stop at its nearest limit instead of wrapping.
  struct Case { uint8_t n; const char* text; int32_t value; } cases[] = {
      {3, "12345", 123}, {5, " -42x", -42}, {0, "7", 0}, {5, "abc", 0}, {5, "00012", 12},
      {5, "123456789", 12345}, {8, "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 0}, {3, "+7", 7},
      {20, "99999999999", 2147483647}, {10, "2147483647", 2147483647}, {10, "2147483648", 2147483647},
      {11, "-2147483648", INT32_MIN},  {11, "-2147483649", INT32_MIN},  {12, "-99999999999", INT32_MIN}};
  for (const Case& c : cases) EXPECT_EQ(stoi(c.n, c.text), c.value) << c.text;
}

TEST_F(Termsvc, ItosAndLtoa) {
  char buf[16];
  EXPECT_EQ(itos(0, buf), 1);
  EXPECT_STREQ(buf, "0");
  // The argument is unsigned, so -1 prints as 2^32 - 1. The result is the number of characters
  // written.
  EXPECT_EQ(itos(uint32_t(-1), buf), 10);
  EXPECT_STREQ(buf, "4294967295");
  EXPECT_EQ(itos(1000000000, buf), 10);
  EXPECT_STREQ(buf, "1000000000");
  EXPECT_EQ(ltoa(123, buf), 3);
  EXPECT_STREQ(buf, "123");
  EXPECT_EQ(doubletoasc(3.14, buf), 8);
  EXPECT_STREQ(buf, "3.140000");
}

TEST_F(Termsvc, Strtod) {
  // The integer part keeps 12 digits and wraps at 2^32: 123456789012 - 28 * 4294967296 =
  // 3197704724, and 4294967296 itself becomes 0.
  struct Case { const char* text; double value; } cases[] = {
      {"-0.25", -0.25}, {"+7", 7}, {".5", 0.5}, {"12.", 12}, {"1.2.3", 1.2}, {"abc", 0},
      {"1234567890123", 123456789012.0 - 4294967296.0 * 28}, {"4294967296", 0}};
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(strtod(c.text), c.value) << c.text;
}

TEST_F(Termsvc, DrawlineIsTheSameBothWays) {
  // Lists the set dots in row order, so two lines compare equal whichever end was drawn first.
  auto dots = [] {
    std::vector<int> v;
    for (int y = 0; y < 160; ++y)
      for (int x = 0; x < 160; ++x)
        if ((sLcdBuf[y * 5 + x / 32] >> (31 - x % 32)) & 1) v.push_back(y * 160 + x);
    return v;
  };
  drawline(10, 5, 0, 5);
  auto back = dots();
  // Both ends are drawn: x = 0 to 10 makes 11 dots.
  ASSERT_EQ(back.size(), 11u);
  EXPECT_EQ(back.front(), 5 * 160);
  cls();
  drawline(0, 5, 10, 5);
  EXPECT_EQ(dots(), back);
  cls();
  drawline(0, 0, 3, 9);  // y-major: one dot per row
  EXPECT_EQ(dots().size(), 10u);
}

TEST_F(Termsvc, RetainedRamLimits) {
  uint8_t data[20], out[20] = {};
  for (int i = 0; i < 20; ++i) data[i] = uint8_t(i + 1);
  // The area ends at 512, so from offset 500 only 12 of the 20 bytes are moved, and the result
  // says so.
  EXPECT_EQ(sram_write(500, 20, data), 12);
  EXPECT_EQ(sram_read(500, 20, out), 12);
  EXPECT_EQ(0, std::memcmp(out, data, 12));
  EXPECT_EQ(sram_write(512, 1, data), 0);
  uint8_t untouched = 0x5A;
  EXPECT_EQ(sram_read(512, 1, &untouched), 0);
  EXPECT_EQ(untouched, 0x5A);
}
