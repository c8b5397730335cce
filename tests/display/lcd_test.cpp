// The display driver: renderers, wrapping, clearing, shapes, contrast and the font layout.
#include <gtest/gtest.h>
#include <cstring>
#include "board_fixture.h"
#include "hw/memory_map.h"
#include "hw/regs.h"
#include "term/lcd.h"
#include "term/target.h"

namespace {

bool dot(int x, int y) { return (sLcdBuf[y * 5 + x / 32] >> (31 - x % 32)) & 1; }

int dots_in(int x0, int y0, int x1, int y1) {
  int n = 0;
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) n += dot(x, y);
  return n;
}

// The firmware's texts are GB2312; the tests write them as UTF-8 and convert.
std::string gb(const char* utf8);

class Lcd : public ::testing::Test {
 protected:
  void SetUp() override {
    Port_Init();
    lcd_init();
    cls();
  }
  test::BoardFixture fixture;
};

}  // namespace

#include <iconv.h>
namespace {
std::string gb(const char* utf8) {
  iconv_t cd = iconv_open("GB2312", "UTF-8");
  std::string in(utf8), out(in.size() * 2 + 4, '\0');
  char* ip = in.data();
  char* op = out.data();
  size_t il = in.size(), ol = out.size();
  iconv(cd, &ip, &il, &op, &ol);
  iconv_close(cd);
  out.resize(out.size() - ol);
  return out;
}
}  // namespace

TEST_F(Lcd, TextGoesAtTheCursorAndMovesIt) {
  lcd_wr_hz16("AB", 2);
  EXPECT_EQ(bLcdx, 16);
  EXPECT_EQ(bLcdy, 0);
  // A's and B's glyphs, each in its own 8 dots of rows 0 to 15.
  EXPECT_GT(dots_in(0, 0, 7, 15), 0);
  EXPECT_GT(dots_in(8, 0, 15, 15), 0);
  EXPECT_EQ(dots_in(16, 0, 159, 159), 0);
  EXPECT_EQ(fixture.screen()[0], "AB");
}

TEST_F(Lcd, LinesWrapAtDot160) {
  lcd_wr_hz16("ABCDEFGHIJKLMNOPQRSTU", 21);  // the 21st goes to the next line
  auto s = fixture.screen();
  EXPECT_EQ(s[0], "ABCDEFGHIJKLMNOPQRST");
  EXPECT_EQ(s[2], "U");
  cls();
  lcd_goto_dot_xy(152, 0);
  std::string yi = gb("一");
  lcd_wr_hz16(yi.c_str(), 2);  // a Hanzi started at x = 152 moves to the next line first
  EXPECT_EQ(bLcdx, 16);
  EXPECT_EQ(bLcdy, 16);
  EXPECT_EQ(fixture.screen()[2], "一");
}

TEST_F(Lcd, TextOffTheBottomContinuesAtTheTopLeft) {
  lcd_goto_dot_xy(0, 152);  // cell row 20
  lcd_wr_hz16("X", 1);
  EXPECT_EQ(fixture.screen()[0], "X");
  EXPECT_EQ(bLcdx, 8);
  EXPECT_EQ(bLcdy, 0);
}

TEST_F(Lcd, ReturnAndNewLineInBothModes) {
  struct Case {
    void (*draw)(const char*, uint16_t);
    const char* text;
    int x, y;
  } cases[] = {
      {lcd_wr_hz16, "AB\rC", 8, 0},    // '\r' back to column 0, same line
      {lcd_wr_hz16, "AB\nC", 8, 16},   // '\n' down 16 dots
      {lcd_wr_ch8, "AB\nC", 6, 8},     // small text: down 8 dots
      {lcd_wr_ch8, "AB\rC", 18, 0},    // small text ignores '\r'
  };
  for (const Case& c : cases) {
    cls();
    c.draw(c.text, uint16_t(std::strlen(c.text)));
    EXPECT_EQ(bLcdx, c.x) << c.text;
    EXPECT_EQ(bLcdy, c.y) << c.text;
  }
}

