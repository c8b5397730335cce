// The opaque row writes both renderers build on (internal to the display driver).
#pragma once
#include <cstdint>
#include "term/lcd.h"

inline constexpr int kWordsPerRow = LCD_SIZE / 32;  // frame buffer words of one dot row

// Replaces the w dots (w <= 16) from column x on dot row y with v, its top bit leftmost.
// Rows and columns outside the screen are not drawn.
void lcd_row_write(int32_t x, int32_t y, uint32_t v, int w);
// The same for count rows from row y down, rows[r] on row y + r.
void lcd_rows_write(int32_t x, int32_t y, const uint16_t* rows, int count, int w);

// The same with row(r) giving row r's dots, so that a glyph is drawn straight from its font
// bytes. The w dots of each row lie in one word, or spill from it into the next word of the
// same row; the checks keep both inside the frame buffer. The masks and shifts are the same
// for every row, so that each row costs a few steps (row is to be inlined: a lambda marked
// __attribute__((always_inline))).
template <typename Row>
[[gnu::always_inline]] inline void lcd_rows_draw(int32_t x, int32_t y, int count, int w, Row row) {
  if (x < 0 || x + w > LCD_SIZE) return;
  const int first = y < 0 ? -y : 0;
  const int end = count < LCD_SIZE - y ? count : LCD_SIZE - y;
  if (first >= end) return;
  uint32_t* word = sLcdBuf + (y + first) * kWordsPerRow + x / 32;
  const int b = x % 32;
  const uint32_t mask = w >= 32 ? 0xFFFFFFFFu : (1u << w) - 1;
  if (b + w <= 32) {
    const int shift = 32 - b - w;
    const uint32_t keep = ~(mask << shift);
    if (first == 0 && end == count) {  // all rows on the screen: a glyph's without the loop's steps
#pragma GCC unroll 16
      for (int r = 0; r < count; ++r, word += kWordsPerRow)
        word[0] = (word[0] & keep) | (row(r) & mask) << shift;
      return;
    }
    for (int r = first; r < end; ++r, word += kWordsPerRow)
      word[0] = (word[0] & keep) | (row(r) & mask) << shift;
    return;
  }
  const int rest = b + w - 32;  // bits that spill into the next word
  const uint32_t keep = ~(mask >> rest), keep_next = ~(mask << (32 - rest));
  auto spill = [&](int r) __attribute__((always_inline)) {
    const uint32_t v = row(r) & mask;
    word[0] = (word[0] & keep) | v >> rest;
    word[1] = (word[1] & keep_next) | v << (32 - rest);
  };
  if (first == 0 && end == count) {
#pragma GCC unroll 16
    for (int r = 0; r < count; ++r, word += kWordsPerRow) spill(r);
    return;
  }
  for (int r = first; r < end; ++r, word += kWordsPerRow) spill(r);
}
