// Reading operands, laying out fields, the display zero count and rounding of doubles.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "calc/datacal.h"

namespace {

struct ParseCase {
  const char* text;
  std::uint8_t width;
  int sign, start, point, end;
};

class GetStrnumTest : public testing::TestWithParam<ParseCase> {};

TEST_P(GetStrnumTest, FindsSignDigitsAndPoint) {
  const ParseCase& c = GetParam();
  std::uint8_t sign = 9;
  std::uint16_t start = 999, point = 999, end = 999;
  get_strnum(c.text, c.width, sign, start, point, end);
  EXPECT_EQ(sign, c.sign) << c.text;
  EXPECT_EQ(start, c.start) << c.text;
  EXPECT_EQ(point, c.point) << c.text;
  EXPECT_EQ(end, c.end) << c.text;
}

INSTANTIATE_TEST_SUITE_P(Cases, GetStrnumTest, testing::Values(
    ParseCase{"-007.50x", 8, 0, 3, 4, 7},
    ParseCase{"0.5", 8, 1, 1, 1, 3},
    ParseCase{"12.3.4", 8, 1, 0, 2, 4},
    ParseCase{" 12", 8, 1, 0, 0, 0},
    ParseCase{"+12", 8, 1, 1, 3, 3},
    ParseCase{"", 8, 1, 0, 0, 0},
    ParseCase{"abc", 8, 1, 0, 0, 0},
    ParseCase{"5.", 8, 1, 0, 1, 1},
    ParseCase{"000", 8, 1, 3, 3, 3},
    ParseCase{"-", 8, 0, 1, 1, 1},
    // Reading stops after max(width, 13) characters.
    ParseCase{"12345678901234567", 8, 1, 0, 13, 13},
    ParseCase{"00000000000000000", 8, 1, 13, 13, 13},  // leading zeros too
    ParseCase{"12345678901234567", 0, 1, 0, 13, 13},
    ParseCase{"12345678901234567", 15, 1, 0, 15, 15},
    ParseCase{"12345678901234567", 20, 1, 0, 17, 17},
    ParseCase{"-123456789012.5", 8, 0, 1, 13, 13},
    ParseCase{"123456789012.56", 8, 1, 0, 12, 12}));

// A work area holding text from index at, "0" everywhere else.
struct Work {
  DecimalWork digits;
  Work(const char* text, int at) {
    std::memset(digits, '0', sizeof digits);
    std::memcpy(digits + at, text, std::strlen(text));
  }
};

const std::string all_nines(dat_work_digits, '9');

struct LayoutCase {
  const char* digits;
  int at;
  std::uint16_t point;
  std::uint8_t sign;
  std::uint8_t width;
  const char* expected;
  int result;
};

class OutStrnumTest : public testing::TestWithParam<LayoutCase> {};

TEST_P(OutStrnumTest, LaysOutField) {
  const LayoutCase& c = GetParam();
  const Work work(c.digits, c.at);
  char field[300];
  std::memset(field, '#', sizeof field);
  EXPECT_EQ(out_strnum(field, c.width, c.sign, work.digits, c.point), c.result);
  EXPECT_EQ(std::string(field), c.expected);
  EXPECT_EQ(field[c.width + 1], '#');
}

INSTANTIATE_TEST_SUITE_P(Cases, OutStrnumTest, testing::Values(
    LayoutCase{"1575", 254, 256, 1, 8, "15.75   ", 0},
    LayoutCase{"1575", 254, 256, 0, 8, "-15.75  ", 0},
    LayoutCase{"1575", 508, 510, 1, 8, "15.75   ", 0},
    LayoutCase{"", 0, 256, 1, 4, "0   ", 0},
    // The layout keeps the sign it is given, also for zero.
    LayoutCase{"", 0, 256, 0, 4, "-0  ", 0},
    LayoutCase{"5", 511, 512, 1, 3, "5  ", 0},
    LayoutCase{"5", 0, 0, 1, 3, "0.5", 0},
    // A carry out of the front of the work area still adds its digit.
    LayoutCase{all_nines.c_str(), 0, 512, 1, 8, "10000000", 1},
    LayoutCase{all_nines.c_str(), 0, 0, 1, 4, "1.00", 1}));

struct SkipCase {
  const char* text;
  std::uint16_t length;
  int count;
};

TEST(DatSkipDisp, CountsLeadingZerosLeavingOneCharacter) {
  for (const SkipCase& c : {SkipCase{"000123", 6, 3}, SkipCase{"000000", 6, 5},
                            SkipCase{"000123", 2, 1}, SkipCase{"123", 3, 0},
                            SkipCase{"0", 1, 0}, SkipCase{"00", 2, 1},
                            SkipCase{"0a0", 3, 1}, SkipCase{"", 0, 0}}) {
    EXPECT_EQ(dat_skip_disp(c.text, c.length), c.count) << c.text << " " << c.length;
  }
}

struct RoundCase {
  double value;
  std::uint8_t decimals;
  std::string expected;
  double returned;
};

TEST(F4s5r, RoundsHalfAwayFromZeroOnThePrintedDigits) {
  const RoundCase cases[] = {
      {1.25, 1, "1.3", 1.3},
      {-1.25, 1, "-1.3", -1.3},
      {1.005, 2, "1.01", 1.01},
      {1.004, 2, "1.00", 1.0},
      {2.0, 0, "2.", 2.0},
      {123.456, 2, "123.46", 123.46},
      {-0.004, 2, "-0.00", 0.0},
      // Decimals above 6 count as 6.
      {2.5, 9, "2.500000", 2.5},
      {0.1234564, 9, "0.123456", 0.123456},
      // A sum with fewer decimals than asked is made up with the field's blanks, a
      // sum without a point keeps all of them.
      {1.295, 2, "1.3 ", 1.3},
      {1.5, 0, "2" + std::string(62, ' '), 2.0},
      // Past 2^64 the digits are no longer counted: the value comes back as it was.
      {1e20, 2, "100000000000000000000.00", 1e20},
  };
  for (const RoundCase& c : cases) {
    char text[64];
    std::memset(text, '#', sizeof text);
    EXPECT_DOUBLE_EQ(f4s5r(c.value, c.decimals, text), c.returned) << c.value;
    EXPECT_EQ(std::string(text), c.expected) << c.value;
  }
}

}  // namespace
