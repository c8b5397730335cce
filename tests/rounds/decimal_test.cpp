// The back office's decimal helpers on the terminal's decimal code.
#include <gtest/gtest.h>
#include "decimal.h"

namespace {

using namespace rounds::decimal;

// Ties separate this rounding from others: 100.5 gives 101 where rounding to even gives 100, and
// -3.5 gives -4 where rounding up gives -3.
TEST(Decimal, MeansRoundHalfAwayFromZeroToTheFieldsDecimals) {
  struct Case {
    std::vector<std::string> values;
    int decimals;
    std::string mean;
  } const cases[] = {
      {{"143"}, 0, "143"},        {{"1", "2"}, 0, "2"},          {{"1", "2", "2"}, 2, "1.67"},
      {{"100", "101"}, 0, "101"}, {{"0.5", "0.5", "0.4"}, 1, "0.5"}, {{"-3", "-4"}, 0, "-4"},
      {{"9999999", "9999999", "9999998"}, 2, "9999998.67"},
  };
  for (const Case& c : cases) EXPECT_EQ(mean(c.values, c.decimals), c.mean) << c.mean;
}

// A point may lead or trail, but at least one digit is required. Comparison goes by value, so 174
// equals 174.00, and 79 is below 79.25, the half of 158.5.
TEST(Decimal, NumbersAndComparisons) {
  for (const char* yes : {"12", "310.", ".41", "-3", "0"}) EXPECT_TRUE(is_number(yes)) << yes;
  for (const char* no : {"", ".", "1.2.3", "-", "12a", " 1"}) EXPECT_FALSE(is_number(no)) << no;
  EXPECT_EQ(compare("174", "174.00"), 0);
  EXPECT_EQ(compare("317", twice("158.5")), 0);
  EXPECT_EQ(compare("79", half("158.5")), -1);
  EXPECT_EQ(compare("9966", "133"), 1);
}

}  // namespace
