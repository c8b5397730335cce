// Steps shared by the store's own files: block numbers and chains, flash words, the FAT images,
// the log and the replay's record handlers. Not for callers outside the store.
#pragma once
#include <cstdint>
#include <cstring>
#include "hw/hw.h"
#include "store/filecore.h"
#include "store/filedef.h"
#include "store/inspect.h"
#include "store/log_format.h"

namespace store {

// Blocks. Every number read from the allocation table, a file entry or the log is tested with
// store::is_block before it indexes the table or addresses flash.
inline uint16_t next_block(uint16_t block) { return store::is_block(block) ? k_FAT[block] : BLOCK_NONE; }
// Taking removes the head of the free list (BLOCK_NONE when it is empty); the caller sets the
// block's entry. Releasing makes a block garbage; releasing a chain, each block from the one
// given to its end.
uint16_t take_block();
void release_block(uint16_t block);
void release_chain(uint16_t block);
void set_next(uint16_t block, uint16_t next);  // ignores a number that is not a block

// Data sectors.
inline bool is_data_sector(uint32_t addr) {
  return addr >= FLASH_DATA && addr < FLASH_SIZE && (addr - FLASH_DATA) % FLASH_SECTOR_SIZE == 0;
}
inline uint16_t sector_index(uint32_t addr) { return uint16_t((addr - FLASH_DATA) / FLASH_SECTOR_SIZE); }
inline uint32_t sector_address(uint16_t sector) { return FLASH_DATA + uint32_t(sector) * FLASH_SECTOR_SIZE; }

// Flash contents, read as memory.
// A 16-bit word as the store keeps it, low byte first; read byte by byte, where a copy of two
// bytes would be a call on the target.
inline uint16_t word(const uint8_t* bytes) { return uint16_t(bytes[0] | bytes[1] << 8); }
inline uint16_t flash_word(uint32_t addr) { return word(hw::flash_ptr(addr)); }
// A log record of the log sector, copied out of the flash.
template <typename Record>
Record log_read(uint32_t addr) {
  Record record;
  std::memcpy(&record, hw::flash_ptr(addr), sizeof record);
  return record;
}
bool flash_holds(uint32_t addr, const char (&magic)[8]);

// Runs a sequence of flash steps until it succeeds, three times at most; the third failure
// stops the terminal. The attempt number (0 to 2) is passed in.
template <typename Steps>
void three_attempts(Steps steps) {
  for (int attempt = 0; attempt < 3; ++attempt)
    if (steps(attempt)) return;
  s_WriteFlashFailed();
}
// Programs one mark word (vCMD_OK or vCMD_SET), three attempts.
void write_mark(uint32_t addr, const uint16_t& mark);

// FAT images.
bool write_image(uint32_t image);  // counters, table and file list, then the magic
bool copy_image(uint32_t to, uint32_t from);  // all but the magic, then the magic
void copy_image_a_to_b();
void load_image_b();
void empty_store();  // the RAM state of a new store

// Log.
void reset_log();
// Appends a create, remove or exchange record: a failed write is answered with a save,
// otherwise the pointer moves past the record (and a save follows past the limit).
void log_append(const void* record, uint32_t bytes);
void log_advance(uint32_t bytes);
// The record of a write or truncation, whose last word is its status (vCMD_SET). Begin writes
// it before any data; on a failure the state is saved and it is written again, and a second
// failure stops the terminal. Begin leaves k_LogPtr at the status word and k_FailLogPtr after
// the record; Complete marks it done and moves k_LogPtr past it and its fail records.
void log_begin(const void* record, uint32_t bytes);
void log_complete();
// A record that did not take may read as another record of the same type: its type word is
// cleared, which ends a replay there, before the save that answers the failure.
void log_void(uint32_t record);
bool log_tail_erased();  // nothing programmed from k_LogPtr to the log magic
bool log_holds(uint32_t bytes);  // a record of that size at k_LogPtr lies inside the log

// Replay. A handler takes the record at k_LogPtr: it moves the pointer past it and continues,
// or ends the replay, asking for a save or not.
enum class ReplayStep : uint8_t { Next, End, EndAndSave };
struct ReplayHandler {
  uint16_t type;
  ReplayStep (*run)();
};
ReplayStep replay_create();
ReplayStep replay_remove();
ReplayStep replay_write();
ReplayStep replay_truncate();
ReplayStep replay_exchange();
ReplayStep replay_fail();
void replay_log();
// After log records were dropped unread: free blocks their writes programmed become garbage, so
// that nothing is programmed over them. True when any did (the caller then saves the state).
bool drop_programmed_free_blocks();

// Positioning. A chain point is a block of a file's chain known to start at byte `start` of the
// file, with the block before it. Besides the block of its position, each open file keeps a
// mark: the last block its position left for a later one, so that a move back a little way is
// not walked from the first block. A mark at start 0 is no mark. A change of a file's chain
// forgets its mark unless every block it touches lies after the mark; a recycling renumbers the
// mark with the other block numbers.
struct ChainPoint {
  uint32_t start;
  uint16_t block, previous;
};
extern ChainPoint seek_marks[FILE_COUNT];
inline void forget_mark(int handle) { seek_marks[handle] = {}; }

// File entries and handles.
void fill_entry(int handle, const uint8_t (&name)[FILE_NAME_SIZE], OwnerPair pair);
void close_all();

}  // namespace store
