// Display driver: the 160 x 160 one-bit frame buffer the LCD controller scans, the text cursor,
// the two text renderers, dots, rectangles, clearing, one saved screen and the contrast.
#pragma once
#include <cstdint>

inline constexpr int LCD_SIZE = 160;
inline constexpr uint16_t LCD_INVERSE = 0x8000;  // count word flag: light text on a dark cell

extern uint32_t sLcdBuf[800];
extern uint32_t slcdbufbak[800];
extern int32_t blcdxbak, blcdybak;
extern int32_t bLcdx, bLcdy;
extern uint8_t gray;
extern uint8_t hz_tp_zc;

// Text.
void lcd_wr_hz16(const char* text, uint16_t count);
void lcd_wr_ch8(const char* text, uint16_t count);
int scr_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
int my_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
int lcd_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
int my_sprintf(char* buffer, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Cursor and clearing.
void lcd_goto_dot_xy(int32_t x, int32_t y);
int32_t get_lcd_x();
int32_t get_lcd_y();
int32_t lcd_x_add(int32_t dx);
void cls();
void clsn(uint8_t row, uint8_t n);
void lcd_clrline(int32_t row);
void lcd_clr_dot_line(int32_t y1, int32_t y2);
void store_screen();
void restore_screen();

// Dots and shapes.
void setdot(uint8_t x, uint8_t y);
void clrdot(uint8_t x, uint8_t y);
void lcd_wr_rec(uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2);
void slcd_buf(uint32_t word, uint32_t value, int32_t shift, uint32_t keep);
void dp_bmp(const uint8_t* image);
void out_dtbit(const uint8_t* glyph, int32_t bit, int32_t word, int32_t width);
void fix_hzdot(uint8_t* glyph);

// Contrast and controller.
uint8_t lcd_gray();
void lcd_init();
