// Block recycling. Flash is erased a 64 KB sector at a time while files take 1 KB blocks, so
// released blocks stay garbage until their sector is exchanged: its live blocks are copied into
// the exchange sector, which takes over its role under new block numbers, its garbage blocks
// join the free list already erased, and the old sector becomes the exchange sector.
#include "store/filecore_internal.h"

namespace {

uint16_t garbage_in(uint16_t sector) {
  uint16_t n = 0;
  for (uint16_t i = 0; i < SECTOR_BLOCKS; ++i)
    if (k_FAT[sector * SECTOR_BLOCKS + i] == BLOCK_GARBAGE) ++n;
  return n;
}

// Block numbers in sector `from` move to the same place in sector `to`; every other number, and
// the marks, stay.
struct Renumbering {
  uint16_t first, to_first;
  uint16_t operator()(uint16_t b) const {
    return b >= first && b < first + SECTOR_BLOCKS ? uint16_t(b - first + to_first) : b;
  }
};

void renumber(uint16_t from, uint16_t to) {
  const Renumbering moved{uint16_t(from * SECTOR_BLOCKS), uint16_t(to * SECTOR_BLOCKS)};
  for (uint16_t b = 0; b < BLOCK_COUNT; ++b)
    if (b / SECTOR_BLOCKS != from) k_FAT[b] = moved(k_FAT[b]);
  for (int h = 0; h < FILE_COUNT; ++h) {
    if (k_Flist[h].name[0] == 0) continue;
    k_Flist[h].first_block = moved(k_Flist[h].first_block);
    OpenFile& f = k_Fstatus[h];
    if (f.open_mark != HANDLE_OPEN) continue;
    f.previous_block = moved(f.previous_block);
    f.current_block = moved(f.current_block);
    store::ChainPoint& mark = store::seek_marks[h];
    mark.previous = moved(mark.previous);
    mark.block = moved(mark.block);
  }
  k_FreeBlockPtr = moved(k_FreeBlockPtr);
}

}  // namespace

void s_RecycleBlocks() {
  const uint16_t exchange = store::sector_index(k_ExchangeAddr);
  uint16_t best = exchange, most = 0;
  for (uint16_t i = 1; i < DATA_SECTORS && most < SECTOR_BLOCKS; ++i) {
    const uint16_t sector = uint16_t((exchange + i) % DATA_SECTORS);
    const uint16_t n = garbage_in(sector);
    if (n > most) {
      most = n;
      best = sector;
    }
  }
  if (most > 0) s_ExchangePage(store::sector_address(best));
}

void s_ExchangePage(uint32_t sector_address) {
  const uint16_t from = store::sector_index(sector_address), to = store::sector_index(k_ExchangeAddr);
  if (!store::is_data_sector(sector_address) || from == to) return;
  uint16_t* entries = &k_FAT[to * SECTOR_BLOCKS];
  std::memcpy(entries, &k_FAT[from * SECTOR_BLOCKS], SECTOR_BLOCKS * sizeof *entries);
  renumber(from, to);
  // A garbage block is reclaimed once, in the first attempt that reaches it: it is then erased
  // in the new sector and stays out of later copies.
  uint64_t reclaimed = 0;
  store::three_attempts([&](int) {
    if (!k_DataRecover && !s_EraseSector(k_ExchangeAddr)) return false;
    for (uint16_t i = 0; i < SECTOR_BLOCKS; ++i) {
      const uint64_t bit = uint64_t(1) << i;
      if (reclaimed & bit) continue;
      if (entries[i] == BLOCK_GARBAGE) {
        entries[i] = k_FreeBlockPtr;
        k_FreeBlockPtr = uint16_t(to * SECTOR_BLOCKS + i);
        ++k_FreeBlockNum;
        --k_UsedBlockNum;
        reclaimed |= bit;
        continue;
      }
      // Free blocks read erased and stay so without being programmed.
      const uint32_t source = sector_address + i * BLOCK_SIZE;
      if (k_DataRecover || store::flash_erased(source, BLOCK_SIZE)) continue;
      if (s_WriteFlash(k_ExchangeAddr + i * BLOCK_SIZE, hw::flash_ptr(source), BLOCK_SIZE / 2) != 0)
        return false;
    }
    return true;
  });
  k_ExchangeAddr = sector_address;
  if (k_DataRecover) return;
  const ExchangeRecord record{LOG_EXCHANGE, sector_address, vCMD_OK};
  store::log_append(&record, sizeof record);
}
