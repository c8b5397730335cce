// Opening, closing and resuming the links by channel. The port, clock and timer registers
// changed here are also written by the timer-1 interrupt and the port lines, and the sleep
// calls this from inside an interrupt handler, so every read-modify-write runs masked.
#include "hw/regs.h"
#include "io/com.h"
#include "io/term_calls.h"

uint32_t com_para[4][2];

namespace {

using hw::modify_masked;

constexpr uint32_t kUart0Clock = 0x100, kUart1Clock = 0x200;  // CLKCON
constexpr uint32_t kGpe1Gpe2 = 0x3C, kGpe1Gpe2Uart = 0x28;    // PCONE
constexpr uint32_t kGpc12Gpc13 = 0x0F000000;                   // PCONC, 11 11: TxD1 and RxD1
constexpr uint32_t kGpc14 = 0x4000;                            // PDATC
constexpr uint32_t kGpf6Gpf7 = 0x7E000, kGpf6Gpf7Out = 0x12000, kGpf6Gpf7Uart = 0x24000;  // PCONF
constexpr uint32_t kGpf6Gpf7Pullup = 0xC0;                     // PUPF, 0 = pull-up on
constexpr uint32_t kGpe7 = 0xC000, kGpe7Tout4 = 0x8000;        // PCONE
constexpr uint32_t kGpe5Gpe6 = 0x3C00, kGpe5Gpe6Pullup = 0x60; // PCONE, PUPE
constexpr uint32_t kGpb3 = 0x08, kGpb10 = 0x400;               // PDATB
constexpr uint32_t kTimer4Prescaler = 0xFF0000;                // TCFG0
constexpr uint32_t kTimer4 = 0xF00000, kTimer4Reload = 0x800000, kTimer4Update = 0x200000,
                   kTimer4Start = 0x100000;                    // TCON
constexpr uint32_t kCarrierHz = 38000;

bool is_channel(int channel) { return channel >= COM_UART0 && channel <= COM_EXT; }

// UBRDIV for the baud: MCLK / (16 x baud) rounded, minus 1; -1 when no divisor gives the baud.
int32_t baud_divisor(uint32_t baud) {
  if (baud == 0) return -1;
  double rounded = double(MCLK) / (16.0 * baud) + 0.5;
  if (rounded < 1.0 || rounded >= 65537.0) return -1;
  return int32_t(rounded) - 1;
}

void uart_setup(const hw::UartRegs& uart, uint32_t line_control, uint32_t divisor) {
  uart.UFCON = 0xF7;  // FIFOs on and both reset; receive trigger 16, transmit trigger 12
  uart.UMCON = 0;
  uart.ULCON = line_control;
  uart.UCON = 5;      // receive and transmit by polling
  uart.UBRDIV = divisor;
  uart.UFCON = 0xF1;
}

void open_uart0() {
  modify_masked(hw::CLKCON, 0, kUart0Clock);
  modify_masked(hw::PCONE, kGpe1Gpe2, 0);
  modify_masked(hw::PCONE, 0, kGpe1Gpe2Uart);
}

void open_uart1() {
  modify_masked(hw::CLKCON, 0, kUart1Clock);
  modify_masked(hw::PCONF, kGpf6Gpf7, kGpf6Gpf7Out);
  modify_masked(hw::TCON, kTimer4, 0);
  modify_masked(hw::PCONC, 0, kGpc12Gpc13);
  modify_masked(hw::PDATC, 0, kGpc14);
}

// UART1 on the infrared pins, with timer 4 giving the carrier on TOUT4: its compare point at a
// third of the count.
void open_ir() {
  modify_masked(hw::CLKCON, 0, kUart1Clock);
  modify_masked(hw::PCONC, kGpc12Gpc13, 0);
  modify_masked(hw::PCONF, kGpf6Gpf7, kGpf6Gpf7Uart);
  modify_masked(hw::PUPF, kGpf6Gpf7Pullup, 0);
  modify_masked(hw::PCONE, kGpe7, kGpe7Tout4);
  modify_masked(hw::TCFG0, kTimer4Prescaler, 0);
  uint32_t count = MCLK / (2 * kCarrierHz);  // the timers count at MCLK / 2
  hw::TCNTB4 = count;
  hw::TCMPB4 = count / 3;
  modify_masked(hw::TCON, kTimer4, kTimer4Reload | kTimer4Update);
  modify_masked(hw::TCON, kTimer4Update, 0);
  modify_masked(hw::TCON, 0, kTimer4Start);
  modify_masked(hw::PDATB, 0, kGpb3);
}

void open_ext() {
  modify_masked(hw::PCONE, kGpe5Gpe6, 0);
  modify_masked(hw::PUPE, kGpe5Gpe6Pullup, 0);
  modify_masked(hw::PDATB, kGpb10, 0);
}

}  // namespace

int open_rs232(int channel, uint32_t baud, uint32_t line_control) {
  if (!is_channel(channel)) return -1;
  int32_t divisor = baud_divisor(baud);
  if (channel != COM_EXT && divisor < 0) return -1;
  com_para[channel][0] = baud;
  com_para[channel][1] = line_control;
  switch (channel) {
    case COM_UART0:
      open_uart0();
      uart_setup(hw::UART0, line_control, uint32_t(divisor));
      break;
    case COM_UART1:
      open_uart1();
      uart_setup(hw::UART1, line_control, uint32_t(divisor));
      break;
    case COM_IR:
      open_ir();
      uart_setup(hw::UART1, line_control, uint32_t(divisor));
      break;
    default:
      open_ext();  // the device has no UART to set up
  }
  return 0;
}

// UART1's clock stays on after channels 1 and 2: the other one may still use it.
int close_rs232(int channel) {
  switch (channel) {
    case COM_UART0:
      modify_masked(hw::PCONE, kGpe1Gpe2, 0);
      modify_masked(hw::CLKCON, kUart0Clock, 0);
      break;
    case COM_UART1:
      modify_masked(hw::PCONC, kGpc12Gpc13, 0);
      modify_masked(hw::PDATC, kGpc14, 0);
      break;
    case COM_IR:
      modify_masked(hw::PCONF, kGpf6Gpf7, kGpf6Gpf7Out);
      modify_masked(hw::TCON, kTimer4, 0);
      modify_masked(hw::PDATB, kGpb3, 0);
      break;
    case COM_EXT:
      modify_masked(hw::PDATB, 0, kGpb10);
      break;
  }
  return 0;
}

int com_resume(int channel) {
  if (!is_channel(channel)) return channel;
  return open_rs232(channel, com_para[channel][0], com_para[channel][1]);
}
