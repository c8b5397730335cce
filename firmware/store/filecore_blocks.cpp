// Blocks and chains of the data area: taking blocks from the free list, releasing them as
// garbage; and flash contents read as memory.
#include "store/filecore_internal.h"

// Byte by byte up to a word boundary, then the AND of 16 words at a time, tested once for each
// 64 bytes (the log and whole blocks are scanned at every mount, and are mostly erased).
bool s_FlashErased(uint32_t addr, uint32_t bytes) {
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

bool s_FlashHolds(uint32_t addr, const char (&magic)[8]) {
  return std::memcmp(hw::flash_ptr(addr), magic, sizeof magic) == 0;
}

bool s_BlockErased(uint16_t block) { return s_FlashErased(s_BlockAddr(block), BLOCK_SIZE); }

void s_ReleaseChain(uint16_t block) {
  // Each pass turns one entry into garbage, and a garbage entry ends the walk, so even a chain
  // that loops back on itself is walked at most once per block.
  while (s_IsBlock(block) && k_FAT[block] != BLOCK_GARBAGE) {
    uint16_t next = k_FAT[block];
    k_FAT[block] = BLOCK_GARBAGE;
    ++k_UsedBlockNum;
    block = next;
  }
}

uint16_t s_TakeBlock() {
  const uint16_t block = k_FreeBlockPtr;
  if (!s_IsBlock(block) || k_FreeBlockNum == 0) return BLOCK_NONE;
  k_FreeBlockPtr = k_FAT[block];
  --k_FreeBlockNum;
  return block;
}

void s_ReleaseBlock(uint16_t block) {
  if (!s_IsBlock(block) || k_FAT[block] == BLOCK_GARBAGE) return;
  k_FAT[block] = BLOCK_GARBAGE;
  ++k_UsedBlockNum;
}

void s_SetNext(uint16_t block, uint16_t next) {
  if (s_IsBlock(block)) k_FAT[block] = next;
}
