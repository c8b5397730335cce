// The few calls the links make into the terminal's drivers above them: the processor clock the
// baud divisors and the infrared carrier come from, the software timer that spaces the infrared
// turnarounds, and the key buffer a wait for a byte gives way to. Declared here so that io
// includes nothing above it; the drivers define them, and their own headers include this one.
#pragma once
#include <cstdint>

extern uint32_t MCLK;  // term/target.cpp: set by the clock set-up

// term/tm_tick.cpp: a software timer runs out ms after it is set.
void set_timer(uint8_t slot, uint32_t ms);
uint8_t is_timer_over(uint8_t slot);

// term/key.cpp: whether a key waits in the one-key buffer, and taking it.
uint8_t kbhit();
uint8_t getch();
