// The log sector: its reset, and appending records at k_LogPtr. The records of writes and
// truncations are written before the first data is programmed and marked complete by
// overwriting their status word once the last is.
#include "store/filecore_internal.h"

namespace {

constexpr uint16_t kZeros[4] = {};

}  // namespace

void store::reset_log() {
  // The magic is destroyed and the reset word set before the erase, so that a mount after a
  // power loss in the erase sees an unfinished reset, whatever the erase left.
  store::three_attempts([](int) {
    bool marked = s_WriteFlash(LOG_MAGIC_ADDR, kZeros, 4) == 0;
    marked = s_WriteFlash(LOG_RESET_WORD, &vCMD_OK, 1) == 0 && marked;
    return s_EraseSector(FLASH_LOG) && s_WriteFlash(LOG_MAGIC_ADDR, LOG_MAGIC, sizeof LOG_MAGIC / 2) == 0 && marked;
  });
  k_LogPtr = LOG_START;
}

void store::log_advance(uint32_t bytes) {
  k_LogPtr += bytes;
  if (k_LogPtr > LOG_SAVE_LIMIT) s_SaveFAT();
}

void store::log_append(const void* record, uint32_t bytes) {
  if (s_WriteFlash(k_LogPtr, record, bytes / 2) != 0) {
    store::log_void(k_LogPtr);
    s_SaveFAT();
    return;
  }
  store::log_advance(bytes);
}

bool store::log_holds(uint32_t bytes) {
  return k_LogPtr >= LOG_START && k_LogPtr <= LOG_MAGIC_ADDR - bytes;
}

bool store::log_tail_erased() {
  return store::log_holds(0) && store::flash_erased(k_LogPtr, LOG_MAGIC_ADDR - k_LogPtr);
}

void store::log_void(uint32_t record) { s_WriteFlash(record, &vCMD_OK, 1); }

void store::log_begin(const void* record, uint32_t bytes) {
  if (s_WriteFlash(k_LogPtr, record, bytes / 2) != 0) {
    store::log_void(k_LogPtr);
    s_SaveFAT();
    if (s_WriteFlash(k_LogPtr, record, bytes / 2) != 0) s_WriteFlashFailed();
  }
  k_FailLogPtr = k_LogPtr + bytes;
  k_LogPtr = k_FailLogPtr - 2;  // the status word ends the record
}

void store::log_complete() {
  if (s_WriteFlash(k_LogPtr, &vCMD_OK, 1) != 0) {
    s_SaveFAT();
    return;
  }
  // Past the record and the fail records after it, and only then the save test: a save empties
  // the log, and the next record must start it.
  k_LogPtr = k_FailLogPtr;
  if (k_LogPtr > LOG_SAVE_LIMIT) s_SaveFAT();
}
