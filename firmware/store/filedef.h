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

// The screen the store shows its creation progress and its fatal stop on: the display's own
// calls, which the display hands over when it starts. Before that the store shows nothing.
struct FsScreen {
  void (*cls)();
  void (*clsn)(uint8_t row, uint8_t n);
  void (*lcd_goto_dot_xy)(int32_t x, int32_t y);
  int (*scr_printf)(const char* format, ...);
  void (*store_screen)();
  void (*restore_screen)();
};

namespace store {

bool flash_erased(uint32_t addr, uint32_t bytes);  // the flash contents there, read as memory
void put_screen_aside();     // what was on the screen before a new store is created,
void bring_screen_back();  // and back to it afterwards
void set_screen(const FsScreen* screen);

}  // namespace store
