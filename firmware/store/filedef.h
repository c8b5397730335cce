// The file store's device layer over the flash primitives, and the messages shown while a new
// store is created.
#pragma once
#include <cstdint>

bool s_EraseSector(uint32_t sector_address);  // false: the erase failed or did not take
// 0 = programmed; any other value: the program step failed (the store then recovers).
int s_WriteFlash(uint32_t destination, const void* source, uint32_t words);
[[noreturn]] void s_WriteFlashFailed();
void s_CheckFlash();
void s_fInitStart();
void s_fEraseSector(uint32_t sector_address);
int s_fStartPercent(int percent);
