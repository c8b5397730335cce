// The two text renderers and formatted output.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include "fonts.h"
#include "hw/hw.h"
#include "hw/memory_map.h"
#include "term/lcd.h"
#include "term/lcd_row.h"

namespace {

void new_line(int32_t height) {
  bLcdy = (bLcdy + height) % LCD_SIZE;
  bLcdx = 0;
}

// K 8-dot characters side by side within one frame-buffer word, drawn together: one write of
// their dots per row instead of one for each character. The lists' numbers are most of what the
// screens draw.
template <int K>
void draw_ascii16(const uint8_t* chars, bool inverse) {
  const uint8_t* g[K];
#pragma GCC unroll 4
  for (int i = 0; i < K; ++i) g[i] = cAsc16Dot + chars[i] * 16;
  constexpr int w = 8 * K;
  const uint32_t flip = inverse ? uint32_t(0xFFFFFFFFull >> (32 - w)) : 0;
  lcd_rows_draw(bLcdx, bLcdy, 16, w, [&g, flip](int r) __attribute__((always_inline)) {
    uint32_t v = 0;
#pragma GCC unroll 4
    for (int i = 0; i < K; ++i) v = v << 8 | g[i][r];
    return v ^ flip;
  });
}

// A byte lcd_wr_hz16 draws as one 8-dot character.
bool plain(uint8_t ch) { return ch != 0 && ch < 0xA1 && ch != '\n' && ch != '\r'; }

// How many of the 8-dot characters from p on (p[0] taken already, `more` after it left by the
// count) are drawn together: 4 from the start of a frame-buffer word, 2 from its middle, else 1.
// They lie on the line: a word ends at the screen's edge or before it.
int together(const uint8_t* p, unsigned more) {
  static_assert(LCD_SIZE % 32 == 0);
  if (bLcdx < 0 || bLcdx % 16 != 0) return 1;
  const unsigned room = bLcdx % 32 == 0 ? 4 : 2;
  unsigned k = 1;
  while (k < room && k <= more && plain(p[k])) ++k;
  return k == 4 ? 4 : k >= 2 ? 2 : 1;
}

void draw_ascii(const uint8_t* chars, int k, bool inverse) {
  if (k == 4) draw_ascii16<4>(chars, inverse);
  else if (k == 2) draw_ascii16<2>(chars, inverse);
  else draw_ascii16<1>(chars, inverse);
}

void draw_hanzi(uint8_t hi, uint8_t lo, bool inverse) {
  int32_t index = (int32_t(hi) - 0xA1) * 94 + (int32_t(lo) - 0xA1);
  const uint8_t* rows = hw::flash_ptr(uint32_t(int32_t(FLASH_HANZI_FONT) + index * 32));
  uint8_t glyph[32];
  if (!hz_tp_zc) {  // a font held column by column is turned into rows first
    std::memcpy(glyph, rows, sizeof glyph);
    fix_hzdot(glyph);
    rows = glyph;
  }
  // Each byte flipped on its own and the two added: GCC reads `hi << 8 | lo` as a 16-bit load
  // with a byte swap, which takes four more steps a row on this core.
  const uint8_t flip = inverse ? 0xFF : 0;
  lcd_rows_draw(bLcdx, bLcdy, 16, 16, [rows, flip](int r) __attribute__((always_inline)) {
    return (uint32_t(rows[2 * r] ^ flip) << 8) + uint8_t(rows[2 * r + 1] ^ flip);
  });
}

int draw_formatted(void (*renderer)(const char*, uint16_t), const char* format, va_list args) {
  char buffer[124];
  int n = std::vsnprintf(buffer, sizeof buffer, format, args);
  if (n < 0) return 0;
  renderer(buffer, sizeof buffer);
  return n < int(sizeof buffer) ? n : int(sizeof buffer) - 1;
}

}  // namespace

void lcd_wr_hz16(const char* text, uint16_t count) {
  auto* p = reinterpret_cast<const uint8_t*>(text);
  unsigned n = count & 0xFF;
  bool inverse = count & LCD_INVERSE;
  if (n == 0 || *p == 0) return;
  do {
    if (bLcdx > LCD_SIZE - 1) new_line(16);
    uint8_t ch = *p++;
    --n;
    int width = 8;
    uint8_t lo = 0;
    if (ch >= 0xA1) {
      lo = *p;
      if (lo == 0) return;  // a lead byte at the end of the text: nothing more to draw
      ++p;
      if (n > 0) --n;
      width = 16;
    } else if (ch == '\n') {
      new_line(16);
      continue;
    } else if (ch == '\r') {
      bLcdx = 0;
      continue;
    }
    if (bLcdx + width > LCD_SIZE) new_line(16);
    if (bLcdy + 16 > LCD_SIZE) bLcdx = bLcdy = 0;  // off the bottom: continue at the top left
    if (width == 16) {
      draw_hanzi(ch, lo, inverse);
    } else {
      const int k = together(p - 1, n);
      draw_ascii(p - 1, k, inverse);
      p += k - 1;
      n -= unsigned(k - 1);
      width = 8 * k;
    }
    bLcdx += width;
  } while (*p != 0 && n > 0);
}

void lcd_wr_ch8(const char* text, uint16_t count) {
  auto* p = reinterpret_cast<const uint8_t*>(text);
  unsigned n = count & 0xFF;
  bool inverse = count & LCD_INVERSE;
  if (n == 0 || *p == 0) return;
  do {
    if (bLcdx > LCD_SIZE - 1) new_line(8);
    uint8_t ch = *p++;
    --n;
    if (ch == '\n') {
      new_line(8);
    } else if (ch >= 28 && ch <= 126) {
      if (bLcdx + 6 > LCD_SIZE) new_line(8);
      uint8_t glyph[6];
      std::memcpy(glyph, ChHAddr + (ch - 28) * 6, sizeof glyph);
      if (inverse)
        for (uint8_t& b : glyph) b = uint8_t(~b);
      out_dtbit(glyph, bLcdx % 32, bLcdy * 5 + bLcdx / 32, 6);
      bLcdx += 6;
    }
  } while (*p != 0 && n != 0);
}

int scr_printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = draw_formatted(lcd_wr_hz16, format, args);
  va_end(args);
  return n;
}

int my_printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = draw_formatted(lcd_wr_hz16, format, args);
  va_end(args);
  return n;
}

int lcd_printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = draw_formatted(lcd_wr_ch8, format, args);
  va_end(args);
  return n;
}

int my_sprintf(char* buffer, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = std::vsprintf(buffer, format, args);
  va_end(args);
  return n;
}
