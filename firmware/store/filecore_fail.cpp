// Recovery from a programming step that did not take: the sector is rebuilt through the
// exchange sector without the failed step, and the step is repeated. A fail record in the log
// names the sector while the exchange sector holds its copy, so that a mount after a power loss
// can finish the rebuild.
#include "store/filecore_internal.h"

void s_CopySecData(uint32_t destination, uint32_t source, const uint16_t* entries, uint16_t failing_block,
                   uint32_t kept_bytes, uint8_t preserved, bool has_preserved) {
  const uint16_t preserved_word = uint16_t(preserved | 0xFF00);
  store::three_attempts([&](int) {
    if (!s_EraseSector(destination)) return false;
    for (uint16_t i = 0; i < SECTOR_BLOCKS; ++i) {
      const uint32_t from = source + i * BLOCK_SIZE, to = destination + i * BLOCK_SIZE;
      if (entries[i] == BLOCK_GARBAGE || store::flash_erased(from, BLOCK_SIZE)) continue;
      if (i != failing_block) {
        if (s_WriteFlash(to, hw::flash_ptr(from), BLOCK_SIZE / 2) != 0) return false;
        continue;
      }
      const uint32_t words = kept_bytes / 2;
      if (s_WriteFlash(to, hw::flash_ptr(from), words) != 0) return false;
      if (has_preserved && s_WriteFlash(to + words * 2, &preserved_word, 1) != 0) return false;
    }
    return true;
  });
}

void s_ProcWriteFail(uint32_t address, const void* source, uint32_t words, uint8_t preserved,
                     bool has_preserved) {
  const uint32_t sector = address & ~(FLASH_SECTOR_SIZE - 1);
  if (!store::is_data_sector(sector) || sector == k_ExchangeAddr) s_WriteFlashFailed();
  const uint16_t block = uint16_t(address % FLASH_SECTOR_SIZE / BLOCK_SIZE);
  const uint32_t kept = address % BLOCK_SIZE;
  const uint16_t* entries = &k_FAT[store::sector_index(sector) * SECTOR_BLOCKS];
  // The fail record names the sector before the copy begins and is marked done once the
  // exchange sector holds the whole copy. A mount rebuilds from the last fail record only when
  // it is done: until then the sector itself is whole, and an earlier recovery's record no
  // longer counts, even though the copy it speaks of is being overwritten.
  // Its status word is left erased, and programmed on its own once the copy is whole.
  const uint32_t record = k_FailLogPtr;
  const FailRecord header{LOG_FAIL, sector, 0xFFFF};
  constexpr uint32_t kStatus = offsetof(FailRecord, status);
  if (record > LOG_MAGIC_ADDR - sizeof header || s_WriteFlash(record, &header, kStatus / 2) != 0)
    s_WriteFlashFailed();
  k_FailLogPtr += sizeof header;
  if (k_FailLogPtr > LOG_FAIL_LIMIT) s_WriteFlashFailed();
  s_CopySecData(k_ExchangeAddr, sector, entries, block, kept, preserved, has_preserved);
  if (s_WriteFlash(record + kStatus, &vCMD_OK, 1) != 0) s_WriteFlashFailed();
  s_CopySecData(sector, k_ExchangeAddr, entries, block, kept, preserved, has_preserved);
  if (s_WriteFlash(address, source, words) != 0) s_WriteFlashFailed();
}
