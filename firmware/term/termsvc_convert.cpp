// Number and text conversions.
#include <cstdint>
#include "calc/datacal.h"
#include "term/termsvc.h"

namespace {

// n in decimal, terminated; its length. A tenth by multiplying with 2^35 / 10 rounded up, exact
// for every 32-bit n: a division is a library call on the target, and the lists print a number
// on every line.
uint8_t decimal(uint32_t n, char* buffer) {
  char reversed[10];
  uint8_t length = 0;
  do {
    const uint32_t tenth = uint32_t(uint64_t(n) * 0xCCCCCCCDu >> 35);
    reversed[length++] = char('0' + (n - tenth * 10));
    n = tenth;
  } while (n != 0);
  for (uint8_t i = 0; i < length; ++i) buffer[i] = reversed[length - 1 - i];
  buffer[length] = '\0';
  return length;
}

}  // namespace

uint8_t itos(uint32_t n, char* buffer) { return decimal(n, buffer); }
uint8_t ltoa(uint32_t n, char* buffer) { return decimal(n, buffer); }

uint8_t doubletoasc(double d, char* buffer) {
  // Kept within what the application's buffers hold: at most 31 characters.
  return uint8_t(dat_fixed_text(d, buffer, 32));
}

int32_t stoi(uint8_t n, const char* text) {
  // atoi over the first n characters, which need not be terminated.
  int i = 0;
  auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  while (i < n && space(text[i])) ++i;
  bool negative = false;
  if (i < n && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // Out of range saturates at 2^31: in 32 bits, without the 64-bit steps of the target's library.
  constexpr uint32_t kLimit = 0x80000000u, kLimitTenth = kLimit / 10, kLimitLast = kLimit % 10;
  uint32_t value = 0;
  auto digit_at = [text](int k) { return text[k] >= '0' && text[k] <= '9'; };
  // Nine digits stay below 2^31: the fields' numbers are read without the checks.
  const int unchecked_end = n - i < 9 ? n : i + 9;
  for (; i < unchecked_end && digit_at(i); ++i) value = value * 10 + uint32_t(text[i] - '0');
  for (; i < n && digit_at(i); ++i) {
    const uint32_t digit = uint32_t(text[i] - '0');
    const bool beyond = value > kLimitTenth || (value == kLimitTenth && digit > kLimitLast);
    value = beyond ? kLimit : value * 10 + digit;
  }
  if (negative) return int32_t(0u - value);  // -2^31 itself is in range
  return value > uint32_t(INT32_MAX) ? INT32_MAX : int32_t(value);
}

double strtod(const char* text) {
  double divisor = 1.0;
  if (*text == '-') {
    divisor = -1.0;
    ++text;
  } else if (*text == '+') {
    ++text;
  }
  uint32_t accumulator = 0;
  int fraction = 0;
  for (int i = 0; i < 12; ++i) {
    char c = text[i];
    if (c >= '0' && c <= '9') {
      accumulator = accumulator * 10 + uint32_t(c - '0');
      if (fraction) ++fraction;
    } else if (c == '.' && fraction == 0) {
      fraction = 1;
    } else {
      break;
    }
  }
  for (int k = 1; k < fraction; ++k) divisor *= 10.0;
  return double(accumulator) / divisor;
}
