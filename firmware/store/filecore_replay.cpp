// Replaying the log at mount: every record since the last save is applied to the RAM state
// loaded from image B, up to the first record that was not completely written.
#include <iterator>
#include "store/filecore_internal.h"

namespace {

// A handler for each kind of record; any other type word ends the replay with a save.
constexpr store::ReplayHandler kHandlers[] = {
    {LOG_CREATE, store::replay_create},
    {LOG_REMOVE, store::replay_remove},
    {LOG_WRITE, store::replay_write},
    {LOG_TRUNCATE, store::replay_truncate},
    {LOG_EXCHANGE, store::replay_exchange},
    {LOG_FAIL, store::replay_fail},
};
static_assert(std::size(kHandlers) == std::size(LOG_KINDS));

constexpr uint32_t kProgressScanFrom = 0x1F6028;
constexpr uint32_t kLongLog = 2457;  // a replay of more words than this always saves

const store::ReplayHandler* handler_of(uint16_t type) {
  for (const store::ReplayHandler& h : kHandlers)
    if (h.type == type) return &h;
  return nullptr;
}

store::ReplayStep replay_record(uint16_t type) {
  if (type == LOG_END) return store::ReplayStep::End;
  const store::ReplayHandler* h = handler_of(type);
  return h ? h->run() : store::ReplayStep::EndAndSave;
}

// Whether the record where the replay ended leaves records after it unreplayed: a type the store
// does not write, or a record written whole (marked done) that the replay refused, which does not
// belong to image B. An interrupted record is the log's last.
bool ends_unreplayed_records() {
  const uint16_t type = store::flash_word(k_LogPtr);
  if (type == LOG_END) return false;
  const LogKind* kind = log_kind(type);
  return !kind || (store::log_holds(kind->bytes) && store::flash_word(k_LogPtr + kind->status) == vCMD_OK);
}

// Log words up to the last programmed one, for the progress report.
uint32_t log_words() {
  uint32_t a = kProgressScanFrom;
  while (a > LOG_START && store::flash_word(a) == 0xFFFF) a -= 2;
  return (a - LOG_START) / 2 + 2;
}

uint32_t percent(uint32_t done, uint32_t total) {
  uint32_t p = done * 100 / total;
  return p > 100 ? 100 : p;
}

// A record of the log names a file entry by its handle; a handle that is out of range, or an
// entry that is not in the state the record needs, means the log does not belong to image B.
bool handle_fits(uint16_t handle, bool used) {
  return handle < FILE_COUNT && (k_Flist[handle].name[0] != 0) == used;
}

}  // namespace

store::ReplayStep store::replay_create() {
  if (!store::log_holds(sizeof(CreateRecord))) return store::ReplayStep::EndAndSave;
  const auto record = store::log_read<CreateRecord>(k_LogPtr);
  if (record.status == 0xFFFF || !handle_fits(record.handle, false)) return store::ReplayStep::EndAndSave;
  store::fill_entry(record.handle, record.name, {record.owner, record.kind});
  k_LogPtr += sizeof record;
  return store::ReplayStep::Next;
}

store::ReplayStep store::replay_remove() {
  if (!store::log_holds(sizeof(RemoveRecord))) return store::ReplayStep::EndAndSave;
  const auto record = store::log_read<RemoveRecord>(k_LogPtr);
  if (record.status == 0xFFFF || !handle_fits(record.handle, true)) return store::ReplayStep::EndAndSave;
  s_removeId(record.handle);
  k_LogPtr += sizeof record;
  return store::ReplayStep::Next;
}

void store::replay_log() {
  uint32_t total = log_words(), step = total / 20;
  bool save = total > kLongLog;
  k_DataRecover = 1;
  s_fStartPercent(0);
  uint32_t reported = k_LogPtr;
  // Every handler that continues moves the pointer forward and store::log_holds keeps it inside the
  // log, so the loop ends.
  for (;;) {
    store::ReplayStep r = store::log_holds(2) ? replay_record(store::flash_word(k_LogPtr)) : store::ReplayStep::EndAndSave;
    if (r == store::ReplayStep::EndAndSave) save = true;
    if (r != store::ReplayStep::Next) break;
    if ((k_LogPtr - reported) / 2 > step) {
      s_fStartPercent(int(percent((k_LogPtr - LOG_START) / 2, total)));
      reported = k_LogPtr;
    }
  }
  s_fStartPercent(100);
  k_DataRecover = 0;
  // What the records after the last one replayed wrote is lost: blocks they programmed are still
  // in the free list.
  if (store::log_holds(2) && ends_unreplayed_records()) store::drop_programmed_free_blocks();
  // New records go where the replay stopped: that place must be erased, and no further on than
  // a writer would have gone before saving.
  if (save || k_LogPtr > LOG_SAVE_LIMIT || !store::log_tail_erased()) s_SaveFAT();
}

void s_CheckUsedBlock(uint16_t count) {
  uint16_t previous = BLOCK_NONE, block = k_FreeBlockPtr;
  for (uint16_t i = 0; i < count && store::is_block(block); ++i) {
    uint16_t next = k_FAT[block];
    if (store::block_erased(block)) {
      previous = block;
    } else {  // partly programmed by the interrupted operation: garbage
      if (previous == BLOCK_NONE)
        k_FreeBlockPtr = next;
      else
        k_FAT[previous] = next;
      k_FAT[block] = BLOCK_GARBAGE;
      --k_FreeBlockNum;
      ++k_UsedBlockNum;
    }
    block = next;
  }
}

bool store::drop_programmed_free_blocks() {
  const uint16_t free_before = k_FreeBlockNum;
  s_CheckUsedBlock(k_FreeBlockNum);
  return k_FreeBlockNum != free_before;
}
