// Random operands against exact rational arithmetic on 128-bit integers: the fields
// must hold the exact value, or the value rounded half away from zero to what fits.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "calc_support.h"

namespace {

using int128 = __int128;
using calc_test::padded;
using calc_test::run;

// This and scale must change together, with scale equal to 10 to this power, and random_operand
// must not produce more decimals.
constexpr int scale_digits = 4;  // operands have at most 4 decimals
constexpr int128 scale = 10000;

// Gives 1 for zero or negative n. An int128 holds powers up to 10^38.
int128 pow10(int n) {
  int128 v = 1;
  while (n-- > 0) v *= 10;
  return v;
}

std::string to_string(int128 v) {  // v >= 0
  std::string s;
  // The loop runs at least once so that 0 gives "0" and not an empty text.
  do {
    s.insert(s.begin(), static_cast<char>('0' + static_cast<int>(v % 10)));
    v /= 10;
  } while (v != 0);
  return s;
}

// An empty text gives 0, which expected_field relies on when no decimal fits.
int128 parse_digits(const std::string& digits) {
  int128 v = 0;
  for (const char c : digits) v = v * 10 + (c - '0');
  return v;
}

bool negative_text(const std::string& s) { return !s.empty() && s[0] == '-'; }

// The value of an operand as the operations read it, times 10^4.
int128 scaled_value(const std::string& text, std::uint8_t width) {
  const std::string s = text.substr(0, std::max<std::size_t>(width, 13));
  std::size_t i = 0;
  const bool negative = negative_text(s);
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) i = 1;
  int128 value = 0;
  // -1 means no point has been seen yet, so a second point ends the number.
  int decimals = -1;
  for (; i < s.size(); ++i) {
    if (s[i] >= '0' && s[i] <= '9') {
      value = value * 10 + (s[i] - '0');
      if (decimals >= 0) ++decimals;
    } else if (s[i] == '.' && decimals < 0) {
      decimals = 0;
    } else {
      break;
    }
  }
  // Brings each operand to the same scale: "12.5" is 125 with one decimal, times 10^3 gives
  // 125000.
  value *= pow10(scale_digits - std::max(decimals, 0));
  return negative ? -value : value;
}

// The field the value num / den (den > 0) should give at the given width.
std::string expected_field(int128 num, int128 den, std::uint8_t width, int& result) {
  const bool negative = num < 0;
  const int128 magnitude = negative ? -num : num;
  const int128 whole = magnitude / den;
  std::string fraction;  // up to 64 decimals; longer counts as endless
  // Long division, one decimal per turn. It stops after 65 decimals, which is longer than the
  // widths tested here, so an endless fraction can never pass as exact.
  for (int128 rest = magnitude % den; rest != 0 && fraction.size() <= 64; rest %= den) {
    rest *= 10;
    fraction += static_cast<char>('0' + static_cast<int>(rest / den));
  }
  const std::string integer = whole == 0 ? "" : to_string(whole);
  const std::string sign = negative ? "-" : "";
  const int int_width = std::max<int>(static_cast<int>(integer.size()), 1);
  const auto length = sign.size() + int_width + (fraction.empty() ? 0 : 1 + fraction.size());

  std::string text;
  if (length <= width) {
    result = 0;
    text = sign + (integer.empty() ? "0" : integer) + (fraction.empty() ? "" : "." + fraction);
  } else if (!fraction.empty()) {
    result = 1;
    // The places left after sign, integer part and point: -1 / 7 at width 8 leaves 8 - 1 - 1 - 1 =
    // 5.
    const int decimals = width - static_cast<int>(sign.size()) - int_width - 1;
    if (decimals >= 0) {  // rounded to the decimals that fit
      const std::string digits_after = fraction + std::string(decimals + 1, '0');
      // The kept digits are rounded as one integer so that a carry crosses the point: 12.96 at
      // width 4 gives 129, the next digit 6 makes it 130, and the text is "13.0".
      const int128 kept = whole * pow10(decimals) + parse_digits(digits_after.substr(0, decimals));
      std::string digits = to_string(kept + (digits_after[decimals] >= '5'));
      // Puts back zeros lost in the integer: 0.005 with two decimals rounds to 1, which must
      // become "001" to be split into "0.01".
      if (digits.size() < std::size_t(decimals) + 1) digits.insert(0, decimals + 1 - digits.size(), '0');
      const std::size_t int_end = digits.size() - decimals;
      text = sign + digits.substr(0, int_end) + "." + digits.substr(int_end);
    } else {  // the point does not fit: rounded at the first decimal
      // The rounding is done at the first decimal even when the integer part is itself too long,
      // and the rest is cut: 123456784.5 at width 8 becomes 123456785 and then "12345678", not
      // "12345679".
      text = sign + to_string(whole + (fraction[0] >= '5'));
    }
  } else {  // an integer too long: rounded at the first digit that does not fit
    result = 1;
    const int kept = std::max<int>(0, width - static_cast<int>(sign.size()));
    const int dropped = static_cast<int>(integer.size()) - kept;
    // 123456785 at width 8 drops one digit, and that 5 raises 12345678 to 12345679. For zero at
    // width 0 integer is empty, and integer[0] is then the string's terminating null character,
    // which rounds nothing.
    const int128 rounded = whole / pow10(dropped) + (integer[kept] >= '5');
    text = sign + (kept > 0 ? to_string(rounded) : "");
  }
  // A carry can make the text one character too long, and at width 0 a lone minus may be left;
  // both are cut here.
  return padded(text.substr(0, width), width);
}

