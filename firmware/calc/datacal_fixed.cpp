// A double as six-decimal fixed-point text, computed exactly on a digit string: a double is an
// integer times a power of two, so its decimal expansion ends, and the six decimals are rounded
// from it to nearest, ties to even, digit for digit as the standard formatted output prints.
#include <bit>
#include <cstdint>
#include "datacal.h"

namespace {

constexpr int kDecimals = 6;
// The largest double has 309 integer digits; a value of at least 4e-7 (below it the text is
// zero) has at most 74 binary fraction digits, so at most 16 + 52 decimal digits in all.
constexpr int kDigits = 320;

// Digits most significant first in d[lo, kDigits), growing towards the front.
struct Digits {
  char d[kDigits];
  int lo = kDigits;

  void load(uint64_t n) {
    do {
      d[--lo] = char('0' + n % 10);
      n /= 10;
    } while (n != 0);
  }
  // Multiplies digits [lo, end) by a factor below 10 and adds carry at the last of them.
  void scale(int end, unsigned factor, unsigned carry = 0) {
    for (int i = end; i-- > lo;) {
      const unsigned v = unsigned(d[i] - '0') * factor + carry;
      d[i] = char('0' + v % 10);
      carry = v / 10;
    }
    if (carry != 0) d[--lo] = char('0' + carry);
  }
  // mantissa * 2^power; returns the number of fraction digits at the end.
  int set(uint64_t mantissa, int power) {
    load(mantissa);
    for (; power >= 3; power -= 3) scale(kDigits, 8);
    if (power > 0) scale(kDigits, 1u << power);
    for (int i = power; i < 0; ++i) scale(kDigits, 5);  // m / 2^k = m * 5^k / 10^k
    return power < 0 ? -power : 0;
  }
};

struct Output {
  char* out;
  size_t size, n = 0;
  void put(char c) {
    if (n + 1 < size) out[n++] = c;
  }
};

void put_digits(Output& o, double magnitude, uint64_t mantissa, int power) {
  Digits x;
  int decimals = magnitude < 4e-7 ? x.set(0, 0) : x.set(mantissa, power);
  // Leading zeros up to one integer digit, so that every position from there on holds a digit.
  while (x.lo > kDigits - decimals - 1) x.d[--x.lo] = '0';
  int end = kDigits;
  if (decimals > kDecimals) {
    end -= decimals - kDecimals;
    bool rest = false;
    for (int i = end + 1; i < kDigits; ++i) rest = rest || x.d[i] != '0';
    const bool odd = (x.d[end - 1] - '0') % 2 == 1;
    const bool up = x.d[end] > '5' || (x.d[end] == '5' && (rest || odd));
    x.scale(end, 1, up ? 1 : 0);
    decimals = kDecimals;
  }
  const int point = end - decimals;
  int i = x.lo;
  while (i < point - 1 && x.d[i] == '0') ++i;
  for (; i < point; ++i) o.put(x.d[i]);
  o.put('.');
  for (int k = 0; k < kDecimals; ++k) o.put(point + k < end ? x.d[point + k] : '0');
}

}  // namespace

size_t dat_fixed_text(double value, char* out, size_t size) {
  const uint64_t bits = std::bit_cast<uint64_t>(value);
  const bool negative = bits >> 63;
  const int exponent = int(bits >> 52 & 0x7FF);
  const uint64_t fraction = bits & ((uint64_t(1) << 52) - 1);
  Output o{out, size};
  if (negative) o.put('-');
  if (exponent == 0x7FF) {
    for (const char* s = fraction ? "nan" : "inf"; *s; ++s) o.put(*s);
  } else {
    const uint64_t mantissa = exponent ? fraction | uint64_t(1) << 52 : fraction;
    put_digits(o, negative ? -value : value, mantissa, (exponent ? exponent : 1) - 1075);
  }
  out[o.n] = '\0';
  return o.n;
}
