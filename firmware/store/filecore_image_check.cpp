// Whether a FAT image holds a store that can be loaded: its magic, and a directory whose
// counters, chains and file sizes agree. The mount uses it to tell a damaged copy from a whole
// one; the data blocks themselves are not read.
#include "store/filecore_internal.h"

namespace {

// One bit for each block, set once a chain has walked it.
uint8_t g_walked[BLOCK_COUNT / 8];

struct ImageView {
  const uint8_t* base;
  uint16_t exchange_sector;

  uint16_t next(uint16_t block) const { return store::word(base + FAT_TABLE + 2u * block); }
  bool in_exchange(uint16_t block) const { return block / SECTOR_BLOCKS == exchange_sector; }
};

bool take(uint16_t block) {
  uint8_t& byte = g_walked[block / 8];
  const uint8_t bit = uint8_t(1u << (block % 8));
  if (byte & bit) return false;
  byte |= bit;
  return true;
}

// Walks a chain from first, counting its blocks; false when it leaves the block numbers,
// enters the exchange sector, meets a garbage entry or a block already walked.
bool walk(const ImageView& image, uint16_t first, uint32_t& blocks) {
  blocks = 0;
  for (uint16_t b = first; b != BLOCK_NONE;) {
    if (!store::is_block(b) || image.in_exchange(b)) return false;
    const uint16_t next = image.next(b);  // read once: a boot walks every chain of two images
    if (next == BLOCK_GARBAGE || !take(b)) return false;
    ++blocks;
    b = next;
  }
  return true;
}

bool files_whole(const ImageView& image) {
  for (int h = 0; h < FILE_COUNT; ++h) {
    FileEntry e;
    std::memcpy(&e, image.base + FAT_FILES + uint32_t(h) * sizeof e, sizeof e);
    if (e.name[0] == 0) continue;
    uint32_t blocks;
    if (!walk(image, e.first_block, blocks) || e.size > blocks * BLOCK_SIZE) return false;
  }
  return true;
}

// Every block outside the exchange sector is in a chain or garbage, and the garbage count
// says how many are garbage.
bool blocks_accounted(const ImageView& image, uint16_t garbage_count) {
  uint32_t garbage = 0;
  for (uint16_t b = 0; b < BLOCK_COUNT; ++b) {
    if (image.in_exchange(b)) continue;
    const bool walked = g_walked[b / 8] & (1u << (b % 8));
    if (image.next(b) == BLOCK_GARBAGE)
      ++garbage;
    else if (!walked)
      return false;
  }
  return garbage == garbage_count;
}

bool whole(uint32_t image) {
  const uint8_t* base = hw::flash_ptr(image);
  uint32_t exchange;
  uint16_t counters[3];
  std::memcpy(&exchange, base + FAT_EXCHANGE, sizeof exchange);
  std::memcpy(counters, base + FAT_COUNTERS, sizeof counters);
  if (!store::is_data_sector(exchange)) return false;
  const ImageView view{base, store::sector_index(exchange)};
  std::memset(g_walked, 0, sizeof g_walked);
  uint32_t free_blocks;
  return walk(view, counters[2], free_blocks) && free_blocks == counters[0] && files_whole(view) &&
         blocks_accounted(view, counters[1]);
}

}  // namespace

store::ImageState store::image_state(uint32_t image) {
  if (!store::flash_holds(image, FAT_MAGIC)) return ImageState::Absent;
  return whole(image) ? ImageState::Whole : ImageState::Damaged;
}
