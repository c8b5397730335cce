// Register map of the S3C44B0X as the firmware uses it, under the chip's own names.
#pragma once
#include "hw/hw.h"

namespace hw {
// System configuration and cache.
inline constexpr Reg SYSCFG{0x01C00000}, NCACHBE0{0x01C00004}, NCACHBE1{0x01C00008};
// Clock and power.
inline constexpr Reg PLLCON{0x01D80000}, CLKCON{0x01D80004}, CLKSLOW{0x01D80008}, LOCKTIME{0x01D8000C};
// Interrupt controller.
inline constexpr Reg INTCON{0x01E00000}, INTPND{0x01E00004}, INTMOD{0x01E00008}, INTMSK{0x01E0000C},
    I_ISPC{0x01E00024}, F_ISPC{0x01E0003C};
// I/O ports.
inline constexpr Reg PCONA{0x01D20000}, PDATA{0x01D20004}, PCONB{0x01D20008}, PDATB{0x01D2000C},
    PCONC{0x01D20010}, PDATC{0x01D20014}, PUPC{0x01D20018}, PCOND{0x01D2001C}, PDATD{0x01D20020},
    PUPD{0x01D20024}, PCONE{0x01D20028}, PDATE{0x01D2002C}, PUPE{0x01D20030}, PCONF{0x01D20034},
    PDATF{0x01D20038}, PUPF{0x01D2003C}, PCONG{0x01D20040}, PDATG{0x01D20044}, PUPG{0x01D20048},
    SPUCR{0x01D2004C}, EXTINT{0x01D20050}, EXTINTPND{0x01D20054};
// Watchdog.
inline constexpr Reg WTCON{0x01D30000}, WTDAT{0x01D30004}, WTCNT{0x01D30008};
// PWM timers.
inline constexpr Reg TCFG0{0x01D50000}, TCFG1{0x01D50004}, TCON{0x01D50008}, TCNTB0{0x01D5000C},
    TCMPB0{0x01D50010}, TCNTO0{0x01D50014}, TCNTB1{0x01D50018}, TCMPB1{0x01D5001C},
    TCNTO1{0x01D50020}, TCNTB4{0x01D5003C}, TCMPB4{0x01D50040}, TCNTO4{0x01D50044};
// A/D converter.
inline constexpr Reg ADCCON{0x01D40000};
// Real-time clock (byte registers).
inline constexpr Reg8 RTCCON{0x01D70040}, BCDSEC{0x01D70070}, BCDMIN{0x01D70074},
    BCDHOUR{0x01D70078}, BCDDATE{0x01D7007C}, BCDDAY{0x01D70080}, BCDMON{0x01D70084},
    BCDYEAR{0x01D70088}, TICNT{0x01D7008C};
// UARTs 0 and 1: the same register set from two bases.
struct UartRegs {
  Reg ULCON, UCON, UFCON, UMCON, UTRSTAT, UERSTAT, UFSTAT;
  Reg8 UTXH, URXH;
  Reg UBRDIV;
};
constexpr UartRegs uart_regs(uint32_t base) {
  return {{base}, {base + 0x04}, {base + 0x08}, {base + 0x0C}, {base + 0x10}, {base + 0x14},
          {base + 0x18}, {base + 0x20}, {base + 0x24}, {base + 0x28}};
}
inline constexpr UartRegs UART0 = uart_regs(0x01D00000), UART1 = uart_regs(0x01D04000);
// LCD controller.
inline constexpr Reg LCDCON1{0x01F00000}, LCDCON2{0x01F00004}, LCDSADDR1{0x01F00008},
    LCDSADDR2{0x01F0000C}, LCDSADDR3{0x01F00010}, LCDCON3{0x01F00040};
// The external link device on the memory bus, one byte wide.
inline constexpr Reg8 LINK_DATA{0x04000000};
}  // namespace hw
