// Reading a decimal operand and laying out a decimal field.
#include "datacal.h"

#include <algorithm>

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Writes the characters of a field while they fit in its width.
class FieldWriter {
 public:
  FieldWriter(char* text, int width) : text_(text), width_(width) {}

  void put(char c) {
    if (pos_ < width_) text_[pos_] = c;
    ++pos_;
  }
  // Blanks up to the width and the terminator at it.
  void finish() {
    for (; pos_ < width_; ++pos_) text_[pos_] = ' ';
    text_[width_] = '\0';
  }

 private:
  char* text_;
  int width_;
  int pos_ = 0;
};

// The digits once 5 has been added at index round_at: the run of "9" before it turns
// into "0" and the digit in front of the run (index -1 when it reaches the front of the
// work area) gains one.
class RoundedDigits {
 public:
  RoundedDigits(const DecimalWork& digits, int round_at) : digits_(digits) {
    if (round_at >= static_cast<int>(dat_work_digits) || digits[round_at] < '5') return;
    raised_ = round_at - 1;
    while (raised_ >= 0 && digits[raised_] == '9') --raised_;
    zeros_end_ = round_at;
  }

  char at(int i) const {
    if (i == raised_) return i < 0 ? '1' : static_cast<char>(digits_[i] + 1);
    if (i > raised_ && i < zeros_end_) return '0';
    return digits_[i];
  }
  // The first significant integer digit, given the first one before rounding.
  int first(int unrounded_first) const { return std::min(raised_, unrounded_first); }

 private:
  const DecimalWork& digits_;
  int raised_ = dat_work_digits;  // nothing raised: never below a real first digit
  int zeros_end_ = 0;
};

}  // namespace

void get_strnum(DecimalText text, std::uint8_t width, std::uint8_t& sign,
                std::uint16_t& start, std::uint16_t& point, std::uint16_t& end) {
  const std::size_t limit = std::min<std::size_t>(std::max<std::uint8_t>(width, 13), text.size);
  const char* s = text.text;
  std::uint16_t i = 0;
  sign = 1;
  if (limit > 0 && (s[0] == '-' || s[0] == '+')) {
    sign = s[0] == '-' ? 0 : 1;
    i = 1;
  }
  while (i < limit && s[i] == '0') ++i;
  start = i;
  end = i;
  bool seen_point = false;
  for (; i < limit; ++i) {
    if (is_digit(s[i])) {
      end = static_cast<std::uint16_t>(i + 1);
    } else if (s[i] == '.' && !seen_point) {
      seen_point = true;
      point = i;
    } else {
      break;
    }
  }
  if (!seen_point) point = end;
}

std::uint8_t out_strnum(DecimalField field, std::uint8_t width, std::uint8_t sign,
                        const DecimalWork& digits, std::uint16_t point) {
  const int w = field.fit(width);
  const int p = std::min<int>(point, dat_work_digits);
  const bool negative = sign == 0;

  int first = 0;  // integer digits [first, p), fraction digits [p, last)
  while (first < p && digits[first] == '0') ++first;
  int last = dat_work_digits;
  while (last > p && digits[last - 1] == '0') --last;
  const int int_len = p - first;
  const int frac_len = last - p;

  const int room = w - (frac_len > 0) - negative - (int_len == 0);
  if (int_len + frac_len <= room) {
    FieldWriter out(field.text, w);
    if (negative) out.put('-');
    if (int_len == 0) out.put('0');
    for (int i = first; i < p; ++i) out.put(digits[i]);
    if (frac_len > 0) out.put('.');
    for (int i = p; i < last; ++i) out.put(digits[i]);
    out.finish();
    return 0;
  }

  // Where the field ends: the first digit that does not fit is the rounding digit, the
  // first fraction digit when the point or the integer part already fills the field.
  int pos = negative + (int_len == 0);
  const int int_taken = std::clamp(w - pos, 0, int_len);
  pos += int_taken;
  int round_at = first + int_taken;
  if (frac_len > 0) round_at = p + (pos < w ? std::min(w - pos - 1, frac_len) : 0);

  const RoundedDigits rounded(digits, round_at);
  FieldWriter out(field.text, w);
  if (negative) out.put('-');
  const int rounded_first = rounded.first(first);
  if (rounded_first >= p) out.put('0');
  for (int i = rounded_first; i < p; ++i) out.put(rounded.at(i));
  if (frac_len > 0) {
    out.put('.');
    for (int i = p; i < p + frac_len; ++i) out.put(rounded.at(i));
  }
  out.finish();
  return 1;
}

std::uint16_t dat_skip_disp(const char* text, std::uint16_t length) {
  std::uint16_t count = 0;
  while (count + 1 < length && text[count] == '0') ++count;
  return count;
}
