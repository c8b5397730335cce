// Arithmetic on fixed-length strings of ASCII digits.
#include "datacal.h"

#include <cstring>

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Walks p from its last digit with q's run aligned to p's right end: sum or difference.
std::uint8_t asc_walk(char* p, const char* q, std::uint16_t n, bool subtract) {
  dat_asc_pack_right(p, n);
  const std::uint16_t qlen = dat_asclen(q, n);
  std::uint8_t carry = 0;
  for (std::uint16_t back = 0; back < n; ++back) {
    if (back >= qlen && carry == 0) break;  // the rest of p stays as it is
    char& digit = p[n - 1 - back];
    const int other = (back < qlen ? q[qlen - 1 - back] - '0' : 0) + carry;
    int value = digit - '0' + (subtract ? -other : other);
    carry = value < 0 || value > 9;
    if (value < 0) value += 10;
    if (value > 9) value -= 10;
    digit = static_cast<char>('0' + value);
  }
  return carry;
}

}  // namespace

std::uint16_t dat_asclen(const char* p, std::uint16_t n) {
  std::uint16_t len = 0;
  while (len < n && is_digit(p[len])) ++len;
  return len;
}

void dat_asc_pack_right(char* p, std::uint16_t n) {
  const std::uint16_t len = dat_asclen(p, n);
  std::memmove(p + (n - len), p, len);
  std::memset(p, '0', n - len);
}

std::uint8_t dat_ascadd(char* p, const char* q, std::uint16_t n) {
  return asc_walk(p, q, n, false);
}

std::uint8_t dat_ascsub(char* p, const char* q, std::uint16_t n) {
  return asc_walk(p, q, n, true);
}
