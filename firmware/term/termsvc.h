// The terminal API: the application's door to the screen, the keys, conversions, the two small
// byte stores, delays, restart and the links (io/link_api.h).
#pragma once
#include <cstdint>
#include "hw/memory_map.h"
#include "io/link_api.h"  // the serial and infrared links

extern uint8_t scr_mode;  // non-zero: 16-pixel GB2312 text; zero: small 6 x 8 text

// Start and end.
void api_init();
[[noreturn]] void exit();

// Keys.
uint8_t key(uint8_t echo);
uint8_t keygo();

// Text screen, addressed in 8 x 8 cells from (1, 1).
void screen(uint8_t mode);
void moveto(uint8_t row, uint8_t column);
uint8_t getx();
uint8_t gety();
void putch(uint8_t ch);
void putstr(const char* text);
void putn(uint8_t n, const char* text);
void putch_h(uint8_t ch);
void putstr_h(const char* text);
void putn_h(uint8_t n, const char* text);
void putch_x(uint8_t ch, uint8_t inverse);
void putstr_x(const char* text, uint8_t inverse);
void putn_x(uint8_t n, const char* text, uint8_t inverse);
void putch_xs(uint8_t ch, uint8_t inverse);
void putstr_xs(const char* text, uint8_t inverse);
void putchhex(uint8_t value);

// Graphics.
void drawline(uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2);
void drawrect(uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2);

// Conversions.
uint8_t itos(uint32_t n, char* buffer);
uint8_t ltoa(uint32_t n, char* buffer);
uint8_t doubletoasc(double d, char* buffer);
int32_t stoi(uint8_t n, const char* text);
double strtod(const char* text);

// Storage: the parameter image in flash and the retained RAM area.
inline constexpr uint16_t PARAM_SIZE = 512;
uint16_t EEROM_read(uint16_t offset, uint16_t n, void* destination);
uint16_t EEROM_write(uint16_t offset, uint16_t n, const void* source);
uint16_t sram_read(uint16_t offset, uint16_t n, void* destination);
uint16_t sram_write(uint16_t offset, uint16_t n, const void* source);

// Timing.
void Delayus(uint16_t us);
void delay(uint32_t n);
void CPU_close_enbale(uint8_t on);
