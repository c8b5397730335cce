/*
 * Does exact decimal arithmetic on a sign, an integer magnitude and a power-of-ten scale, with no
 * floating point. Texts are parsed into that form; sums and comparisons first bring both operands
 * to the larger scale, and results drop their trailing zeros again. All values are int64_t, and
 * only parsing limits the digits, so callers must keep scaled operands and products within that
 * range.
 */
#include "decimal.h"
#include <algorithm>

namespace e2e {

namespace {

int64_t power10(int n) {
  int64_t p = 1;
  while (n-- > 0) p *= 10;
  return p;
}

// Zero counts as no digits, so leading zeros do not use up the parser's limit and fits() has to
// allow for the lone "0" itself.
int digit_count(int64_t n) {
  int count = 0;
  for (; n > 0; n /= 10) ++count;
  return count;
}

// 1.50 (150, scale 2) becomes 15, scale 1. Zero ends at scale 0, which also stops the loop.
Decimal normal(Decimal d) {
  while (d.scale > 0 && d.magnitude % 10 == 0) {
    d.magnitude /= 10;
    --d.scale;
  }
  return d;
}

// a and b at the same scale, as signed values.
std::pair<int64_t, int64_t> aligned(Decimal a, Decimal b, int& scale) {
  scale = std::max(a.scale, b.scale);
  // 1.5 and 0.25 become 150 and 25 at scale 2.
  int64_t x = a.magnitude * power10(scale - a.scale), y = b.magnitude * power10(scale - b.scale);
  return {a.negative ? -x : x, b.negative ? -y : y};
}

Decimal from_signed(int64_t v, int scale) { return normal({v < 0, v < 0 ? -v : v, scale}); }

}  // namespace

std::optional<Decimal> parse_decimal(const std::string& text) {
  size_t from = text.find_first_not_of(' ');
  if (from == std::string::npos) return std::nullopt;
  std::string t = text.substr(from, text.find_last_not_of(' ') + 1 - from);
  Decimal d;
  size_t i = 0;
  if (t[0] == '-' || t[0] == '+') {
    d.negative = t[0] == '-';
    ++i;
  }
  bool point = false, digits = false;
  for (; i < t.size(); ++i) {
    if (t[i] == '.' && !point) {
      point = true;
    } else if (t[i] >= '0' && t[i] <= '9') {
      if (digit_count(d.magnitude) >= 17) return std::nullopt;  // beyond what the tables hold
      d.magnitude = d.magnitude * 10 + (t[i] - '0');
      // Adds 1 for each digit once the point has been seen.
      d.scale += point;
      digits = true;
    } else {
      return std::nullopt;
    }
  }
  if (!digits) return std::nullopt;
  return normal(d);
}

Decimal add(Decimal a, Decimal b) {
  int scale;
  auto [x, y] = aligned(a, b, scale);
  return from_signed(x + y, scale);
}

Decimal subtract(Decimal a, Decimal b) {
  b.negative = !b.negative;
  return add(a, b);
}

Decimal multiply(Decimal a, Decimal b) {
  Decimal p{a.negative != b.negative, a.magnitude * b.magnitude, a.scale + b.scale};
  if (p.magnitude == 0) p.negative = false;
  return normal(p);
}

bool same_value(Decimal a, Decimal b) {
  int scale;
  auto [x, y] = aligned(a, b, scale);
  return x == y;
}

std::string to_text(Decimal d) {
  std::string digits = std::to_string(d.magnitude);
  if (d.scale > 0) {
    // Pads so that a digit stands before the point: 5 at scale 2 becomes "005", then "0.05".
    if (int(digits.size()) <= d.scale) digits.insert(0, size_t(d.scale + 1 - digits.size()), '0');
    digits.insert(digits.size() - size_t(d.scale), ".");
  }
  return (d.negative ? "-" : "") + digits;
}

int fraction_digits(Decimal d) { return normal(d).scale; }

bool fits(Decimal d, int width) {
  d = normal(d);
  const int integer = digit_count(d.magnitude / power10(d.scale));
  // -0.5 needs 4: the minus, the lone 0, the point and one decimal.
  return (d.negative ? 1 : 0) + std::max(integer, 1) + (d.scale > 0 ? 1 + d.scale : 0) <= width;
}

}  // namespace e2e
