// Frame buffer, cursor, clearing, dots, rectangles and bitmaps.
#include <cstring>
#include "term/lcd.h"
#include "term/lcd_row.h"

alignas(16) uint32_t sLcdBuf[800];
uint32_t slcdbufbak[800];
int32_t blcdxbak, blcdybak;
int32_t bLcdx, bLcdy;

namespace {
constexpr int kCellRowWords = 8 * kWordsPerRow;  // one cell row: 8 dot rows, 160 bytes

// A dot coordinate of 0 to 255 on the screen, wrapping: v % LCD_SIZE without a division, which
// is a library call on the target (every dot of a frame pays it).
int on_screen(uint8_t v) {
  static_assert(2 * LCD_SIZE > 255);
  return v < LCD_SIZE ? v : v - LCD_SIZE;
}

// The frame-buffer word and bit of a dot.
uint32_t& dot_word(uint8_t x, uint8_t y) {
  return sLcdBuf[on_screen(y) * kWordsPerRow + on_screen(x) / 32];
}
uint32_t dot_bit(uint8_t x) { return 0x80000000u >> (on_screen(x) % 32); }
}  // namespace

void lcd_rows_write(int32_t x, int32_t y, const uint16_t* rows, int count, int w) {
  lcd_rows_draw(x, y, count, w, [rows](int r) __attribute__((always_inline)) { return uint32_t(rows[r]); });
}

void lcd_row_write(int32_t x, int32_t y, uint32_t v, int w) {
  const uint16_t row = uint16_t(v);
  lcd_rows_write(x, y, &row, 1, w);
}

void out_dtbit(const uint8_t* glyph, int32_t bit, int32_t word, int32_t width) {
  // Six bytes: three little-endian words holding eight rows of 6 bits, top row first.
  uint64_t rows = 0;
  for (int k = 0; k < 3; ++k) rows = rows << 16 | uint32_t(glyph[2 * k] | glyph[2 * k + 1] << 8);
  for (int r = 0; r < 8; ++r) {
    uint32_t v = uint32_t(rows >> (6 * (7 - r))) & 0x3F;
    int32_t w = word + r * kWordsPerRow;
    lcd_row_write((w % kWordsPerRow) * 32 + bit, w / kWordsPerRow, v, width);
  }
}

void lcd_goto_dot_xy(int32_t x, int32_t y) {
  bLcdx = x;
  bLcdy = y;
}
int32_t get_lcd_x() { return bLcdx; }
int32_t get_lcd_y() { return bLcdy; }
int32_t lcd_x_add(int32_t dx) {
  bLcdx = ((bLcdx + dx) % LCD_SIZE + LCD_SIZE) % LCD_SIZE;
  return bLcdx;
}

void cls() {
  // Eight words a pass: fewer steps than the library's memset (four a pass), and the lists
  // clear the screen for every page.
  static_assert(sizeof sLcdBuf % 32 == 0);
  for (uint32_t* w = sLcdBuf; w != sLcdBuf + sizeof sLcdBuf / 4; w += 8)
    w[0] = w[1] = w[2] = w[3] = w[4] = w[5] = w[6] = w[7] = 0;
  lcd_goto_dot_xy(0, 0);
}

void clsn(uint8_t row, uint8_t n) {
  int r = uint8_t(row - 1) % 20;
  int count = r + n > 20 ? 20 - r : n;
  std::memset(sLcdBuf + r * kCellRowWords, 0, size_t(count) * kCellRowWords * 4);
  lcd_goto_dot_xy(0, r * 8);
}

void lcd_clrline(int32_t row) {
  int r = ((row % 20) + 20) % 20;
  std::memset(sLcdBuf + r * kCellRowWords, 0, kCellRowWords * 4);
  lcd_goto_dot_xy(0, r * 8);
}

void lcd_clr_dot_line(int32_t y1, int32_t y2) {
  if (y1 > y2 || y1 < 0) return;
  if (y2 >= LCD_SIZE) y2 = LCD_SIZE - 1;
  std::memset(sLcdBuf + y1 * kWordsPerRow, 0, size_t(y2 - y1 + 1) * kWordsPerRow * 4);
}

void store_screen() {
  std::memcpy(slcdbufbak, sLcdBuf, sizeof sLcdBuf);
  blcdxbak = bLcdx;
  blcdybak = bLcdy;
}

void restore_screen() {
  std::memcpy(sLcdBuf, slcdbufbak, sizeof sLcdBuf);
  bLcdx = blcdxbak;
  bLcdy = blcdybak;
}

void setdot(uint8_t x, uint8_t y) { dot_word(x, y) |= dot_bit(x); }

void clrdot(uint8_t x, uint8_t y) { dot_word(x, y) &= ~dot_bit(x); }

namespace {
// Sets the dots x1..x2 of row y a word at a time.
void horizontal(int x1, int x2, int y) {
  for (int w = x1 / 32; w <= x2 / 32; ++w) {
    int from = w == x1 / 32 ? x1 % 32 : 0;
    int to = w == x2 / 32 ? x2 % 32 : 31;
    sLcdBuf[y * kWordsPerRow + w] |= (0xFFFFFFFFu >> from) & ~(to == 31 ? 0 : 0xFFFFFFFFu >> (to + 1));
  }
}
}  // namespace

void lcd_wr_rec(uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2) {
  int l = x1 % LCD_SIZE, t = y1 % LCD_SIZE, r = x2 % LCD_SIZE, b = y2 % LCD_SIZE;
  if (l > r || t > b) return;
  horizontal(l, r, t);
  horizontal(l, r, b);
  for (int y = t; y <= b; ++y) {
    setdot(uint8_t(l), uint8_t(y));
    setdot(uint8_t(r), uint8_t(y));
  }
}

void slcd_buf(uint32_t word, uint32_t value, int32_t shift, uint32_t keep) {
  if (word >= 800) return;
  uint32_t shifted = shift >= 0 ? (shift >= 32 ? 0 : value << shift)
                                : uint32_t(int32_t(value) >> (-shift >= 32 ? 31 : -shift));
  sLcdBuf[word] = (sLcdBuf[word] & keep) | (shifted & ~keep);
}

void dp_bmp(const uint8_t* image) {
  for (int k = 0; k < 800; ++k)
    sLcdBuf[k] = uint32_t(image[4 * k]) << 24 | uint32_t(image[4 * k + 1]) << 16 |
                 uint32_t(image[4 * k + 2]) << 8 | image[4 * k + 3];
}
