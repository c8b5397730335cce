// LCD controller set-up, the Hanzi font layout, and the display contrast.
#include "hw/regs.h"
#include "store/filedef.h"
#include "term/lcd.h"

uint8_t gray = 6;
uint8_t hz_tp_zc;

namespace {
constexpr uint32_t kGlyphOfYi = 0x54300;  // 一, GB2312 0xD2 0xBB
}

uint8_t lcd_gray() {
  gray &= 7;
  // The panel's contrast lines carry levels 3 and 4 the other way round.
  uint8_t level = gray == 3 ? 4 : gray == 4 ? 3 : gray;
  hw::modify_masked(hw::PDATC, 0xE0, uint32_t(level) << 5);
  return level;
}

void fix_hzdot(uint8_t* glyph) {
  if (hz_tp_zc) return;
  uint8_t rows[32] = {};
  for (int x = 0; x < 16; ++x) {
    unsigned column = unsigned(glyph[2 * x]) << 8 | glyph[2 * x + 1];
    for (int r = 0; r < 16; ++r)
      if (column >> r & 1) rows[2 * r + x / 8] |= uint8_t(0x80 >> (x % 8));
  }
  for (int i = 0; i < 32; ++i) glyph[i] = rows[i];
}

// The store draws its creation progress and its fatal stop with these.
constexpr FsScreen kStoreScreen = {cls, clsn, lcd_goto_dot_xy, scr_printf, store_screen, restore_screen};

void lcd_init() {
  using namespace hw;
  CLKCON |= 0x40;
  LCDCON1 = 0x00028F20;
  LCDCON2 = 0x01409C9F;
  uint32_t base = bus_address(sLcdBuf, sizeof sLcdBuf);
  uint32_t end = base + sizeof sLcdBuf;
  LCDSADDR1 = ((base >> 22) & 0x3F) << 21 | ((base >> 1) & 0x1FFFFF);
  LCDSADDR2 = 13u << 21 | ((end >> 1) & 0x1FFFFF);
  LCDSADDR3 = 10;
  LCDCON3 = 0;
  LCDCON1 = 0x00028F21;
  // A row-major 一 is one line of dots: at most 8 bytes in use. Column-major spreads it wider.
  const uint8_t* one = flash_ptr(kGlyphOfYi);
  int used = 0;
  for (int i = 0; i < 32; ++i) used += one[i] != 0;
  hz_tp_zc = used <= 8 ? 1 : 0;
  modify_masked(PDATC, 0, 0x0C00);
  lcd_gray();
  store::set_screen(&kStoreScreen);
}
