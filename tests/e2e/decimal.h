// Exact decimal numbers for the reading oracle, in integer arithmetic, written apart from the
// firmware's digit-string code so that the two can check each other.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace e2e {

struct Decimal {
  bool negative = false;
  int64_t magnitude = 0;  // the value is magnitude / 10^scale
  int scale = 0;
};

// A decimal number written out: an optional sign, digits with at most one point, at least one
// digit, nothing else. Blanks around it are allowed; a blank text is no number.
std::optional<Decimal> parse_decimal(const std::string& text);

Decimal add(Decimal a, Decimal b);
Decimal subtract(Decimal a, Decimal b);
Decimal multiply(Decimal a, Decimal b);
bool same_value(Decimal a, Decimal b);
std::string to_text(Decimal d);
// Digits after the point that are not trailing zeros.
int fraction_digits(Decimal d);

// The value laid out in a field of 8 characters as the reading checks keep their results: exact
// when it fits, otherwise rounded half away from zero to the decimals that fit (the sign of a
// value rounded to zero stays). Nothing when even the integer part does not fit.
std::optional<Decimal> in_field8(Decimal d);

}  // namespace e2e
