// The reset entry of the host build: what the reset handler does on the board, then the
// firmware's start-up, which the caller hands in (system_start, term/target.h) as it hands the
// runner its reset entry: the seam sees nothing of the firmware above it.
#pragma once

[[noreturn]] void firmware_reset(void (*start)());
// Only the reset handler's register writes (for tests that start the board themselves).
void reset_registers();
