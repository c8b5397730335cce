// Bytes on the infrared link (UART1 on channel 2). The link is half duplex: the receiver is off
// while a byte goes out, and software timer 2 spaces the turnarounds, so that a receive comes
// at least 5 ms after a transmit and a transmit at least 30 ms after the last byte received.
#include "hw/regs.h"
#include "io/comex.h"
#include "io/com_links.h"
#include "io/term_calls.h"

uint8_t h_ir_sta;

namespace {
constexpr uint8_t kTurnaroundTimer = 2;
constexpr uint32_t kAfterTransmitMs = 5, kAfterReceiveMs = 30;
constexpr uint32_t kTxBufferAndShifterEmpty = 0x6;  // UTRSTAT

void wait_turnaround() {
  while (!is_timer_over(kTurnaroundTimer)) {
  }
}

void wait_transmitter_empty() {
  while ((hw::UART1.UTRSTAT & kTxBufferAndShifterEmpty) != kTxBufferAndShifterEmpty) {
  }
}

uint8_t take_byte() {
  if (h_ir_sta) {
    h_ir_sta = 0;
    wait_turnaround();
  }
  uint8_t byte = links::uart_get(hw::UART1);
  set_timer(kTurnaroundTimer, kAfterReceiveMs);
  hw::UART1.UERSTAT.get();  // reading clears the error flags
  return byte;
}
}  // namespace

void ir_write(uint8_t byte) {
  if (h_ir_sta == 0) wait_turnaround();
  h_ir_sta = 1;
  hw::UART1.UCON &= ~0x3u;  // receiver off
  wait_transmitter_empty();
  hw::UART1.UTXH = byte;
  wait_transmitter_empty();
  hw::UART1.UCON |= 0x1;
  set_timer(kTurnaroundTimer, kAfterTransmitMs);
}

int ir_read(uint8_t* byte) {
  *byte = take_byte();
  return 0;
}

uint8_t ir_rxbuf() { return take_byte(); }

uint8_t ir_rxstate() {
  if (h_ir_sta) {
    wait_turnaround();
    h_ir_sta = 0;
  }
  return links::uart_rx_waiting(hw::UART1);
}
