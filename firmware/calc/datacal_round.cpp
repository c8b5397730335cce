// Rounding a double to decimal text, exactly, on its six-decimal printed form.
#include "datacal.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

double f4s5r(double value, std::uint8_t decimals, DecimalField text) {
  constexpr std::uint8_t width = 63;
  const int n = std::min<int>(decimals, 6);
  char sum[width + 1];
  std::snprintf(sum, sizeof sum, "%f", value);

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
  return std::strtod(sum, nullptr);
}
