// Board initialisation, interrupt masking, busy-wait delays, cache, clock and restart.
#include "hw/memory_map.h"
#include "hw/regs.h"
#include "term/key.h"
#include "term/lcd.h"
#include "term/target.h"
#include "term/termsvc.h"
#include "term/tm.h"

int FIRMWARE_MAIN();

// Clock rate in Hz. watchdog_wait and init_sys_clk size their counts from it, so it must be set
// before either runs and must change together with the PLL registers.
uint32_t MCLK;

__attribute__((used)) extern const AppInfoRecord AppInfo = {
    "Veltrane终端", "mr2009box0a1b2c", "1.00", "Veltrane", "00001", "2009051611111",
    6, 2, {0, 0, 0, 0}, 0xFE, {}};

namespace {
constexpr hw::Fault kFaults[] = {hw::Fault::Undefined, hw::Fault::Swi, hw::Fault::Prefetch,
                                 hw::Fault::Data};
constexpr uint32_t kWatchdogPending = hw::irq_bit(hw::Irq::Watchdog);

void fill_fault_slots() {
  for (hw::Fault fault : kFaults) hw::set_vector(hw::fault_slot(fault), HaltAbort);
}

// One watchdog run of us microseconds or more, in chunks of at most 512 counts per MHz.
void watchdog_wait(uint32_t us) {
  using namespace hw;
  // One count is taken as one microsecond. At 32 MHz a chunk is 32 x 512 = 16384 counts, so 40000
  // us runs as 16384 + 16384 + 7232. Each WTDAT written in the loop takes effect at the next
  // reload, so it is set before waiting for the current run to end.
  uint32_t chunk = MCLK / 1000000 * 512;
  if (chunk > us) chunk = us;
  WTCON = 0x104;
  WTDAT = chunk;
  WTCNT = chunk;
  INTPND = INTPND & ~kWatchdogPending;
  WTCON |= 0x20;
  for (;;) {
    uint32_t remaining = us - chunk;
    if (chunk > remaining) {  // the next reload covers exactly what is left
      WTDAT = remaining;
      chunk = remaining;
    }
    wait_until(INTPND.addr, kWatchdogPending, kWatchdogPending);
    // Cleared after each run, or the next wait would end at once on the old pending bit.
    INTPND = INTPND & ~kWatchdogPending;
    if (remaining == 0) return;
    us = remaining;
  }
}
}  // namespace

// Whole registers are overwritten, including the backlight bit 0x200 of PDATC, which ends up
// clear. stop_mode_ent therefore records what it needs beforehand and puts it back after calling
// this.
void Port_Init() {
  using namespace hw;
  PCONA = 0x3FF;
  PDATA = 0x3FF;
  PCONB = 0xC0;
  PDATB = 0xC0;
  PDATC = 0xEF;
  PCONC = 0x50555555;
  PUPC = 0xFFFF;
  PCOND = 0xAAAA;
  PUPD = 0xFF;
  PDATE = 0x40;
  PCONE = 0x4155;
  PUPE = 0xFF;
  PDATF = 0;
  PCONF = 0x2555;
  PUPF = 0x1FF;
  PDATG = 0;
  PCONG = 5;
  PUPG = 3;
  SPUCR = 0;
}

void TargetResetInit() {
  using namespace hw;
  disable();
  CLKCON = 0x1CC0;
  SYSCFG = 0;
  NCACHBE0 = 0x20000190;
  NCACHBE1 = 0x60004000;
  SYSCFG = 0x0E;
  PLLCON = 0x00038081;
  CLKSLOW = 9;
  Port_Init();
  fill_fault_slots();
  INTCON = 5;
  INTMOD = 0;
  // Must agree with PLLCON above: m = 0x38, p = 8, s = 1 gives (56 + 8) x 10 MHz / (10 x 2) = 32
  // MHz.
  MCLK = 32000000;
  lcd_init();
  init_second_tick();
  init_sys_clk();
  enable();
}

void Isr_Init() {
  fill_fault_slots();
  hw::INTCON = 5;
  hw::INTMOD = 0;
}

void enable() { hw::irq_enable(); }
void disable() { hw::irq_fiq_disable(); }

void HaltAbort() {
  hw::FaultState s = hw::fault_state(__builtin_return_address(0));
  cls();
  scr_printf("程序出错了!\r\n地址=0x%08x\r\nSPSR_c=0x%02x\r\nCPSR_c=0x%02x", unsigned(s.link),
             unsigned(s.saved_mode), unsigned(s.mode));
  delayms(5000);
  reboot();
}

void delayus(uint32_t us) {
  if (us != 0) watchdog_wait(us);
}

void delayms(uint32_t ms) {
  if (ms == 0) return;
  // 4200000 ms is 4.2e9 us, which still fits in 32 bits; longer delays are split so that ms * 1000
  // cannot overflow.
  while (ms > 4200000) {
    watchdog_wait(4200000000u);
    ms -= 4200000;
  }
  watchdog_wait(ms * 1000);
}

void cach_flushing() {
  uint32_t saved = hw::SYSCFG;
  hw::SYSCFG = 0;
  // Clears one word in every 16 bytes over 40960 bytes, with SYSCFG at zero meanwhile and its
  // former value put back afterwards.
  for (uint32_t i = 0; i < 2560; ++i) hw::write32(0x10002000 + i * 16, 0);
  hw::SYSCFG = saved;
}

void reboot() {
  using namespace hw;
  disable_beep();
  if (PDATC & 0x200) {
    // With the backlight on, a watchdog reset clears the whole chip.
    modify_masked(PDATC, 0x0C00, 0);
    WTCNT = 0;
    WTCNT = 10;
    WTDAT = 10;
    WTCON = 0x21;
    for (;;) spin(1000);
  }
  cach_flushing();
  SYSCFG = 0;
  jump_to_loader();
}

// A zero m selects the slow clock, where s must not be zero because it divides: s = 1 gives 5 MHz.
// Otherwise MCLK follows from m, p and s, and m + 8 may be at most 429 before the product exceeds
// 32 bits.
void PllValueCtrl(uint32_t m, uint32_t p, uint32_t s) {
  if (m != 0) {
    hw::PLLCON = m << 12 | p << 4 | s;
    MCLK = (m + 8) * 10000000 / ((p + 2) << s);
    hw::CLKSLOW = 9;
  } else {
    MCLK = 10000000 / (2 * s);
    hw::CLKSLOW = (s & 0xF) | 0x30;
  }
}

void call_nop() {}

void system_start() {
  TargetResetInit();
  api_init();
  FIRMWARE_MAIN();
  reboot();
}
