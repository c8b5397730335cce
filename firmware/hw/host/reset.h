// The reset entry of the host build: what the reset handler does on the board, then the
// firmware's start-up. Host programs hand it to the runner.
#pragma once

[[noreturn]] void firmware_reset();
// Only the reset handler's register writes (for tests that start the board themselves).
void reset_registers();
