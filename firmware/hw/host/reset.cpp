#include "hw/host/reset.h"
#include <cstdlib>
#include "sim/board/board.h"
#include "hw/regs.h"

void reset_registers() {
  using namespace hw;
  // Watchdog off, every interrupt masked and cleared, clocks set; IRQ and FIQ masked.
  WTCON = 0;
  INTMSK = 0x07FFFFFF;
  I_ISPC = 0x07FFFFFF;
  F_ISPC = 0x07FFFFFF;
  LOCKTIME = 0xFFF;
  CLKCON = 0xC80;
  irq_fiq_disable();
}

void firmware_reset(void (*start)()) {
  // Fresh RAM already holds zeros in the zero-initialised data (each boot is a new process).
  reset_registers();
  start();
  std::abort();  // the start-up never returns
}
