#include "reading_oracle.h"

namespace e2e {

Decimal operand(const std::string& text) {
  size_t i = text[0] == '-' || text[0] == '+' ? 1 : 0;
  bool point = false;
  for (; i < text.size(); ++i) {
    if (text[i] == '.' && !point) point = true;
    else if (text[i] < '0' || text[i] > '9') break;
  }
  return parse_decimal(text.substr(0, i)).value_or(Decimal{});
}

std::optional<Decimal> expected_consumption(const std::string& end, const std::string& start,
                                            const std::string& digits, const std::string& multiplier,
                                            bool* rounded) {
  bool any_rounded = false;
  auto kept = [&](Decimal exact) {
    std::optional<Decimal> k = in_field8(exact);
    any_rounded |= !k || !same_value(*k, exact);
    return k;
  };
  std::optional<Decimal> used = kept(subtract(operand(end), operand(start)));
  if (rounded) *rounded = true;
  if (!used) return std::nullopt;
  if (used->negative) {
    static const int64_t ranges[] = {1000, 10000, 100000, 1000000};
    const char d = digits.empty() ? ' ' : digits[0];
    const int64_t range = d >= '3' && d <= '6' ? ranges[d - '3'] : 0;
    used = kept(add(Decimal{false, range, 0}, *used));
    if (!used) return std::nullopt;
  }
  used = kept(multiply(operand(multiplier), *used));
  if (rounded) *rounded = any_rounded;
  return used;
}

}  // namespace e2e
