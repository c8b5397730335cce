// The serial port layer: links opened, closed and resumed by channel number, and byte
// functions on the channel sel_com selected.
#pragma once
#include <cstdint>

inline constexpr int COM_UART0 = 0;  // UART0 on GPE1 and GPE2 (the reader's data-out and clock)
inline constexpr int COM_UART1 = 1;  // UART1 on GPC12 and GPC13
inline constexpr int COM_IR = 2;     // UART1 on GPF6 and GPF7 with the timer-4 carrier on TOUT4
inline constexpr int COM_EXT = 3;    // the external link device on the memory bus

// For each channel the baud rate and line control it was last opened with; zero until then.
extern uint32_t com_para[4][2];
// The channel of the byte functions: 1 UART1, 3 the external device, any other value UART0.
extern uint8_t com_num;

int open_rs232(int channel, uint32_t baud, uint32_t line_control);
int close_rs232(int channel);
int com_resume(int channel);
int sel_com(int channel);

uint8_t send_com_char(uint8_t byte);
uint8_t get_com_char();
uint8_t have_com_char();
void clear_com();
const char* send_com_str(const char* text);
int com_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
