// Blocks and chains of the data area: taking blocks from the free list, releasing them as
// garbage; and flash contents read as memory.
#include "store/filecore_internal.h"

bool store::flash_holds(uint32_t addr, const char (&magic)[8]) {
  return std::memcmp(hw::flash_ptr(addr), magic, sizeof magic) == 0;
}

bool store::block_erased(uint16_t block) { return store::flash_erased(store::block_address(block), BLOCK_SIZE); }

void store::release_chain(uint16_t block) {
  // Each pass turns one entry into garbage, and a garbage entry ends the walk, so even a chain
  // that loops back on itself is walked at most once per block.
  while (store::is_block(block) && k_FAT[block] != BLOCK_GARBAGE) {
    uint16_t next = k_FAT[block];
    k_FAT[block] = BLOCK_GARBAGE;
    ++k_UsedBlockNum;
    block = next;
  }
}

uint16_t store::take_block() {
  const uint16_t block = k_FreeBlockPtr;
  if (!store::is_block(block) || k_FreeBlockNum == 0) return BLOCK_NONE;
  k_FreeBlockPtr = k_FAT[block];
  --k_FreeBlockNum;
  return block;
}

void store::release_block(uint16_t block) {
  if (!store::is_block(block) || k_FAT[block] == BLOCK_GARBAGE) return;
  k_FAT[block] = BLOCK_GARBAGE;
  ++k_UsedBlockNum;
}

void store::set_next(uint16_t block, uint16_t next) {
  if (store::is_block(block)) k_FAT[block] = next;
}
