// Operands come from table fields: reading and writing stay inside the buffers given,
// whatever the text and the width.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "calc_support.h"

namespace {

using calc_test::padded;
using calc_test::run;

// The limit on reading and the limit on the field are separate rules: text beyond the reading
// limit is ignored and does not count as lost precision, while digits that were read but do not
// fit do count.
TEST(Bounds, ReadingStopsAfterMaxOfWidthAnd13) {
  // Fifteen characters: at width 13 only "1.23456789012" is read, and fits exactly.
  EXPECT_EQ(run(stradd, "1.2345678901234", "0", 13).field, "1.23456789012");
  // The result stays 0 because the trailing "34" is never read, so nothing is rounded away.
  EXPECT_EQ(run(stradd, "1.2345678901234", "0", 13).result, 0);
  EXPECT_EQ(run(stradd, "0", "1.2345678901234", 13).result, 0);
  EXPECT_EQ(run(stradd, "1.2345678901234", "0", 15).field, "1.2345678901234");
  // Below 13 the operand is still read up to 13 characters.
  EXPECT_EQ(run(stradd, "0.00000000009", "0", 8).field, "0.000000");
  // The 9 is the 13th character. It is read, so the sum is not zero and dropping it gives 1; a
  // read cut at 8 characters would find an exact zero.
  EXPECT_EQ(run(stradd, "0.00000000009", "0", 8).result, 1);
  // All 13 digits of the first operand are needed here: cut to 8 characters each, the operands
  // would be 10000000 and 99999999 and the difference negative.
  EXPECT_EQ(run(strsub, "1000000000000", "999999999999", 8).field, padded("1", 8));
}

TEST(Bounds, UnterminatedArraysAreReadOnlyToTheirEnd) {
  // The nines follow the five digits directly in memory, so a read past the array would find
  // 1234599999999, still within 13 characters, and change the sum.
  struct {
    char digits[5];
    char after[9];
  } operand = {{'1', '2', '3', '4', '5'}, "99999999"};
  char result[11] = "0";
  EXPECT_EQ(stradd(operand.digits, result, 8), 0);
  EXPECT_STREQ(result, "12345   ");

  // As the second operand the array also narrows the field to what it can hold.
  struct {
    char field[5];
    char after[9];
  } second = {{'1', '2', '3', '4', '5'}, "99999999"};
  // Five characters hold four digits and the terminator, so the sum 12346 is laid out at width 4,
  // not 8: the dropped 6 rounds 1234 up to 1235 and the result is 1.
  EXPECT_EQ(stradd("1", second.field, 8), 1);
  EXPECT_STREQ(second.field, "1235");
  EXPECT_STREQ(second.after, "99999999");
}

TEST(Bounds, ExplicitSizeBoundsAHeapOperand) {
  const std::vector<char> digits = {'7', '.', '2', '5'};  // no terminator
  char result[11] = "1";
  // A pointer carries no array size, so the length has to be passed with it.
  EXPECT_EQ(stradd(DecimalText(digits.data(), digits.size()), result, 8), 0);
  EXPECT_STREQ(result, "8.25    ");
}

TEST(Bounds, NothingWrittenAfterTheTerminatorAtAnyWidth) {
  const struct {
    calc_test::Operation op;
    const char* a;
    const char* b;
  } cases[] = {
      {stradd, "-98765.4321", "12.34"},   {strsub, "0.5", "99999999999"},
      {strmul, "-123.45", "67.891"},      {strdiv, "-2", "3"},
      {strdiv, "7", "0"},                 {stradd, "", ""},
      {stradd, "9.9999", "0.0001"},       {strsub, "-0.00001", "0"},
  };
  for (const auto& c : cases) {
    // The counter is an int because a std::uint8_t would wrap from 255 to 0 and the loop would
    // never end.
    for (int width = 0; width <= 255; ++width) {
      const auto r = run(c.op, c.a, c.b, static_cast<std::uint8_t>(width));
      EXPECT_TRUE(r.terminated) << c.a << " " << c.b << " width " << width;
      EXPECT_TRUE(r.rest_intact) << c.a << " " << c.b << " width " << width;
    }
  }
}

TEST(Bounds, LongestOperandsAtWidth255) {
  const std::string nines(255, '9');
  auto r = run(stradd, nines, nines, 255);  // 2 * (10^255 - 1), one digit too long
  // The exact sum is a 1, 254 nines and an 8. Dropping the 8 rounds up, and the carry runs through
  // all the nines to the leading 1.
  EXPECT_EQ(r.field, "2" + std::string(254, '0'));
  EXPECT_EQ(r.result, 1);

  r = run(strmul, nines, nines, 255);  // 10^510 - 2 * 10^255 + 1
  // The product starts with 254 nines and an 8, followed by 254 zeros and a 1, so the first
  // dropped digit is 0 and nothing is rounded up.
  EXPECT_EQ(r.field, std::string(254, '9') + "8");
  EXPECT_EQ(r.result, 1);
  EXPECT_TRUE(r.rest_intact);

  const std::string tiny = "0." + std::string(252, '0') + "1";  // 10^-253
  r = run(strmul, tiny, tiny, 255);
  // The product 10^-506 is far below the 253 decimals that fit, so only zeros remain and the
  // result reports the loss.
  EXPECT_EQ(r.field, "0." + std::string(253, '0'));
  EXPECT_EQ(r.result, 1);

  r = run(strdiv, "1", tiny, 255);
  // The quotient 10^253 has 254 digits, which leaves one blank of padding.
  EXPECT_EQ(r.field, padded("1" + std::string(253, '0'), 255));
  EXPECT_EQ(r.result, 0);
}

TEST(Bounds, RoundedTextFitsItsBuffer) {
  char small[4];
  // The returned number keeps its decimals even though the text is cut to three characters and the
  // terminator.
  EXPECT_DOUBLE_EQ(f4s5r(123.456, 2, small), 123.46);
  EXPECT_STREQ(small, "123");

  for (const double v : {1e300, -1e300, std::numeric_limits<double>::infinity(),
                         std::numeric_limits<double>::quiet_NaN()}) {
    char text[64 + 8];
    std::memset(text, '#', sizeof text);
    // The cast gives f4s5r an array of exactly 64 characters, while the eight '#' behind it show
    // any write past that size. 1e300 alone has 301 digits before its point.
    char(&field)[64] = reinterpret_cast<char(&)[64]>(text);
    f4s5r(v, 2, field);
    EXPECT_NE(std::memchr(text, '\0', 64), nullptr) << v;
    EXPECT_EQ(std::string(text + 64, 8), std::string(8, '#')) << v;
  }
}

}  // namespace
