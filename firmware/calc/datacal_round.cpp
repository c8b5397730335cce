// Rounding a double to decimal text, exactly, on its six-decimal printed form.
#include "datacal.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// The value of a rounded text: its digits D with n decimals are D / 10^n, one correctly rounded
// division while D fits a double's mantissa, and beyond that the sum of the integer part and
// the decimals. From 2^52 on a double is an integer, which the text holds as it is.
double text_value(const char* text, double value) {
  constexpr double kIntegers = 4503599627370496.0;  // 2^52
  constexpr uint64_t kExact = uint64_t(1) << 53;
  if (!(std::fabs(value) < kIntegers)) return value;
  const bool negative = *text == '-';
  if (negative) ++text;
  uint64_t integer = 0;
  for (; *text >= '0' && *text <= '9'; ++text) integer = integer * 10 + uint64_t(*text - '0');
  uint32_t decimals = 0, scale = 1;
  if (*text == '.') {
    for (++text; *text >= '0' && *text <= '9' && scale < 1000000; ++text) {
      decimals = decimals * 10 + uint32_t(*text - '0');
      scale *= 10;
    }
  }
  const double magnitude = integer < (kExact - decimals) / scale
                               ? double(integer * scale + decimals) / scale
                               : double(integer) + double(decimals) / scale;
  return negative ? -magnitude : magnitude;
}

}  // namespace

double f4s5r(double value, std::uint8_t decimals, DecimalField text) {
  constexpr std::uint8_t width = 63;
  const int n = std::min<int>(decimals, 6);
  char sum[width + 1];
  dat_fixed_text(value, sum, sizeof sum);

  // Half a unit of the last decimal kept, with the value's sign: "-0.005" for n = 2.
  char half[11] = {};
  int k = 0;
  if (sum[0] == '-') half[k++] = '-';
  half[k++] = '0';
  half[k++] = '.';
  for (int i = 0; i < n; ++i) half[k++] = '0';
  half[k] = '5';
  stradd(half, sum, width);

  // Without a point the blanks of the field stay; with one, n characters follow it.
  if (const char* dot = static_cast<const char*>(std::memchr(sum, '.', width))) {
    sum[std::min<std::ptrdiff_t>(dot - sum + 1 + n, width)] = '\0';
  }
  const std::size_t len = std::min(std::strlen(sum), text.size - 1);
  std::memcpy(text.text, sum, len);
  text.text[len] = '\0';
  return text_value(sum, value);
}
