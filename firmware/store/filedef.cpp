// The file store's device layer over the flash primitives, and the messages shown while a new
// store is created.
#include "store/filedef.h"
#include <cstring>
#include "hw/hw.h"
#include "hw/regs.h"
#include "store/flash.h"
#include "store/terminal.h"

namespace {

const FsScreen* screen = nullptr;

void progress_line(int32_t y, const char* text) {
  if (!screen) return;
  screen->lcd_goto_dot_xy(0, y);
  screen->scr_printf("%s", text);
}

}  // namespace

bool s_EraseSector(uint32_t sector_address) {
  store::wait_until_quiet();
  if (flash_block_erase(sector_address) != 0) return false;
  // Read back as for a write: an erase that did not take is reported, not trusted.
  return store::flash_erased(sector_address & ~(FLASH_SECTOR_SIZE - 1), FLASH_SECTOR_SIZE);
}

// Byte by byte up to a word boundary, then the AND of 16 words at a time, tested once for each
// 64 bytes (the log and whole blocks are scanned at every mount, and are mostly erased).
bool store::flash_erased(uint32_t addr, uint32_t bytes) {
  const uint8_t* p = hw::flash_ptr(addr);
  for (; bytes > 0 && (reinterpret_cast<uintptr_t>(p) & 3) != 0; --bytes)
    if (*p++ != 0xFF) return false;
  constexpr uint32_t kChunk = 16;
  const auto* words = reinterpret_cast<const uint32_t*>(p);
  for (; bytes >= 4 * kChunk; bytes -= 4 * kChunk, words += kChunk) {
    uint32_t all = 0xFFFFFFFFu;
    for (uint32_t i = 0; i < kChunk; ++i) all &= words[i];
    if (all != 0xFFFFFFFFu) return false;
  }
  for (p = reinterpret_cast<const uint8_t*>(words); bytes > 0; --bytes)
    if (*p++ != 0xFF) return false;
  return true;
}

int s_WriteFlash(uint32_t destination, const void* source, uint32_t words) {
  store::wait_until_quiet();
  if (words > FLASH_SIZE / 2) return -1;
  const uint32_t bytes = words * 2;
  if (block_write(source, destination, bytes) != 0) return -1;
  // Read back what was programmed: a word that did not take (or met 0 bits) is reported, so
  // the store moves the data elsewhere instead of trusting it.
  return std::memcmp(hw::flash_ptr(destination), source, bytes) == 0 ? 0 : 1;
}

void store::set_screen(const FsScreen* s) { screen = s; }

void store::put_screen_aside() {
  if (screen) screen->store_screen();
}

void store::bring_screen_back() {
  if (screen) screen->restore_screen();
}

void s_WriteFlashFailed() {
  if (screen) {
    screen->cls();
    screen->scr_printf("Fatal error:\n");
    screen->scr_printf("Write(F) failed!");
  }
  for (;;) hw::CLKCON |= 0x4;  // the terminal never continues; it idles between interrupts
}

// Nothing to check before a mount on this chip.
void s_CheckFlash() {}

void s_fInitStart() {
  if (!screen) return;
  screen->cls();
  screen->scr_printf("Create File System...");
}

void s_fEraseSector(uint32_t sector_address) {
  if (!screen) return;
  if (sector_address == FLASH_FAT_A) return progress_line(16, "Erase sector(01).. OK");
  if (sector_address == FLASH_FAT_B) return progress_line(32, "Erase sector(02).. OK");
  if (sector_address < FLASH_DATA || sector_address >= FLASH_SIZE ||
      (sector_address - FLASH_DATA) % FLASH_SECTOR_SIZE != 0)
    return;
  // Data sectors are numbered from 03. Lines 03 to 08 fill the screen under the first two; from
  // 09 on, nine lines go round under the title, which is cleared below before each round.
  const int n = int((sector_address - FLASH_DATA) / FLASH_SECTOR_SIZE) + 3;
  int32_t y = 16 * n;
  if (n >= 9) {
    if ((n - 1) % 9 == 0) screen->clsn(3, 18);
    y = 16 + 16 * ((n - 9) % 9);
  }
  screen->lcd_goto_dot_xy(0, y);
  screen->scr_printf("Erase sector(%02d)OK", n);
}

// The progress of a log replay is not shown.
int s_fStartPercent(int percent) { return percent; }
