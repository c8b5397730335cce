// The replay of write, truncate, exchange and fail records, and the repair of a write or
// truncation that a power loss interrupted: a sector being rebuilt is finished from the exchange
// sector, partly programmed free blocks become garbage, and an append's traces in the file's
// last block are moved out of the way.
#include "store/filecore_internal.h"

namespace {

bool used_handle(uint16_t handle) { return handle < FILE_COUNT && k_Flist[handle].name[0] != 0; }

// Erases the sector and copies the exchange sector's blocks into it, three attempts.
void rebuild(uint32_t sector) {
  store::three_attempts([&](int) {
    if (!s_EraseSector(sector)) return false;
    for (uint32_t at = 0; at < FLASH_SECTOR_SIZE; at += BLOCK_SIZE) {
      if (store::flash_erased(k_ExchangeAddr + at, BLOCK_SIZE)) continue;
      if (s_WriteFlash(sector + at, hw::flash_ptr(k_ExchangeAddr + at), BLOCK_SIZE / 2) != 0) return false;
    }
    return true;
  });
}

// The fail records that follow an interrupted record. The last one is marked done once the
// exchange sector holds the whole copy of the sector it names; that sector may have been erased
// since, and is rebuilt. An earlier one, or one not done, needs nothing: its sector is whole.
// New fail records of the repair go after them.
void finish_rebuild(uint32_t after_record) {
  uint32_t at = after_record, last = 0;
  while (at <= LOG_MAGIC_ADDR - sizeof(FailRecord) && store::flash_word(at) == LOG_FAIL) {
    last = at;
    at += sizeof(FailRecord);
  }
  k_FailLogPtr = at;
  if (!last) return;
  const auto record = store::log_read<FailRecord>(last);
  if (record.status == vCMD_OK && store::is_data_sector(record.sector) && record.sector != k_ExchangeAddr)
    rebuild(record.sector);
}

// An open-file entry as a write record holds it, checked against its file.
bool plausible(const OpenFile& f) {
  const FileEntry& e = k_Flist[f.handle];
  return f.position <= e.size && f.offset <= BLOCK_SIZE && f.length <= 0x7FFFFFFF &&
         (f.current_block == BLOCK_NONE || store::is_block(f.current_block)) &&
         (f.previous_block == BLOCK_NONE || store::is_block(f.previous_block));
}

}  // namespace

void s_RollBackWrite(int handle) {
  OpenFile& f = k_Fstatus[handle];
  FileEntry& e = k_Flist[handle];
  if (f.position != e.size || f.position % BLOCK_SIZE == 0) return;
  const uint16_t old = f.current_block;
  const uint32_t kept = f.offset;
  if (!store::is_block(old) || kept == 0 || kept >= BLOCK_SIZE) return;
  if (store::flash_erased(store::block_address(old) + kept, BLOCK_SIZE - kept)) return;
  const uint16_t b = store::take_block();
  if (!store::is_block(b)) return;
  store::set_next(b, BLOCK_NONE);
  if (f.previous_block == BLOCK_NONE)
    e.first_block = b;
  else
    store::set_next(f.previous_block, b);
  // The old block stays live until its bytes are copied: a recovery from a failed step of the
  // copy carries only live blocks over.
  s_WriteBlock(b, 0, hw::flash_ptr(store::block_address(old)), kept);
  store::release_block(old);
  f.current_block = b;
  store::forget_mark(handle);
}

store::ReplayStep store::replay_write() {
  if (!store::log_holds(sizeof(WriteRecord))) return store::ReplayStep::EndAndSave;
  const uint16_t status = store::log_read<WriteRecord>(k_LogPtr).status;
  if (status == 0xFFFF) return store::ReplayStep::EndAndSave;  // not completely written
  // The record is the open-file entry, its state word the status.
  const auto entry = store::log_read<OpenFile>(k_LogPtr);
  if (!used_handle(entry.handle) || !plausible(entry)) return store::ReplayStep::EndAndSave;
  OpenFile& f = k_Fstatus[entry.handle];
  std::memcpy(&f, &entry, sizeof f - sizeof f.state);
  if (status != vCMD_OK) {
    finish_rebuild(k_LogPtr + sizeof(WriteRecord));
    const uint32_t blocks = f.length / BLOCK_SIZE + 2;
    s_CheckUsedBlock(uint16_t(blocks < k_FreeBlockNum ? blocks : k_FreeBlockNum));
    s_RollBackWrite(entry.handle);
    return store::ReplayStep::EndAndSave;
  }
  if (s_write(entry.handle, nullptr) != 0) return store::ReplayStep::EndAndSave;
  k_LogPtr += sizeof(WriteRecord);
  return store::ReplayStep::Next;
}

store::ReplayStep store::replay_truncate() {
  if (!store::log_holds(sizeof(TruncateRecord))) return store::ReplayStep::EndAndSave;
  const auto record = store::log_read<TruncateRecord>(k_LogPtr);
  if (record.status == 0xFFFF || !used_handle(record.handle)) return store::ReplayStep::EndAndSave;
  if (record.status != vCMD_OK) {
    finish_rebuild(k_LogPtr + sizeof record);
    s_CheckUsedBlock(1);
    return store::ReplayStep::EndAndSave;
  }
  if (s_truncate(record.handle, record.size) != 0) return store::ReplayStep::EndAndSave;
  k_LogPtr += sizeof record;
  return store::ReplayStep::Next;
}

store::ReplayStep store::replay_exchange() {
  if (!store::log_holds(sizeof(ExchangeRecord))) return store::ReplayStep::EndAndSave;
  const auto record = store::log_read<ExchangeRecord>(k_LogPtr);
  if (record.status == 0xFFFF || !store::is_data_sector(record.sector) || record.sector == k_ExchangeAddr)
    return store::ReplayStep::EndAndSave;
  s_ExchangePage(record.sector);
  k_LogPtr += sizeof record;
  return store::ReplayStep::Next;
}

// A fail record behind a completed write or truncation: its sector was rebuilt then.
store::ReplayStep store::replay_fail() {
  if (!store::log_holds(sizeof(FailRecord))) return store::ReplayStep::EndAndSave;
  k_LogPtr += sizeof(FailRecord);
  return store::ReplayStep::Next;
}
