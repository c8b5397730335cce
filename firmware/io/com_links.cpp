/*
 * Polls the link's status before touching its data register, so no byte is written while the
 * sender is busy or read before arrival.
 */
#include "io/com_links.h"

namespace links {

void uart_send(const hw::UartRegs& uart, uint8_t byte) {
  while (!uart_can_send(uart)) {
  }
  uart.UTXH = byte;
}

uint8_t uart_get(const hw::UartRegs& uart) {
  while (!uart_has_byte(uart)) {
  }
  return uart.URXH;
}

void ext_send(uint8_t byte) {
  while (!ext_can_send()) {
  }
  hw::LINK_DATA = byte;
}

uint8_t ext_get() {
  while (!ext_has_byte()) {
  }
  return hw::LINK_DATA;
}

}  // namespace links
