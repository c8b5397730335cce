/*
 * Walks UTF-8 text one character at a time, counts two columns for code points from 0x2E80 up, and
 * cuts between characters.
 */
#include "sim/common/text_columns.h"
#include <cstdint>

namespace sim {

namespace {

// The bytes of the character at i, and the columns it takes.
struct Char {
  size_t bytes, columns;
};

Char char_at(const std::string& s, size_t i) {
  const unsigned char c = static_cast<unsigned char>(s[i]);
  const size_t length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
  // The lead byte's length bits are masked off: for E4 B8 AD the length is 3, 0xE4 & 0x0F is 4,
  // and six bits from each later byte make 0x4E2D, two columns wide.
  uint32_t code = length == 1 ? c : c & (0x7F >> length);
  for (size_t k = 1; k < length && i + k < s.size(); ++k) code = code << 6 | (s[i + k] & 0x3F);
  return {length, code >= 0x2E80 ? 2u : 1u};
}

}  // namespace

size_t text_columns(const std::string& utf8) {
  size_t n = 0;
  for (size_t i = 0; i < utf8.size(); i += char_at(utf8, i).bytes) n += char_at(utf8, i).columns;
  return n;
}

std::string cut_to_columns(const std::string& utf8, size_t columns) {
  size_t used = 0;
  for (size_t i = 0; i < utf8.size();) {
    const Char c = char_at(utf8, i);
    if (used + c.columns > columns) return utf8.substr(0, i);
    used += c.columns;
    i += c.bytes;
  }
  return utf8;
}

}  // namespace sim
