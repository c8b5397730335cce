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

// Whether the value written out (a minus, the integer digits or a lone "0", the point and the
// decimals but for trailing zeros) takes at most width characters: a value that does not would be
// rounded half away from zero, or cut, to fit.
bool fits(Decimal d, int width);

}  // namespace e2e
