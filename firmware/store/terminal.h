// What the store asks of the rest of the terminal, which provides it (term/termsvc_fs.cpp): the
// store sits below the terminal's services and includes none of them.
#pragma once
#include <cstdint>

// A beep that has started would sound through a whole flash operation (the interrupts that end
// it are masked meanwhile): it is waited out first.
void s_WaitBeepOff();
// After a write to the cached part of the flash.
void s_FlushCache();
// The number this application's files are marked with.
uint8_t s_AppNumber();
// The date and time, BCD year, month, day, hour, minute, second.
void s_Now(uint8_t (&bcd)[6]);
