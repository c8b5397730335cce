// Six-decimal text of a double, against the C library's "%f" on the host.
#include <gtest/gtest.h>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include "calc/datacal.h"

namespace {

std::string printed(double v) {
  // The longest text here is that of -1.7976931348623157e308: a sign, 309 digits, the point and
  // six decimals, 317 characters.
  char text[400];
  std::snprintf(text, sizeof text, "%f", v);
  return text;
}

std::string fixed(double v) {
  char text[400];
  size_t n = dat_fixed_text(v, text, sizeof text);
  EXPECT_EQ(n, std::strlen(text));
  return text;
}

TEST(FixedText, AsTheStandardOutputPrintsIt) {
  const double inf = std::numeric_limits<double>::infinity();
  // 0.0078125 and 0.0234375 are exact in binary and lie halfway between two six-decimal values, so
  // they test ties: rounding to even gives 0.007812 and 0.023438.
  for (double v : {0.0, -0.0, 1.0, -1.0, 0.5, 3.14, 1.005, 123.456, 0.1234565, 9.9999995,
                   999999.9999995, 0.0000005, 0.0000004, 0.00000049999999, 0.0000015, 1e-300,
                   -1e-9, 0.0078125, 0.0234375, 2.5e-7, 4e-7, 1e15, 4503599627370497.0, 1e22,
                   1e300, -1.7976931348623157e308, 5e-324, inf, -inf}) {
    EXPECT_EQ(fixed(v), printed(v)) << v;
  }
  EXPECT_EQ(fixed(std::nan("")), printed(std::nan("")));
}

TEST(FixedText, RandomDoublesOfEveryMagnitude) {
  std::mt19937_64 random(20261218);
  for (int i = 0; i < 20000; ++i) {
    // Any bit pattern with an exponent from about 1e-9 to 1e30.
    uint64_t bits = random();
    // The mask keeps the sign and the 52 fraction bits. The biased exponent becomes 993 to 1122,
    // that is 2^-30 to 2^99, so no infinity or NaN arises.
    bits = (bits & 0x800FFFFFFFFFFFFFull) | (uint64_t(993 + random() % 130) << 52);
    const double v = std::bit_cast<double>(bits);
    // The hexadecimal form shows the failing double exactly, so that it can be repeated.
    ASSERT_EQ(fixed(v), printed(v)) << std::hexfloat << v;
  }
}

TEST(FixedText, CutToItsBuffer) {
  char text[9];
  std::memset(text, '#', sizeof text);
  // The text is cut, not rounded, and the returned length counts what was stored without the
  // terminator: five characters in a buffer of six.
  EXPECT_EQ(dat_fixed_text(-12345.678, text, 6), 5u);
  EXPECT_STREQ(text, "-1234");
  EXPECT_EQ(text[6], '#');
  EXPECT_EQ(dat_fixed_text(2.0, text, 1), 0u);
  EXPECT_STREQ(text, "");
}

}  // namespace
