#include "hw/host/reset.h"
#include "board.h"
#include "hw/regs.h"
#include "term/target.h"

void firmware_reset() {
  using namespace hw;
  // Fresh RAM already holds zeros in the zero-initialised data; the registers come up as the
  // reset handler leaves them: watchdog off, every interrupt masked and cleared, clocks set.
  WTCON = 0;
  INTMSK = 0x07FFFFFF;
  I_ISPC = 0x07FFFFFF;
  F_ISPC = 0x07FFFFFF;
  LOCKTIME = 0xFFF;
  CLKCON = 0xC80;
  irq_fiq_disable();
  system_start();
}