TEST_F(Lcd, InverseCellsAreDark) {
  lcd_wr_hz16(" ", 1 | LCD_INVERSE);
  EXPECT_EQ(dots_in(0, 0, 7, 15), 8 * 16);
  lcd_goto_dot_xy(0, 32);
  lcd_wr_ch8(" ", 1 | LCD_INVERSE);
  EXPECT_EQ(dots_in(0, 32, 5, 39), 6 * 8);
  EXPECT_EQ(dots_in(6, 32, 7, 39), 0);
  auto cells = fixture.reader().cells(fixture.board->lcd.frame());
  EXPECT_TRUE(cells[0][0].inverse);
}

TEST_F(Lcd, SmallTextHolds26CharactersALine) {
  std::string text(27, 'x');
  lcd_wr_ch8(text.c_str(), 27);
  EXPECT_EQ(bLcdx, 6);
  EXPECT_EQ(bLcdy, 8);
}

TEST_F(Lcd, CountWordUsesOnlyItsLowByte) {
  std::string text(300, 'a');
  lcd_wr_hz16(text.c_str(), uint16_t(300));  // 300 mod 256 = 44 characters
  EXPECT_EQ(bLcdy, 32);
  EXPECT_EQ(bLcdx, 4 * 8);
}

TEST_F(Lcd, LeadByteAtTheEndOfTheTextStopsDrawing) {
  const char text[] = {'A', char(0xB0), 0, 'Z', 'Z', 0};
  lcd_wr_hz16(text, 6);
  EXPECT_EQ(bLcdx, 8);
  EXPECT_EQ(fixture.screen()[0], "A");
}

TEST_F(Lcd, DrawingNeverLeavesTheFrameBuffer) {
  // Whatever the cursor, nothing lands outside the 3200 bytes (the saved screen follows them).
  std::memset(slcdbufbak, 0xA5, sizeof slcdbufbak);
  for (int32_t x : {-1000, -1, 159, 160, 100000})
    for (int32_t y : {-1000, -9, 153, 159, 160, 100000}) {
      lcd_goto_dot_xy(x, y);
      lcd_wr_ch8("WWWW", 4);
      lcd_goto_dot_xy(x, y);
      lcd_wr_hz16("WW", 2);
    }
  for (uint32_t w : slcdbufbak) ASSERT_EQ(w, 0xA5A5A5A5u);
}

TEST_F(Lcd, ClsnLimits) {
  struct Case { uint8_t row, n; int first, last; } cases[] = {
      {19, 5, 18, 19},  // cut at the bottom: rows 19 and 20 only
      {0, 1, 15, 15},   // row 0 reads as 256: cell row 16
      {1, 20, 0, 19},
  };
  for (const Case& c : cases) {
    std::memset(sLcdBuf, 0xFF, sizeof sLcdBuf);
    clsn(c.row, c.n);
    for (int cell = 0; cell < 20; ++cell) {
      bool cleared = cell >= c.first && cell <= c.last;
      EXPECT_EQ(dots_in(0, cell * 8, 159, cell * 8 + 7), cleared ? 0 : 160 * 8)
          << int(c.row) << "," << int(c.n) << " cell " << cell;
    }
    EXPECT_EQ(bLcdx, 0);
    EXPECT_EQ(bLcdy, c.first * 8);
  }
}

TEST_F(Lcd, RectangleSetsExactlyItsOutline) {
  lcd_wr_rec(3, 3, 10, 10);
  EXPECT_EQ(dots_in(0, 0, 31, 159), 28);
  for (int i = 3; i <= 10; ++i) {
    EXPECT_TRUE(dot(i, 3) && dot(i, 10) && dot(3, i) && dot(10, i));
  }
  cls();
  lcd_wr_rec(20, 0, 100, 0);  // across words: 81 dots of row 0
  EXPECT_EQ(dots_in(0, 0, 159, 0), 81);
  EXPECT_TRUE(dot(20, 0) && dot(100, 0) && !dot(19, 0) && !dot(101, 0));
}

