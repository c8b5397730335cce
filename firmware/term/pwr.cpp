// Stop mode: everything the sleep changes is recorded first and put back after the wake, so
// the screen, the backlight, the reader's lines and the serial links are as they were.
#include "hw/memory_map.h"
#include "hw/regs.h"
#include "io/com.h"
#include "term/key.h"
#include "term/lcd.h"
#include "term/pwr.h"
#include "term/target.h"

volatile uint32_t bios_cnt[10];
uint32_t bios_data[10];
volatile uint32_t bios_flag;

namespace {
constexpr uint32_t kPowerKeyLine = 0x08;  // PDATG bit 3, low while pressed
constexpr uint32_t kBacklight = 0x200;

// The contactless reader's lines and their neighbours, kept across the sleep.
struct ReaderLines {
  uint32_t pdatc, pconc, pcone, pdate, pdatb;
  static constexpr uint32_t kDatC = 0x8000, kConC = 0xC0000000, kConE = 0x0F3C, kDatE = 0x33,
                            kDatB = 0x100;
  void record() {
    pdatc = hw::PDATC & kDatC;
    pconc = hw::PCONC & kConC;
    pcone = hw::PCONE & kConE;
    pdate = hw::PDATE & kDatE;
    pdatb = hw::PDATB & kDatB;
  }
  void restore() const {
    hw::PDATC = (hw::PDATC & ~kDatC) | pdatc;
    hw::PCONC = (hw::PCONC & ~kConC) | pconc;
    hw::PCONE = (hw::PCONE & ~kConE) | pcone;
    hw::PDATE = (hw::PDATE & ~kDatE) | pdate;
    hw::PDATB = (hw::PDATB & ~kDatB) | pdatb;
  }
};

bool variant_two() { return hw::board_variant() == 2; }

// The links the sleep closes or loses with its port settings, noted before it and resumed after.
struct LinksInUse {
  bool serial_port, infrared;
  static constexpr uint32_t kGpc12Gpc13 = 0x0F000000;                   // PCONC: 0 = closed
  static constexpr uint32_t kGpf6Gpf7 = 0x7E000, kGpf6Gpf7Uart = 0x24000;  // PCONF
  void note() {
    serial_port = variant_two() || (hw::PCONC & kGpc12Gpc13) != 0;
    infrared = (hw::PCONF & kGpf6Gpf7) == kGpf6Gpf7Uart;
  }
  void resume() const {
    if (serial_port) com_resume(hw::board_variant() == 1 ? COM_UART1 : COM_EXT);
    if (infrared) {
      delayms(800);
      com_resume(COM_IR);
      delayms(300);
    }
  }
};

void wait_power_key_released() {
  while (!(hw::PDATG & kPowerKeyLine)) delayms(10);
}
}  // namespace

void set_bios_data(uint32_t value, uint32_t index) {
  if (index > 9) return;
  disable();
  bios_cnt[index] = value;
  bios_data[index] = value;
  enable();
}

uint32_t use_stop_switch(uint32_t on) {
  if (on) {
    bios_cnt[1] = bios_data[1];
    bios_flag = bios_flag & ~0x100u;
    return bios_flag;
  }
  bios_flag = bios_flag | 0x100;
  bios_cnt[1] = 0;
  return 0;
}

void stop_port_set() {
  using namespace hw;
  PCONB = 0xC0;
  PDATB = 0x4C0;
  PDATE = 0;
  PUPE = 0xFF;
  PCONE = 0x5555;
  PDATF = 0;
  PCONF = 0x12555;
  if (variant_two()) PCONE &= ~0x3C00u;
  PUPF = 0x1FF;
  RTCCON = 0;
  LCDCON1 &= ~1u;
  PUPG = 3;
  PDATG = 0;
}

void stop_mode_ent(uint32_t wake_by_any_key) {
  using namespace hw;
  LinksInUse links;
  links.note();
  bool backlight = PDATC & kBacklight;
  ReaderLines lines;
  lines.record();
  enable_beep();
  delayms(70);
  disable_beep();
  uint32_t intmsk = INTMSK, clkcon = CLKCON;
  PDATC &= ~(0x0C00u | kBacklight);
  close_rs232(COM_UART1);
  pow_ctrl();
  CLKCON |= 0x1000;
  delayms(30);
  ADCCON = 0x20;
  delayms(20);
  INTMSK = kIrqGlobalMask;
  PCONC = 0x50555555;
  PDATC = wake_by_any_key ? 0x100 : 0x11F;
  stop_port_set();
  wait_power_key_released();
  delayms(10);
  wait_power_key_released();
  spin(30);
  CLKCON = 1;  // the processor stops until the power key wakes it
  spin(30);
  CLKCON = clkcon & ~0x7u;
  Port_Init();
  delayms(20);
  PDATC |= 0x0C00;
  lcd_init();
  enable_beep();
  for (int high = 0; high < 5000;) high = (PDATG & kPowerKeyLine) ? high + 1 : 0;
  disable_beep();
  I_ISPC = 0xFFFFFFFF;
  INTMSK = intmsk;
  links.resume();
  if (backlight) PDATC |= kBacklight;
  lines.restore();
  CLKCON |= 0x1000;
}
