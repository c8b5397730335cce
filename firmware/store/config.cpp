// Circular record pages: each save programs the record into the next erased slot of its 4 KB
// page, a read returns the newest complete record, and the page is erased only when it is full.
#include "store/config.h"
#include <cstring>
#include "hw/hw.h"
#include "store/flash.h"
#include "store/terminal.h"

namespace {

constexpr uint32_t kPageSize = FLASH_SMALL_SECTOR_SIZE;
constexpr int kSmallRecordMax = 128;
constexpr uint16_t kValidMark = 0x5AA5;
constexpr uint8_t kValidMarkBytes[2] = {0xA5, 0x5A};  // kValidMark as it lies in flash

constexpr char kDefaultDigits[] = BOXREADER_SETTING_DIGITS;
static_assert(sizeof kDefaultDigits == 7, "the setting's default digits are six characters");

// How records of one length lie in a page. Slot sizes are powers of two, so slots tile the page.
// A record of up to 128 bytes fills the smallest slot of 4 to 128 bytes that holds it. A longer
// one (the parameter image) may hold whole runs of 0xFF bytes, so its slot also ends in a commit
// word, programmed last, that tells a complete record from one cut short by a power loss.
struct Layout {
  uint32_t slot = 0;  // 0: no layout for this length
  bool commit = false;
};

Layout layout_for(int length) {
  if (length <= 0 || length > int(kPageSize)) return {};
  const bool commit = length > kSmallRecordMax;
  const uint32_t need = uint32_t(length) + (commit ? 2 : 0);
  uint32_t slot = 4;
  while (slot < need) slot *= 2;
  if (slot > kPageSize) return {};
  return {slot, commit};
}

bool page_in_flash(uint32_t page) {
  return page % kPageSize == 0 && page < FLASH_SIZE;
}

uint16_t word_at(uint32_t address) {
  const uint8_t* p = hw::flash_ptr(address);
  return uint16_t(p[0] | p[1] << 8);
}

bool erased(uint32_t address, uint32_t bytes) {
  const uint8_t* p = hw::flash_ptr(address);
  for (uint32_t i = 0; i < bytes; ++i)
    if (p[i] != 0xFF) return false;
  return true;
}

// Offset of the first slot whose bytes are all 0xFF, or the page size when every slot holds data.
uint32_t first_erased_slot(uint32_t page, uint32_t slot) {
  uint32_t offset = 0;
  while (offset < kPageSize && !erased(page + offset, slot)) offset += slot;
  return offset;
}

// Offset of the newest record before the first erased slot that complete() accepts; -1: none.
template <typename Complete>
int32_t newest_record(uint32_t page, uint32_t slot, Complete complete) {
  for (uint32_t offset = first_erased_slot(page, slot); offset > 0;) {
    offset -= slot;
    if (complete(page + offset)) return int32_t(offset);
  }
  return -1;
}

void fill_defaults(uint8_t* record) {
  record[2] = 6;     // contrast
  record[3] = 0xFF;  // power-off delay: leave the timer as it is
  record[4] = 3000 & 0xFF;
  record[5] = 3000 >> 8;
  std::memset(record + 6, ' ', 10);
  std::memset(record + 16, ' ', 6);
  std::memcpy(record + 22, kDefaultDigits, 6);
}

}  // namespace

int save_page_circle(const uint8_t* source, int length, uint32_t page) {
  const Layout layout = layout_for(length);
  if (layout.slot == 0 || !page_in_flash(page)) return -1;
  uint32_t offset = first_erased_slot(page, layout.slot);
  if (offset == 0 || offset == kPageSize) {
    if (setor_erase(page) != 0) return -1;
    offset = 0;
  }
  // The first word goes last, then the commit word: a record cut short never carries its first
  // word (the setting record's validity mark) or, where the slot has one, its commit word.
  const uint32_t at = page + offset;
  const uint32_t head = length < 2 ? uint32_t(length) : 2;
  int failed = uint32_t(length) > head ? block_write(source + head, at + head, length - head) : 0;
  failed |= block_write(source, at, head);
  if (layout.commit) failed |= block_write(kValidMarkBytes, at + layout.slot - 2, 2);
  store::flush_cache();  // the pages lie in the cached part of the flash
  return failed ? -1 : 0;
}

int read_page_circle(uint8_t* destination, int length, uint32_t page) {
  const Layout layout = layout_for(length);
  if (layout.slot == 0 || !page_in_flash(page)) return 1;
  const uint32_t slot = layout.slot;
  const int32_t offset = newest_record(page, slot, [&](uint32_t record) {
    return !layout.commit || word_at(record + slot - 2) == kValidMark;
  });
  if (offset < 0) return 1;
  std::memcpy(destination, hw::flash_ptr(page + uint32_t(offset)), size_t(length));
  return 0;
}

int Config_inf_read(uint8_t* record) {
  // The newest record with the validity mark; one whose save was cut short lacks it.
  const int32_t offset =
      newest_record(FLASH_CONFIG_PAGE, layout_for(CONFIG_RECORD_SIZE).slot,
                    [](uint32_t candidate) { return word_at(candidate) == kValidMark; });
  if (offset < 0) {
    fill_defaults(record);
    return 1;
  }
  std::memcpy(record, hw::flash_ptr(FLASH_CONFIG_PAGE + uint32_t(offset)), CONFIG_RECORD_SIZE);
  return 0;
}

int Config_inf_write(uint8_t* record) {
  std::memcpy(record, kValidMarkBytes, sizeof kValidMarkBytes);
  return save_page_circle(record, CONFIG_RECORD_SIZE, FLASH_CONFIG_PAGE);
}
