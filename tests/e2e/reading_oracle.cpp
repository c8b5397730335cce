/*
 * Recomputes a meter reading's consumption from the operand texts, so that a test can hold the
 * terminal's answer against an exact one.
 */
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
                                            const std::string& digits, const std::string& multiplier) {
  Decimal used = subtract(operand(end), operand(start));
  if (used.negative) {
    static const int64_t ranges[] = {1000, 10000, 100000, 1000000};
    const char d = digits.empty() ? ' ' : digits[0];
    // With start 9990, end 5 and digits "4", used is -9985; ranges[1] = 10000 brings it to 15.
    used = add(Decimal{false, d >= '3' && d <= '6' ? ranges[d - '3'] : 0, 0}, used);
  }
  const Decimal consumption = multiply(operand(multiplier), used);
  if (!fits(consumption, 8)) return std::nullopt;
  return consumption;
}

}  // namespace e2e
