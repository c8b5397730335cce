// What the store asks of the rest of the terminal, which provides it (term/termsvc_fs.cpp): the
// store sits below the terminal's services and includes none of them.
#pragma once
#include <cstdint>

namespace store {

// A beep that has started would sound through a whole flash operation (the interrupts that end
// it are masked meanwhile): it is waited out first.
void wait_until_quiet();
// After a write to the cached part of the flash.
void flush_cache();
// The number this application's files are marked with.
uint8_t app_number();
// The date and time, BCD year, month, day, hour, minute, second.
void now(uint8_t (&bcd)[6]);

}  // namespace store
