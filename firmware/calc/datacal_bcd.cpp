// Arithmetic on packed BCD and its conversions to and from binary integers.
#include "datacal.h"

#include <cstring>

namespace {

// A byte's worth, 0 to 99 for valid BCD (up to 165 for stray nibbles, never trusted
// to stay in range: every loop below is bounded by counts, not by values).
unsigned bcd_value(std::uint8_t b) { return 10u * (b >> 4) + (b & 0x0Fu); }

// Adds x * q into the bytes of p ending at index last, carrying towards the front;
// digits that would land in front of p are dropped.
void add_product(std::uint8_t* p, int last, unsigned x, const std::uint8_t* q,
                 std::uint16_t qn) {
  unsigned carry = 0;
  int k = last;
  for (int j = qn - 1; k >= 0 && (j >= 0 || carry != 0); --j, --k) {
    const unsigned sum = bcd_value(p[k]) + (j >= 0 ? x * bcd_value(q[j]) : 0) + carry;
    p[k] = dat_bytetobcd(static_cast<std::uint8_t>(sum % 100));
    carry = sum / 100;
  }
}

// True when the window (with the byte in front of it, if any) is below the divisor.
bool window_below(const std::uint8_t* front, const std::uint8_t* window,
                  const std::uint8_t* divisor, std::uint16_t len) {
  if (front != nullptr && *front != 0) return false;
  return std::memcmp(window, divisor, len) < 0;
}

}  // namespace

std::uint8_t dat_bytetobcd(std::uint8_t b) {
  return static_cast<std::uint8_t>(b % 10 + 16 * (b / 10));
}

std::uint8_t dat_bcdadd(std::uint8_t* p, const std::uint8_t* q, std::uint16_t n) {
  unsigned carry = 0;
  for (std::uint16_t i = n; i-- > 0;) {
    unsigned sum = bcd_value(p[i]) + bcd_value(q[i]) + carry;
    carry = sum >= 100;
    if (carry) sum -= 100;
    p[i] = dat_bytetobcd(static_cast<std::uint8_t>(sum));
  }
  return static_cast<std::uint8_t>(carry);
}

std::uint8_t dat_bcdsub(std::uint8_t* p, const std::uint8_t* q, std::uint16_t n) {
  unsigned borrow = 0;
  for (std::uint16_t i = n; i-- > 0;) {
    int diff = static_cast<int>(bcd_value(p[i])) - static_cast<int>(bcd_value(q[i])) -
               static_cast<int>(borrow);
    borrow = diff < 0;
    if (borrow) diff += 100;
    p[i] = dat_bytetobcd(static_cast<std::uint8_t>(diff));
  }
  return static_cast<std::uint8_t>(borrow);
}

// Long multiplication in place, from the front: the product of byte i lands on bytes
// i and before, which have already been used, so no copy of p is needed.
void dat_bcd_mul(std::uint8_t* p, std::uint16_t pn, const std::uint8_t* q, std::uint16_t qn) {
  for (int i = 0; i < pn; ++i) {
    const unsigned x = bcd_value(p[i]);
    p[i] = 0;
    if (x != 0) add_product(p, i, x, q, qn);
  }
}

// Long division in base 100, in place. The remainder walks along p; each quotient byte
// is kept back one step and then stored in the byte the walk has just cleared.
void dat_bcd_div(std::uint8_t* p, std::uint16_t pn, std::uint8_t* q, std::uint16_t qn) {
  std::uint16_t lead = 0;
  while (lead < qn && q[lead] == 0) ++lead;
  if (lead == qn) {
    std::memset(p, 0x99, pn);
    std::memset(q, 0x99, qn);
    return;
  }
  const std::uint8_t* divisor = q + lead;
  const std::uint16_t len = qn - lead;
  if (pn < len) {  // shorter than the divisor: quotient 0, remainder p
    std::memset(q, 0, qn - pn);
    std::memcpy(q + (qn - pn), p, pn);
    std::memset(p, 0, pn);
    return;
  }

  std::uint8_t pending = 0;
  for (int i = len - 1; i < pn; ++i) {
    std::uint8_t* window = p + (i - len + 1);
    std::uint8_t* front = i >= len ? window - 1 : nullptr;
    std::uint8_t count = 0;
    for (; count < 99 && !window_below(front, window, divisor, len); ++count) {
      if (dat_bcdsub(window, divisor, len) != 0 && front != nullptr) {
        *front = dat_bytetobcd(static_cast<std::uint8_t>(bcd_value(*front) - 1));
      }
    }
    if (front != nullptr) *front = pending;
    pending = dat_bytetobcd(count);
  }
  // The remainder ends p; the quotient bytes sit in front of it, less the last one.
  std::memcpy(q + lead, p + (pn - len), len);
  std::memmove(p + (len - 1), p, pn - len);
  std::memset(p, 0, len - 1);
  p[pn - 1] = pending;
}

std::uint32_t dat_bcdtolong(const std::uint8_t* in, std::uint8_t n) {
  std::uint32_t value = 0;
  for (std::uint8_t i = 0; i < n; ++i) value = value * 100 + bcd_value(in[i]);
  return value;
}

std::uint8_t dat_longtobcd(std::uint8_t* out, std::uint32_t v, std::uint8_t n) {
  for (std::uint8_t i = n; i-- > 0;) {
    out[i] = dat_bytetobcd(static_cast<std::uint8_t>(v % 100));
    v /= 100;
  }
  return static_cast<std::uint8_t>(v);
}
