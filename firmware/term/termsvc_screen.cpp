// Cell-addressed text output over the display driver's two renderers.
#include <cstdio>
#include <cstring>
#include "term/lcd.h"
#include "term/termsvc.h"

uint8_t scr_mode = 1;

namespace {

// Only the low byte carries the count, so a text must stay within 255 characters: 300 would go out
// as 44.
uint16_t count_word(size_t n, uint8_t inverse) {
  return uint16_t((n & 0xFF) | (inverse ? LCD_INVERSE : 0));
}

void draw(bool big, const char* text, uint16_t count) {
  if (big) lcd_wr_hz16(text, count);
  else lcd_wr_ch8(text, count);
}

// The first dot of cell n (1 to 255) of a row or column, the cells repeating every 20: no
// division, which is a library call on the target.
int32_t cell_dot(uint8_t n) {
  // Cells count from 1: cell 20 starts at dot 152 and cell 21 is back at dot 0. A zero would wrap
  // to a huge number, which is why moveto turns it away first.
  uint32_t cell = n - 1u;
  while (cell >= 20) cell -= 20;
  return int32_t(cell * 8);
}

void draw_char(bool big, uint8_t ch, uint8_t inverse) {
  char text[2] = {char(ch), 0};
  draw(big, text, count_word(1, inverse));
}

}  // namespace

void screen(uint8_t mode) { scr_mode = mode; }

// A zero row or column leaves the position as it was.
void moveto(uint8_t row, uint8_t column) {
  if (row == 0 || column == 0) return;
  lcd_goto_dot_xy(cell_dot(column), cell_dot(row));
}

// The cell comes from bLcdy here and from bLcdx in gety, so getx matches moveto's row and gety its
// column. Dot 16 gives cell 3.
uint8_t getx() { return uint8_t(bLcdy / 8 + 1); }
uint8_t gety() { return uint8_t(bLcdx / 8 + 1); }

void putch(uint8_t ch) { draw_char(scr_mode, ch, 0); }
void putstr(const char* text) { draw(scr_mode, text, count_word(std::strlen(text), 0)); }
void putn(uint8_t n, const char* text) { draw(scr_mode, text, n); }
void putch_h(uint8_t ch) { draw_char(true, ch, 0); }
void putstr_h(const char* text) { draw(true, text, count_word(std::strlen(text), 0)); }
void putn_h(uint8_t n, const char* text) { draw(true, text, n); }
void putch_x(uint8_t ch, uint8_t inverse) { draw_char(scr_mode, ch, inverse); }
void putstr_x(const char* text, uint8_t inverse) {
  draw(scr_mode, text, count_word(std::strlen(text), inverse));
}
void putn_x(uint8_t n, const char* text, uint8_t inverse) {
  draw(scr_mode, text, count_word(n, inverse));
}
void putch_xs(uint8_t ch, uint8_t inverse) { draw_char(false, ch, inverse); }
void putstr_xs(const char* text, uint8_t inverse) {
  draw(false, text, count_word(std::strlen(text), inverse));
}

void putchhex(uint8_t value) {
  if (scr_mode) scr_printf("%02X", value);
  else lcd_printf("%02X", value);
}

// Steps along the longer axis and scales the other by the inclusive spans, which are never zero,
// so a single point divides safely. From (0, 0) to (7, 3) the spans are 8 and 4, and x = 0 to 6
// gives y = 0, 0, 1, 1, 2, 2, 3. The loops stop short of the end point, which is set last.
void drawline(uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2) {
  int dx = x2 - x1, dy = y2 - y1;
  int sx = dx >= 0 ? dx + 1 : dx - 1;  // signed inclusive spans
  int sy = dy >= 0 ? dy + 1 : dy - 1;
  if ((sx < 0 ? -sx : sx) >= (sy < 0 ? -sy : sy)) {
    int step = sx > 0 ? 1 : -1;
    for (int x = x1; x != x2; x += step) setdot(uint8_t(x), uint8_t(y1 + sy * (x - x1) / sx));
  } else {
    int step = sy > 0 ? 1 : -1;
    for (int y = y1; y != y2; y += step) setdot(uint8_t(x1 + sx * (y - y1) / sy), uint8_t(y));
  }
  setdot(x2, y2);
}

void drawrect(uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2) { lcd_wr_rec(x1, y1, x2, y2); }
