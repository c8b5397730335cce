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

void draw_ascii16(uint8_t ch, bool inverse) {
  const uint8_t* g = cAsc16Dot + ch * 16;
  const uint32_t flip = inverse ? 0xFF : 0;
  lcd_rows_draw(bLcdx, bLcdy, 16, 8, [g, flip](int r) { return g[r] ^ flip; });
}

void draw_hanzi(uint8_t hi, uint8_t lo, bool inverse) {
  uint8_t glyph[32];
  int32_t index = (int32_t(hi) - 0xA1) * 94 + (int32_t(lo) - 0xA1);
  std::memcpy(glyph, hw::flash_ptr(uint32_t(int32_t(FLASH_HANZI_FONT) + index * 32)), sizeof glyph);
  fix_hzdot(glyph);
  const uint32_t flip = inverse ? 0xFFFF : 0;
  lcd_rows_draw(bLcdx, bLcdy, 16, 16, [&glyph, flip](int r) {
    return (uint32_t(glyph[2 * r]) << 8 | glyph[2 * r + 1]) ^ flip;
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
    if (width == 16) draw_hanzi(ch, lo, inverse);
    else draw_ascii16(ch, inverse);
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
