/*
 * Picks the question an end reading calls for by comparing integers, and separately tests whether
 * its text is a number.
 */
#include "app/main_check.h"
#include "term/termsvc.h"

ReadingQuestion reading_question(const char* start, const char* end, const char* consumption,
                                 const char* reference) {
  // Integer parts only, as the register is read off the meter.
  int32_t s = stoi(8, start), e = stoi(8, end);
  if (s > e) return ReadingQuestion::full_scale;
  if (s == e) return ReadingQuestion::not_moved;
  int32_t q = stoi(8, consumption), f = stoi(8, reference);
  if (f != 0 && q > 2 * f) return ReadingQuestion::too_large;
  // Half is taken as a double: with a reference of 5, a consumption of 2 is too small and 3
  // passes.
  if (f != 0 && q < f * 0.5) return ReadingQuestion::too_small;
  return ReadingQuestion::none;
}

bool reading_is_number(const char* end) {
  int digits = 0, points = 0;
  for (; *end; ++end) {
    if (*end >= '0' && *end <= '9') ++digits;
    else if (*end == '.') ++points;
    else return false;
  }
  return digits > 0 && points <= 1;
}
