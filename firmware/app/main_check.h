// The plausibility rules of a reading: which question the reading entry asks before it accepts
// an end reading. Shared with the back office, whose report looks at the readings again.
#pragma once
#include <cstdint>

enum class ReadingQuestion : uint8_t {
  none,        // plausible as it stands
  full_scale,  // end below start: has the register rolled over?
  not_moved,   // end equal to start
  too_large,   // consumption more than twice the reference
  too_small,   // consumption under half the reference
};

// The texts as the entry holds them: start and end reading, the consumption after the
// multiplier, the reference consumption (0 or blank switches both consumption questions off).
ReadingQuestion reading_question(const char* start, const char* end, const char* consumption,
                                 const char* reference);

// Whether an end reading is a decimal number: digits with at most one point, before, among or
// after them (".41" and "310." are numbers; "", "." and "1.2.3" are not).
bool reading_is_number(const char* end);
