// Port lines and link primitives. Port lines: the contactless reader's wiring under small line
// numbers; Port_Set drives a line or changes the direction of a set of lines, Port_Get reads
// one; nothing above them knows the pins. Links: byte functions for the terminal's serial port,
// UART0 and the infrared link (the calls that open them are in the terminal API, io/link_api.h).
#pragma once
#include <cstdint>

inline constexpr int LINE_RC_POWER = 0;  // GPC15: reader supply, 1 = on
inline constexpr int LINE_RC_NSS = 1;    // GPE4: chip select, active low
inline constexpr int LINE_GPB8 = 2;      // GPB8: no user
inline constexpr int LINE_RC_SCK = 3;    // GPE2: serial clock
inline constexpr int LINE_RC_MOSI = 4;   // GPE1: data to the reader
inline constexpr int LINE_RC_MISO = 5;   // GPE5: data from the reader (input)

// Codes in the line argument of Port_Set whose level argument is a mask of lines (bit n: line n).
inline constexpr int LINE_SET_INPUT = 100;
inline constexpr int LINE_SET_OUTPUT = 101;

extern "C" {
void Port_Set(int line, int level);
int Port_Get(int line);
}

// The terminal's serial port: UART1 on board variant 1, the external link device otherwise.
int comm_init(uint8_t code);  // opens it at the baud code, 8 data bits, no parity, 1 stop bit
uint8_t comwrite(uint8_t byte);
uint8_t comm_stbyte(uint8_t byte);
int comread(uint8_t* byte);  // 1 when the byte came with a parity error
uint8_t combuf();
uint8_t comm_rcbytek();      // 255 when a key came first (the key is taken)
uint8_t comstate();

// UART0.
void Uart0_putbyte(uint8_t byte);
uint8_t Uart0_getbyte();
uint8_t Uart0_getrxbuf();
uint8_t Uart0_getrxstate();

// The infrared link.
extern uint8_t h_ir_sta;  // 1 after an infrared transmit, 0 after a receive
void ir_write(uint8_t byte);
int ir_read(uint8_t* byte);
uint8_t ir_rxbuf();
uint8_t ir_rxstate();
