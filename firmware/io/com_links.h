// Byte moves on the UARTs and the external link device, shared by the serial port layer and
// the terminal's link functions. Every wait is unbounded: a link that never gets ready blocks.
#pragma once
#include <cstdint>
#include "hw/regs.h"

namespace links {

// A UART takes another byte while its transmit FIFO holds at most 10.
inline bool uart_can_send(const hw::UartRegs& uart) { return ((uart.UFSTAT >> 4) & 0xF) <= 10; }
inline bool uart_has_byte(const hw::UartRegs& uart) { return uart.UTRSTAT & 0x1; }
// The receive FIFO's count as well: a full FIFO reads count 0 with its full flag.
inline bool uart_rx_waiting(const hw::UartRegs& uart) {
  return (uart.UFSTAT & 0xF) || (uart.UTRSTAT & 0x1);
}
// The external device's status lines: GPE5 high while it sends, GPE6 high while it has nothing.
inline bool ext_can_send() { return !(hw::PDATE & 0x20); }
inline bool ext_has_byte() { return !(hw::PDATE & 0x40); }

void uart_send(const hw::UartRegs& uart, uint8_t byte);
uint8_t uart_get(const hw::UartRegs& uart);
void ext_send(uint8_t byte);
uint8_t ext_get();

}  // namespace links
