// The four operations on decimal fields: operands are spread into work areas of
// ASCII digits, computed exactly and laid out again.
#include "datacal.h"

#include <algorithm>
#include <cstring>

namespace {

struct Operand {
  const char* text;
  std::uint8_t sign;
  std::uint16_t start, point, end;

  std::uint16_t int_digits() const { return static_cast<std::uint16_t>(point - start); }
  std::uint16_t frac_digits() const {
    return static_cast<std::uint16_t>(end > point ? end - point - 1 : 0);
  }
  std::uint16_t digits() const { return static_cast<std::uint16_t>(int_digits() + frac_digits()); }
};

Operand read_operand(DecimalText text, std::uint8_t width) {
  Operand o{text.text, 1, 0, 0, 0};
  get_strnum(text, width, o.sign, o.start, o.point, o.end);
  return o;
}

Operand read_operand(DecimalField field, std::uint8_t width) {
  return read_operand(DecimalText(field.text, field.size), width);
}

// All digits without the point.
void copy_digits(char* out, const Operand& o) {
  std::memcpy(out, o.text + o.start, o.int_digits());
  std::memcpy(out + o.int_digits(), o.text + o.point + 1, o.frac_digits());
}

// The operand with its point at dat_work_point.
void place_at_point(DecimalWork& area, const Operand& o) {
  std::memset(area, '0', sizeof area);
  std::memcpy(area + dat_work_point - o.int_digits(), o.text + o.start, o.int_digits());
  std::memcpy(area + dat_work_point, o.text + o.point + 1, o.frac_digits());
}

bool all_zero(const char* digits, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    if (digits[i] != '0') return false;
  }
  return true;
}

// Sign flag of a result: zero is always positive.
std::uint8_t result_sign(bool negative, const DecimalWork& digits) {
  return negative && !all_zero(digits, sizeof digits) ? 0 : 1;
}

// b := a + b, or a - b: equal signs (after subtraction flips b's) add the magnitudes,
// otherwise the smaller is taken from the larger.
std::uint8_t add_signed(DecimalText a, DecimalField b, std::uint8_t width, bool subtract) {
  const Operand x = read_operand(a, width);
  const Operand y = read_operand(b, width);
  DecimalWork first, second;
  place_at_point(first, x);
  place_at_point(second, y);

  // Only the digits the operands occupy, and one in front for the carry, can change.
  const int lo = dat_work_point - std::max(x.int_digits(), y.int_digits()) - 1;
  const auto n = static_cast<std::uint16_t>(
      dat_work_point + std::max(x.frac_digits(), y.frac_digits()) - lo);

  const DecimalWork* result = &first;
  bool negative = x.sign == 0;
  if ((x.sign == y.sign) != subtract) {
    dat_ascadd(first + lo, second + lo, n);
  } else if (std::memcmp(first, second, dat_work_digits) >= 0) {
    dat_ascsub(first + lo, second + lo, n);
  } else {
    dat_ascsub(second + lo, first + lo, n);
    result = &second;
    negative = !negative;
  }
  return out_strnum(b, width, result_sign(negative, *result), *result, dat_work_point);
}

// A zero divisor: a minus when the signs differ, then "0" over the whole width.
std::uint8_t zero_divisor_field(DecimalField b, std::uint8_t width, bool negative) {
  const std::uint8_t w = b.fit(width);
  std::memset(b.text, '0', w);
  if (negative && w > 0) b.text[0] = '-';
  b.text[w] = '\0';
  return 1;
}

}  // namespace

std::uint8_t stradd(DecimalText a, DecimalField b, std::uint8_t width) {
  return add_signed(a, b, width, false);
}

std::uint8_t strsub(DecimalText a, DecimalField b, std::uint8_t width) {
  return add_signed(a, b, width, true);
}

std::uint8_t strmul(DecimalText a, DecimalField b, std::uint8_t width) {
  const Operand x = read_operand(a, width);
  const Operand y = read_operand(b, width);
  DecimalWork product;
  char multiplier[dat_work_point];  // an operand has fewer digits than this
  std::memset(product, '0', sizeof product);
  copy_digits(product + (dat_work_digits - x.digits()), x);
  copy_digits(multiplier, y);
  // The product has at most as many digits as both operands together.
  const auto n = static_cast<std::uint16_t>(x.digits() + y.digits());
  dat_asc_mul(product + (dat_work_digits - n), n, multiplier, y.digits());

  const auto point = static_cast<std::uint16_t>(dat_work_digits - x.frac_digits() - y.frac_digits());
  return out_strnum(b, width, result_sign(x.sign != y.sign, product), product, point);
}

std::uint8_t strdiv(DecimalText a, DecimalField b, std::uint8_t width) {
  const Operand x = read_operand(a, width);
  const Operand y = read_operand(b, width);
  if (all_zero(y.text + y.start, y.int_digits()) &&
      all_zero(y.text + y.point + 1, y.frac_digits())) {
    return zero_divisor_field(b, width, x.sign != y.sign);
  }
  DecimalWork quotient;  // the dividend times 10^256
  char divisor[dat_work_point];
  place_at_point(quotient, x);
  copy_digits(divisor, y);
  dat_asc_div(quotient, dat_work_digits, divisor, y.digits());

  const auto point = static_cast<std::uint16_t>(dat_work_point + y.frac_digits());
  return out_strnum(b, width, result_sign(x.sign != y.sign, quotient), quotient, point);
}