TEST_F(Lcd, DotsTakeTheirCoordinatesModulo160) {
  setdot(160, 0);
  setdot(44, 0);  // 300 taken as a byte is 44
  EXPECT_TRUE(dot(0, 0));
  EXPECT_TRUE(dot(44, 0));
  EXPECT_EQ(dots_in(0, 0, 159, 159), 2);
  clrdot(160, 0);
  EXPECT_FALSE(dot(0, 0));
}

TEST_F(Lcd, ContrastLevelsThreeAndFourSwap) {
  struct Case { uint8_t gray, level, stored; } cases[] = {
      {3, 4, 3}, {4, 3, 4}, {11, 4, 3}, {6, 6, 6}, {0, 0, 0}};
  for (const Case& c : cases) {
    gray = c.gray;
    EXPECT_EQ(lcd_gray(), c.level);
    EXPECT_EQ((hw::PDATC >> 5) & 7, c.level);
    EXPECT_EQ(gray, c.stored);
  }
}

TEST_F(Lcd, ControllerScansTheFrameBuffer) {
  EXPECT_TRUE(fixture.board->lcd.video_on());
  EXPECT_EQ(fixture.board->lcd.frame_address(), hw::bus_address(sLcdBuf, sizeof sLcdBuf));
  EXPECT_EQ(hw::LCDSADDR3, 10u);
  EXPECT_EQ(hw::PDATC & 0x0C00, 0x0C00u);  // LCD supply on
}

TEST_F(Lcd, FontLayoutIsDetectedFromTheGlyphOfYi) {
  EXPECT_EQ(hz_tp_zc, 1);  // Unifont's 一 is one row of dots: row-major
  // A column-major font: every glyph is turned before drawing.
  uint8_t* font = fixture.flash->data() + FLASH_HANZI_FONT;
  uint8_t* yi = font + 0x24300;
  uint8_t column_major[32] = {};
  for (int x = 0; x < 15; ++x) column_major[2 * x + 1] = 0x80;  // dot row 7 of 15 columns
  uint8_t saved[32];
  std::memcpy(saved, yi, 32);
  std::memcpy(yi, column_major, 32);
  lcd_init();
  EXPECT_EQ(hz_tp_zc, 0);
  uint8_t glyph[32];
  std::memcpy(glyph, column_major, 32);
  fix_hzdot(glyph);
  EXPECT_EQ(0, std::memcmp(glyph, saved, 32));  // the same 一 as the row-major font holds
  hz_tp_zc = 1;
  std::memcpy(glyph, column_major, 32);
  fix_hzdot(glyph);
  EXPECT_EQ(0, std::memcmp(glyph, column_major, 32));  // row-major fonts are used as read
}

TEST_F(Lcd, SavedScreenComesBack) {
  lcd_wr_hz16("SAVED", 5);
  store_screen();
  cls();
  lcd_wr_hz16("other", 5);
  restore_screen();
  EXPECT_EQ(fixture.screen()[0], "SAVED");
  EXPECT_EQ(bLcdx, 40);
}

TEST_F(Lcd, BitmapIsRowMajorBytes) {
  uint8_t image[3200] = {};
  image[0] = 0x80;     // dot (0, 0)
  image[20 + 2] = 0x01;  // dot (23, 1)
  dp_bmp(image);
  EXPECT_TRUE(dot(0, 0));
  EXPECT_TRUE(dot(23, 1));
  EXPECT_EQ(dots_in(0, 0, 159, 159), 2);
  slcd_buf(0, 0xF, 28, 0x0FFFFFFF);  // top nibble replaced by the shifted value
  EXPECT_EQ(sLcdBuf[0], 0xF0000000u);
}
