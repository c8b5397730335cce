// Slot table of the table database while the terminal has no file store to open tables from:
// every open fails as for a missing file, so no slot is ever in use and no table is current.
#include "db/dbf.h"

namespace {
constexpr uint32_t kSlots = 16;
constexpr uint8_t kBadSlot = 1, kCannotOpen = 3;
}  // namespace

uint8_t libuse(const char*, uint32_t slot) { return uint8_t(slot) >= kSlots ? kBadSlot : kCannotOpen; }
uint8_t libopen(uint32_t slot) { return uint8_t(slot) >= kSlots ? 2 : 1; }
uint8_t libset(uint32_t, uint32_t) { return 2; }
int libread(char*) { return 0; }
int libwrite(const char*) { return 0; }
uint32_t libsumr() { return 0; }
