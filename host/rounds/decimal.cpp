#include "decimal.h"
#include <cstring>
#include <stdexcept>
#include "calc/datacal.h"

namespace rounds::decimal {

namespace {

constexpr uint8_t kWidth = 40;  // room for any sum or quotient of readings

using Field = char[kWidth + 1];

std::string trimmed(const char* text) {
  std::string s = text;
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

void put(Field& field, const std::string& text) {
  std::memset(field, 0, sizeof field);
  std::memcpy(field, text.data(), std::min(text.size(), size_t(kWidth)));
}

// b := a op b, as the terminal computes it.
template <typename Op>
std::string apply(Op op, const std::string& a, const std::string& b, uint8_t width = kWidth) {
  Field field;
  put(field, b);
  op(DecimalText(a.c_str()), DecimalField(field), width);
  return trimmed(field);
}

}  // namespace

bool is_number(const std::string& text) {
  size_t i = text.starts_with("-") ? 1 : 0, digits = 0, points = 0;
  for (; i < text.size(); ++i) {
    if (text[i] == '.') ++points;
    else if (text[i] >= '0' && text[i] <= '9') ++digits;
    else return false;
  }
  return digits > 0 && points <= 1;
}

int compare(const std::string& a, const std::string& b) {
  const std::string d = apply(strsub, a, b);  // a - b
  if (d.starts_with("-")) return -1;
  return d.find_first_of("123456789") == std::string::npos ? 0 : 1;
}

std::string mean(const std::vector<std::string>& values, int decimals) {
  if (values.empty()) throw std::logic_error("the mean of no values");
  std::string sum = "0";
  for (const std::string& v : values) sum = apply(stradd, v, sum);
  const std::string quotient = apply(strdiv, sum, std::to_string(values.size()));
  // Laid out again in just the characters up to the last decimal kept: the terminal's layout
  // rounds half away from zero.
  const size_t point = quotient.find('.');
  if (point == std::string::npos) return quotient;
  const size_t width = decimals > 0 ? point + 1 + size_t(decimals) : point;
  return apply(stradd, "0", quotient, uint8_t(std::min(width, quotient.size())));
}

std::string twice(const std::string& value) { return apply(strmul, "2", value); }
std::string half(const std::string& value) { return apply(strmul, "0.5", value); }

}  // namespace rounds::decimal
