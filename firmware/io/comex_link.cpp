// The terminal's serial port, whose wiring the board variant byte gives (UART1 on variant 1,
// the external link device on variant 2), UART0, and the terminal API's calls that open and
// close links by baud code. The
// write functions test the variant for 1 and the read functions for 2, so any other value
// writes through the external device and reads through UART1.
#include "hw/regs.h"
#include "io/com.h"
#include "io/comex.h"
#include "io/com_links.h"
#include "io/link_api.h"
#include "io/term_calls.h"

namespace {
bool writes_to_uart1() { return hw::board_variant() == 1; }
bool reads_from_ext() { return hw::board_variant() == 2; }
int serial_port_channel() { return writes_to_uart1() ? COM_UART1 : COM_EXT; }

int open_or_close(int channel, uint8_t code, uint32_t line_control, int on) {
  return on ? open_rs232(channel, get_api_bps(code), line_control) : close_rs232(channel);
}
}  // namespace

uint32_t get_api_bps(uint8_t code) {
  struct Baud {
    uint8_t code;
    uint32_t baud;
  };
  static constexpr Baud kBauds[] = {{0, 1200},   {1, 2400},   {2, 4800},  {3, 9600},
                                    {4, 19200},  {5, 28800},  {6, 38400}, {7, 57600},
                                    {8, 76800},  {20, 110},   {21, 300},  {22, 600}};
  for (const Baud& b : kBauds)
    if (b.code == code) return b.baud;
  return 115200;
}

int cominit(uint8_t code, uint32_t line_control, int on) {
  return open_or_close(serial_port_channel(), code, line_control, on);
}

int comm_init(uint8_t code) { return cominit(code, 3, 1); }

uint8_t comwrite(uint8_t byte) {
  if (writes_to_uart1()) links::uart_send(hw::UART1, byte);
  else links::ext_send(byte);
  return byte;
}

uint8_t comm_stbyte(uint8_t byte) { return comwrite(byte); }

int comread(uint8_t* byte) {
  if (reads_from_ext()) {
    *byte = links::ext_get();
    return 0;
  }
  while (!links::uart_rx_waiting(hw::UART1)) {
  }
  uint32_t errors = hw::UART1.UERSTAT;
  *byte = hw::UART1.URXH;
  return (errors & 0x2) ? 1 : 0;  // parity error
}

uint8_t combuf() {
  uint8_t byte = 0;
  comread(&byte);
  return byte;
}

uint8_t comm_rcbytek() {
  bool ext = reads_from_ext();
  while (!(ext ? links::ext_has_byte() : links::uart_has_byte(hw::UART1))) {
    if (kbhit()) {
      getch();
      return 255;
    }
  }
  return ext ? hw::LINK_DATA : hw::UART1.URXH;
}

uint8_t comstate() {
  return reads_from_ext() ? links::ext_has_byte() : links::uart_rx_waiting(hw::UART1);
}

int Uart0_Init(uint8_t code, uint32_t line_control, int on) {
  return open_or_close(COM_UART0, code, line_control, on);
}

int ir_init(uint8_t code, uint32_t line_control, int on) {
  return open_or_close(COM_IR, code, line_control, on);
}

void Uart0_putbyte(uint8_t byte) { links::uart_send(hw::UART0, byte); }
uint8_t Uart0_getbyte() { return links::uart_get(hw::UART0); }
uint8_t Uart0_getrxbuf() { return links::uart_get(hw::UART0); }
uint8_t Uart0_getrxstate() { return links::uart_has_byte(hw::UART0); }
