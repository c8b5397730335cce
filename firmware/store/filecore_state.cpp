// The store's RAM state: counters, allocation table, file list, open-file table.
#include "store/filecore_internal.h"

// Free blocks form a list that starts at k_FreeBlockPtr and is linked through k_FAT, as file
// chains are, so count, head and links must change together.
uint16_t k_FreeBlockNum;
uint16_t k_UsedBlockNum;
uint16_t k_FreeBlockPtr;
uint32_t k_ExchangeAddr;
uint16_t k_FAT[BLOCK_COUNT];
FileEntry k_Flist[FILE_COUNT];
OpenFile k_Fstatus[FILE_COUNT];
uint8_t SecureFile[FILE_COUNT];
uint32_t k_LogPtr;
uint32_t k_FailLogPtr;
uint16_t k_DataRecover;
uint16_t vCMD_OK = LOG_MARK_DONE;
uint16_t vCMD_SET = LOG_MARK_SET;
uint32_t store::chain_steps;
uint32_t store::bytes_read;
store::ChainPoint store::seek_marks[FILE_COUNT];

// Chains the blocks from SECTOR_BLOCKS up in ascending order, in RAM only; those below stay out of
// the free list and its count.
void store::empty_store() {
  k_UsedBlockNum = 0;
  k_ExchangeAddr = FLASH_DATA;
  k_FreeBlockPtr = SECTOR_BLOCKS;
  k_FreeBlockNum = BLOCK_COUNT - SECTOR_BLOCKS;
  for (uint16_t b = 0; b < SECTOR_BLOCKS; ++b) k_FAT[b] = 0;
  for (uint16_t b = SECTOR_BLOCKS; b < BLOCK_COUNT - 1; ++b) k_FAT[b] = uint16_t(b + 1);
  // The last block ends the list: b + 1 here would index past the table.
  k_FAT[BLOCK_COUNT - 1] = BLOCK_NONE;
  std::memset(k_Flist, 0, sizeof k_Flist);
  for (FileEntry& e : k_Flist) e.owner = OWNER_FREE;
}

void store::close_all() {
  std::memset(k_Fstatus, 0, sizeof k_Fstatus);
  std::memset(SecureFile, 0, sizeof SecureFile);
  // A mark left from an earlier chain could lead a later seek into the wrong blocks.
  std::memset(store::seek_marks, 0, sizeof store::seek_marks);
}
