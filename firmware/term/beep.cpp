// The beeper on GPE3: the PWM output of timer 0 while it sounds, a low output while silent.
#include "hw/memory_map.h"
#include "hw/regs.h"
#include "term/key.h"
#include "term/target.h"

uint32_t iBeepCnt;

namespace {
constexpr uint32_t kTimer0Irq = hw::irq_bit(hw::Irq::Timer0);
constexpr uint32_t kGpe3Field = 0xC0;  // PCONE bits 7:6
}

void enable_beep() {
  uint32_t saved = hw::irq_save_disable();
  hw::PCONE = (hw::PCONE & ~kGpe3Field) | 0x80;  // TOUT0
  hw::TCNTB0 = 100;
  hw::TCMPB0 = hw::TCNTB0 / 2;
  hw::TCON = (hw::TCON & ~0xFu) | 0xA;  // manual update, auto-reload
  hw::TCON = (hw::TCON & ~0xFu) | 0x9;  // start, auto-reload
  hw::INTMSK |= kTimer0Irq;
  hw::irq_restore(saved);
}

void disable_beep() {
  uint32_t saved = hw::irq_save_disable();
  hw::PCONE = (hw::PCONE & ~kGpe3Field) | 0x40;  // plain output
  hw::PDATE &= ~0x8u;
  hw::TCON &= ~0xFu;
  iBeepCnt = 0;
  hw::INTMSK |= kTimer0Irq;
  hw::irq_restore(saved);
}

uint32_t is_beep_on() { return hw::TCON & 0xF; }
void wait_beep_off() { hw::wait_until(hw::TCON.addr, 0xF, 0); }

void Beep(uint32_t ms) {
  if (ms == 0) return;
  enable_beep();
  delayms(ms);
  disable_beep();
}

void beep(uint8_t ms) { Beep(ms); }
void bell(uint8_t n) { Beep(uint32_t(n) * 10); }
