#pragma once
// Runs the decimal operations on a guarded buffer, so that every case also checks that
// the field is terminated at its width and nothing after it was touched.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "calc/datacal.h"

namespace calc_test {

using Operation = std::uint8_t (*)(DecimalText, DecimalField, std::uint8_t);

struct FieldRun {
  std::string field;  // the width characters written
  int result;
  bool terminated;    // NUL right at the width
  bool rest_intact;   // nothing changed after the NUL
};

inline FieldRun run(Operation op, const std::string& a, const std::string& b,
                    std::uint8_t width) {
  char buffer[320];
  std::memset(buffer, '#', sizeof buffer);
  std::memcpy(buffer, b.c_str(), std::min(b.size() + 1, sizeof buffer));
  char before[sizeof buffer];
  std::memcpy(before, buffer, sizeof buffer);
  const int result = op(a.c_str(), buffer, width);
  return {std::string(buffer, width), result, buffer[width] == '\0',
          std::equal(buffer + width + 1, std::end(buffer), before + width + 1)};
}

// A field's text: the value left-aligned and blanks up to the width.
inline std::string padded(const std::string& text, std::uint8_t width) {
  return text + std::string(width > text.size() ? width - text.size() : 0, ' ');
}

}  // namespace calc_test
