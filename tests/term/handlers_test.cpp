// The interrupt handlers that no flow of the running system unmasks, each entered through its
// slot of the interrupt table as the board raises its source.
#include <gtest/gtest.h>
#include "hw/memory_map.h"
#include "hw/regs.h"
#include "term/key.h"
#include "term/pwr.h"
#include "term/target.h"
#include "term_fixture.h"

using Handlers = Booted;

// set_idle_key makes the power key and the keypad's rows wake sources: a key going down enters
// ExInt3Done (the power key) or ExInt4567Done (a row), which notes its line in bios_flag and
// clears what it served.
TEST_F(Handlers, WakeSourcesNoteTheirLineAndClearTheirRequest) {
  struct Case { const char* key; uint32_t noted; } cases[] = {
      {"POWER", 0x10}, {"1", 0}, {"4", 0}, {"7", 0}, {"ENTER", 0}};
  for (Case& c : cases) {
    const sim::Keypad::Key k = key(c.key);
    if (k.column >= 0) c.noted = 1u << (k.row - 4);  // EINT4 to EINT7 are the rows
    bios_flag = 0;
    set_idle_key();
    board().keypad.press(k);
    advance_ms(1);
    EXPECT_EQ(bios_flag, c.noted) << c.key;
    EXPECT_EQ(hw::EXTINTPND, 0u) << c.key;
    EXPECT_EQ(board().intc.pending() & (hw::irq_bit(hw::Irq::Eint3) | hw::irq_bit(hw::Irq::Eint4567)), 0u) << c.key;
    board().keypad.release(k);
    advance_ms(30);
  }
}

// Timer0Done counts the beeper's periods down and switches it off at the last one.
TEST_F(Handlers, Timer0CountsTheBeepDown) {
  struct Case { uint32_t count, left; bool sounding; } cases[] = {
      {0, 0, false}, {1, 0, false}, {3, 2, true}};
  for (const Case& c : cases) {
    enable_beep();  // which masks the timer's interrupt
    hw::INTMSK = hw::INTMSK & ~hw::irq_bit(hw::Irq::Timer0);
    iBeepCnt = c.count;
    disable();
    board().intc.request(hw::Irq::Timer0);
    enable();  // the request is taken here, before the timer's next period
    EXPECT_EQ(iBeepCnt, c.left) << c.count;
    EXPECT_EQ(is_beep_on() != 0, c.sounding) << c.count;
    EXPECT_EQ(board().intc.pending() & hw::irq_bit(hw::Irq::Timer0), 0u) << c.count;
    disable_beep();
  }
}
