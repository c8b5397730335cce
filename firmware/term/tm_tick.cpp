// The two ticks, the microsecond clock and the software timers.
#include "hw/memory_map.h"
#include "hw/regs.h"
#include "term/key.h"
#include "term/pwr.h"
#include "term/target.h"
#include "term/tm.h"

volatile uint32_t sys_clk;
volatile uint32_t iTickCnt;
uint32_t iTickRead;
uint32_t l_tm_wait[32][2];
// One bit per slot: taken in fg_tmuse, timed in 10 ms ticks instead of microseconds in fg_tm_clk.
// l_tm_wait holds each slot's start and end.
uint32_t fg_tmuse;
uint32_t fg_tm_clk;

namespace {
constexpr uint32_t kTickMaxMs = 2147482;  // beyond this ms x 1000 needs more than 31 bits

uint32_t now_in(bool ticks) { return ticks ? get_now_clk() : get_now_usclk(); }
}  // namespace

void init_sys_clk() {
  using namespace hw;
  CLKCON |= 0x8;
  TCFG0 = 0;
  TCON = 0;
  // At 32 MHz this is 79. One count then lasts 5 us and 2000 counts make the 10 ms tick, the
  // figures get_now_usclk relies on.
  TCFG0 = (TCFG0 & ~0xFFu) | (MCLK / 400000 - 1);
  TCFG1 = 0;
  TCNTB1 = 2000;
  TCMPB1 = TCNTB1 - 1;
  TCON = 0x200;
  set_vector(irq_slot(Irq::Timer0), Timer0Done);
  set_vector(irq_slot(Irq::Timer1), Timer1Done);
  TCON = (TCON & ~0xFFFu) | 0x900;
  // Slots 0 to 3 are reserved: req_timer does not hand them out and free_timer refuses them.
  fg_tmuse = 0xF;
  INTMSK &= ~(kIrqGlobalMask | irq_bit(Irq::Timer1));
}

void init_second_tick() {
  iTickRead = iTickCnt;
  hw::TICNT = 0xFF;
  hw::set_vector(hw::irq_slot(hw::Irq::Tick), Rtc_Tick);
  hw::INTMSK &= ~hw::irq_bit(hw::Irq::Tick);
}

IRQ_HANDLER void Timer1Done() {
  hw::I_ISPC = hw::irq_bit(hw::Irq::Timer1);
  sys_clk = sys_clk + 1;
  sys_intr_scan();
}

IRQ_HANDLER void Timer0Done() {
  hw::I_ISPC = hw::irq_bit(hw::Irq::Timer0);
  if (iBeepCnt == 0 || --iBeepCnt == 0) disable_beep();
}

IRQ_HANDLER void Rtc_Tick() {
  iTickCnt = iTickCnt + 1;
  if (bios_cnt[0]) bios_cnt[0] = bios_cnt[0] - 1;
  // Acknowledged before the sleep below, which runs inside this handler and returns only after the
  // wake. The countdown is then reloaded, so the idle time starts afresh.
  hw::I_ISPC = hw::irq_bit(hw::Irq::Tick);
  if (bios_cnt[1] == 0) return;
  bios_cnt[1] = bios_cnt[1] - 1;
  if (bios_cnt[1] == 0) {
    stop_mode_ent(0);
    bios_cnt[1] = bios_data[1];
  }
}

uint32_t have_second_tick() {
  uint32_t now = iTickCnt;
  if (now == iTickRead) return 0;
  uint32_t diff = now > iTickRead ? now - iTickRead : iTickRead - now;
  iTickRead = now;
  return diff;
}

uint32_t get_now_clk() {
  uint32_t a = sys_clk, b = sys_clk;
  while (a != b) {
    a = b;
    b = sys_clk;
  }
  return a;
}

uint32_t get_now_usclk() {
  uint32_t t = sys_clk;
  uint32_t c = hw::TCNTO1;
  if (sys_clk != t) {  // the tick came in between: take a fresh pair
    t = sys_clk;
    c = hw::TCNTO1;
  }
  // The counter runs down from 2000: tick 3 with 1400 left is 30000 + 600 x 5 = 33000 us. The
  // result wraps after about 71 minutes.
  return t * 10000 + (2000 - c) * 5;
}

uint8_t req_timer() {
  for (uint8_t i = 0; i < 32; ++i)
    if (!(fg_tmuse & (1u << i))) {
      fg_tmuse |= 1u << i;
      return i;
    }
  // With every slot taken, the caller shares slot 31 with its holder.
  return 31;
}

void free_timer(uint8_t slot) {
  if (slot >= 4 && slot <= 31) fg_tmuse &= ~(1u << slot);
}

void set_timer(uint8_t slot, uint32_t ms) {
  if (slot > 31) return;
  uint32_t now, end;
  if (ms > kTickMaxMs) {
    now = get_now_clk();
    end = now + ms / 10;
    fg_tm_clk |= 1u << slot;
  } else {
    now = get_now_usclk();
    end = now + ms * 1000;
    fg_tm_clk &= ~(1u << slot);
  }
  l_tm_wait[slot][0] = now;
  l_tm_wait[slot][1] = end;
}

uint8_t is_timer_over(uint8_t slot) {
  if (slot > 31) return 1;
  uint32_t now = now_in(fg_tm_clk & (1u << slot));
  uint32_t& start = l_tm_wait[slot][0];
  uint32_t end = l_tm_wait[slot][1];
  if (start == end) return 1;
  // An end below the start means the clock wraps on the way. Starting at 4294000000 us, one second
  // ends at 32704, so the timer runs while now is past the start or still below the end.
  bool running = start < end ? (start <= now && now < end) : (now >= start || now < end);
  if (running) return 0;
  // Equal times mark the timer as over for good; otherwise it would seem to run again once the
  // clock came round.
  start = end;
  return 1;
}
