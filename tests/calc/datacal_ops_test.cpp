// The four decimal field operations on the cases the reading checks and the layout
// rules depend on.
#include <gtest/gtest.h>

#include "calc_support.h"

namespace {

using calc_test::padded;
using calc_test::run;

struct OpCase {
  const char* name;
  calc_test::Operation op;
  const char* a;
  const char* b;
  std::uint8_t width;
  const char* expected;  // without the blanks that pad it to the width
  // 0 when the field holds the exact value, 1 when digits were lost, the field is too narrow or
  // the divisor is zero.
  int result;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of OpCase;
// without it a failing case would be shown as raw bytes.
void PrintTo(const OpCase& c, std::ostream* os) {
  *os << c.name << "('" << c.a << "', '" << c.b << "', " << int(c.width) << ")";
}

class OpTest : public testing::TestWithParam<OpCase> {};

TEST_P(OpTest, WritesFieldAndResult) {
  const OpCase& c = GetParam();
  const auto r = run(c.op, c.a, c.b, c.width);
  EXPECT_EQ(r.field, padded(c.expected, c.width));
  EXPECT_EQ(r.result, c.result);
  EXPECT_TRUE(r.terminated);
  EXPECT_TRUE(r.rest_intact);
}

// Zeros at the end of the decimals are dropped, and the point with them: 12.50 + 0.50 gives "13",
// not "13.00". 9999999 + 1 fills all eight characters and is still exact.
INSTANTIATE_TEST_SUITE_P(LayoutAtWidth8, OpTest, testing::Values(
    OpCase{"add", stradd, "12.5", "3.25", 8, "15.75", 0},
    OpCase{"sub", strsub, "3", "10", 8, "-7", 0},
    OpCase{"add", stradd, "0.25", "0.25", 8, "0.5", 0},
    OpCase{"add", stradd, "0", "0", 8, "0", 0},
    OpCase{"add", stradd, "12.50", "0.50", 8, "13", 0},
    OpCase{"add", stradd, "-1234.56", "0", 8, "-1234.56", 0},
    OpCase{"add", stradd, "9999999", "1", 8, "10000000", 0}));

// strsub takes the second operand from the first, so 3 and -10 give 13. A sum, difference, product
// or quotient that is exactly zero gets no minus, whatever the signs of its operands.
INSTANTIATE_TEST_SUITE_P(Signs, OpTest, testing::Values(
    OpCase{"add", stradd, "3", "-10", 8, "-7", 0},
    OpCase{"add", stradd, "10", "-3", 8, "7", 0},
    OpCase{"add", stradd, "-10", "3", 8, "-7", 0},
    OpCase{"add", stradd, "-3", "-4", 8, "-7", 0},
    OpCase{"sub", strsub, "3", "-10", 8, "13", 0},
    OpCase{"sub", strsub, "-3", "10", 8, "-13", 0},
    OpCase{"sub", strsub, "-3", "-10", 8, "7", 0},
    OpCase{"sub", strsub, "-10", "-3", 8, "-7", 0},
    OpCase{"sub", strsub, "1234.5", "1234.5", 8, "0", 0},
    // Negative zero reads and writes as zero.
    OpCase{"add", stradd, "-1.5", "1.5", 8, "0", 0},
    OpCase{"add", stradd, "-0", "-0", 8, "0", 0},
    OpCase{"sub", strsub, "-0", "0", 8, "0", 0},
    OpCase{"mul", strmul, "-5", "0", 8, "0", 0},
    OpCase{"div", strdiv, "-0", "5", 8, "0", 0}));

// An operand is an optional sign, digits and one point, and ends at the first character that does
// not fit this. So "+-3" and " 12" count as 0, and "1 2" as 1. Blanks after the digits end the
// number too, which lets a padded field serve as an operand again.
INSTANTIATE_TEST_SUITE_P(ParsingStops, OpTest, testing::Values(
    OpCase{"add", stradd, "1.2.3", "5", 8, "6.2", 0},
    OpCase{"add", stradd, " 12", "5", 8, "5", 0},
    OpCase{"add", stradd, "+12", "5", 8, "17", 0},
    OpCase{"add", stradd, "12a3", "5", 8, "17", 0},
    OpCase{"add", stradd, "1 2", "5", 8, "6", 0},
    OpCase{"add", stradd, "+-3", "5", 8, "5", 0},
    OpCase{"add", stradd, "abc", "xyz", 8, "0", 0},
    OpCase{"add", stradd, "", "", 8, "0", 0},
    OpCase{"add", stradd, "-", ".", 8, "0", 0},
    OpCase{"add", stradd, "007", "000.50", 8, "7.5", 0},
    OpCase{"add", stradd, "-.5", "2", 8, "1.5", 0},
    OpCase{"add", stradd, "5.", "1", 8, "6", 0},
    OpCase{"add", stradd, "2", "3       ", 8, "5", 0}));

// The decimals that fit are counted before rounding, and a carry that lengthens the number cuts it
// at the end: 99.96 at width 4 has room for one decimal, rounds to 100.0 and is stored as "100.".
// Only the first dropped digit decides, so -0.0009 at width 5 becomes "-0.00", where the minus
// stays because the exact value is not zero.
INSTANTIATE_TEST_SUITE_P(RoundingAndCarry, OpTest, testing::Values(
    OpCase{"add", stradd, "99999999", "1", 8, "10000000", 1},
    OpCase{"add", stradd, "12.96", "0", 4, "13.0", 1},
    OpCase{"add", stradd, "-1.25", "0", 4, "-1.3", 1},
    OpCase{"add", stradd, "1.995", "0", 4, "2.00", 1},
    OpCase{"add", stradd, "1.994", "0", 4, "1.99", 1},
    OpCase{"add", stradd, "99.96", "0", 4, "100.", 1},
    OpCase{"add", stradd, "0.96", "0", 3, "1.0", 1},
    OpCase{"add", stradd, "9.99", "0", 3, "10.", 1},
    OpCase{"add", stradd, "-0.0004", "0", 5, "-0.00", 1},
    OpCase{"add", stradd, "-0.005", "0", 5, "-0.01", 1},
    OpCase{"add", stradd, "-0.0009", "0", 5, "-0.00", 1},
    OpCase{"add", stradd, "0.04", "0", 3, "0.0", 1},
    OpCase{"add", stradd, "12.5", "0", 2, "13", 1},
    OpCase{"add", stradd, "99.5", "0", 2, "10", 1},
    OpCase{"add", stradd, "0.5", "0", 1, "1", 1},
    OpCase{"add", stradd, "0.4", "0", 1, "0", 1},
    OpCase{"add", stradd, "-5", "0", 1, "-", 1},
    OpCase{"add", stradd, "-0.5", "0", 2, "-1", 1},
    // An integer part that does not fit keeps its leading digits: only the result
    // tells the caller the magnitude is wrong.
    OpCase{"add", stradd, "123456784", "0", 8, "12345678", 1},
    OpCase{"add", stradd, "123456785", "0", 8, "12345679", 1},
    OpCase{"add", stradd, "123456789.5", "0", 8, "12345679", 1},
    OpCase{"add", stradd, "123456784.5", "0", 8, "12345678", 1},
    OpCase{"add", stradd, "-99999999", "0", 8, "-1000000", 1},
    OpCase{"mul", strmul, "1234567", "100", 8, "12345670", 1}));

// At width 8 a minus costs one decimal: 2 / 3 keeps six decimals, -1 / 7 only five, 0.14285|7
// becoming 0.14286. 12345678 / 0.001 is 12345678000, so the result is 1 although the three dropped
// digits are zeros.
INSTANTIATE_TEST_SUITE_P(ProductsAndQuotients, OpTest, testing::Values(
    OpCase{"mul", strmul, "123.4", "1.5", 8, "185.1", 0},
    OpCase{"mul", strmul, "1.25", "1.25", 4, "1.56", 1},
    OpCase{"mul", strmul, "-2", "-3", 8, "6", 0},
    OpCase{"mul", strmul, "-2", "3", 8, "-6", 0},
    OpCase{"mul", strmul, "0.001", "0.001", 8, "0.000001", 0},
    OpCase{"mul", strmul, "0.0001", "0.0001", 8, "0.000000", 1},
    OpCase{"mul", strmul, "80", "9966", 8, "797280", 0},
    OpCase{"mul", strmul, "2.50", "4.0", 8, "10", 0},
    OpCase{"div", strdiv, "2", "3", 8, "0.666667", 1},
    OpCase{"div", strdiv, "10", "-4", 8, "-2.5", 0},
    OpCase{"div", strdiv, "1", "8", 8, "0.125", 0},
    OpCase{"div", strdiv, "1", "0.04", 8, "25", 0},
    OpCase{"div", strdiv, "0.5", "0.25", 8, "2", 0},
    OpCase{"div", strdiv, "-1", "7", 8, "-0.14286", 1},
    OpCase{"div", strdiv, "12345678", "0.001", 8, "12345678", 1}));

// A zero divisor fills the whole width with zeros and sets the result to 1. Here the sign of a
// zero counts: a minus takes the first place when just one operand text starts with one, so 5 /
// -0.00 gives "-0000000" and -5 / -0 no minus. An empty divisor reads as zero.
INSTANTIATE_TEST_SUITE_P(ZeroDivisor, OpTest, testing::Values(
    OpCase{"div", strdiv, "5", "0", 8, "00000000", 1},
    OpCase{"div", strdiv, "-5", "0", 8, "-0000000", 1},
    OpCase{"div", strdiv, "5", "-0.00", 8, "-0000000", 1},
    OpCase{"div", strdiv, "-5", "-0", 8, "00000000", 1},
    OpCase{"div", strdiv, "0", "", 3, "000", 1},
    OpCase{"div", strdiv, "-5", "0", 1, "-", 1},
    OpCase{"div", strdiv, "5", "0", 0, "", 1}));

// Even 0 - 0 gives 1 here, because the digit 0 itself needs one character.
INSTANTIATE_TEST_SUITE_P(WidthZero, OpTest, testing::Values(
    OpCase{"add", stradd, "1", "2", 0, "", 1},
    OpCase{"sub", strsub, "0", "0", 0, "", 1},
    OpCase{"mul", strmul, "-2", "3", 0, "", 1},
    OpCase{"div", strdiv, "1", "3", 0, "", 1}));

// The consumption of one meter as the reading entry computes it: end - start, the
// register range added after a roll-over, then the multiplier.
TEST(ReadingCheck, RollOverAndMultiplier) {
  // Each operation overwrites its second operand, so the buffer carries the value from step to
  // step, blanks included. It needs at least the width and a terminator, nine characters here.
  char consumption[11] = "9990";
  EXPECT_EQ(strsub("15", consumption, 8), 0);
  // 15 - 9990 is negative, which is how a roll-over shows; adding 10000 then gives 25, and 80
  // times that 2000.
  EXPECT_STREQ(consumption, "-9975   ");
  EXPECT_EQ(stradd("10000", consumption, 8), 0);
  EXPECT_STREQ(consumption, "25      ");
  EXPECT_EQ(strmul("80", consumption, 8), 0);
  EXPECT_STREQ(consumption, "2000    ");

  char decimals[11] = "1234.5";
  strsub("1234.2", decimals, 8);
  stradd("10000", decimals, 8);
  // 1234.2 - 1234.5 is -0.3, and 10000 - 0.3 is 9999.7: the decimals survive the roll-over step.
  EXPECT_STREQ(decimals, "9999.7  ");
}

TEST(ReadingCheck, OperandsMayShareABuffer) {
  char value[11] = "-12.5";
  // Both operands are the output buffer, so each must be read completely before the first
  // character of the field is written. The steps are -12.5 - 12.5 = -25, then 25 squared = 625,
  // then 625 - 625 = 0.
  EXPECT_EQ(stradd(value, value, 8), 0);
  EXPECT_STREQ(value, "-25     ");
  EXPECT_EQ(strmul(value, value, 8), 0);
  EXPECT_STREQ(value, "625     ");
  EXPECT_EQ(strsub(value, value, 8), 0);
  EXPECT_STREQ(value, "0       ");
}

}  // namespace
