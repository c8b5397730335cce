// The terminal API's link calls: the terminal's serial port, UART0 and the infrared link opened
// (on non-zero) or closed by baud code, with results as open_rs232 and close_rs232 (io/com.h).
// Part of the terminal API (term/termsvc.h includes it), defined with the links they open.
#pragma once
#include <cstdint>

uint32_t get_api_bps(uint8_t code);
int cominit(uint8_t code, uint32_t line_control, int on);
int Uart0_Init(uint8_t code, uint32_t line_control, int on);
int ir_init(uint8_t code, uint32_t line_control, int on);