std::string random_operand(std::mt19937_64& rng) {
  auto pick = [&](int n) { return static_cast<int>(rng() % n); };
  // Of the eight choices two are a minus, one a plus and five a blank, which stands for no sign.
  std::string s = std::string("--+     ").substr(pick(8), 1);
  if (s == " ") s.clear();
  // Up to 12 integer digits and 4 decimals make a text of up to 18 characters, long enough to pass
  // the reading limit of 13. With no digits at all the operand may be empty, a lone sign or a lone
  // point.
  const int int_digits = pick(13);
  for (int i = 0; i < int_digits; ++i) s += static_cast<char>('0' + pick(10));
  const int decimals = pick(5);
  if (decimals > 0 || pick(10) == 0) s += '.';
  for (int i = 0; i < decimals; ++i) s += static_cast<char>('0' + pick(10));
  return s;
}

struct Op {
  const char* name;
  calc_test::Operation op;
};

TEST(Property, FieldsAgreeWithExactArithmetic) {
  // The fixed seed, with plain remainders in place of library distributions, gives the same
  // operands on every run.
  std::mt19937_64 rng(20240501);
  const Op ops[] = {{"add", stradd}, {"sub", strsub}, {"mul", strmul}, {"div", strdiv}};
  int failures = 0;
  for (int iteration = 0; iteration < 40000 && failures < 20; ++iteration) {
    const Op& op = ops[iteration % 4];
    const std::string a = random_operand(rng), b = random_operand(rng);
    const auto width = static_cast<std::uint8_t>(rng() % 3 == 0 ? 8 : rng() % 26);
    const int128 x = scaled_value(a, width), y = scaled_value(b, width);

    // Sums keep the common scale of 10^4 and products carry it twice. In a quotient the scales
    // cancel, and the divisor's sign moves to num because expected_field needs den > 0: 10 / -4
    // becomes -100000 / 40000.
    int128 num = 0, den = scale;
    if (op.op == stradd) num = x + y;
    if (op.op == strsub) num = x - y;
    if (op.op == strmul) num = x * y, den = scale * scale;
    if (op.op == strdiv) num = y < 0 ? -x : x, den = y < 0 ? -y : y;

    int result = 1;
    std::string expected;
    if (den == 0) {  // zero divisor
      // The signs come from the texts, since "-0" has lost its minus in the scaled value. At width
      // 0 the minus must be left out, or the unsigned subtraction below would wrap.
      expected = negative_text(a) != negative_text(b) && width > 0 ? "-" : "";
      expected += std::string(width - expected.size(), '0');
    } else {
      expected = expected_field(num, den, width, result);
    }
    const auto r = run(op.op, a, b, width);
    const bool ok = r.field == expected && r.result == result && r.terminated && r.rest_intact;
    EXPECT_TRUE(ok) << op.name << "('" << a << "', '" << b << "', " << int(width) << ") gave '"
                    << r.field << "' " << r.result << ", expected '" << expected << "' " << result;
    failures += !ok;
  }
}

}  // namespace
