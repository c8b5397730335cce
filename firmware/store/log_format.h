// The log sector as it lies on flash: its header words, where records go, and the records
// themselves. Shared by the store's writers and its replay and by every reader of a flash image,
// so that the format is written down once. Words are 16-bit, low byte first.
#pragma once
#include <cstddef>
#include <cstdint>
#include "hw/memory_map.h"
#include "store/filecore.h"

// Log sector layout (flash addresses).
inline constexpr uint32_t LOG_RESET_WORD = FLASH_LOG + 0x0;
inline constexpr uint32_t LOG_SAVE_STATE = FLASH_LOG + 0x2;
inline constexpr uint32_t LOG_COPY_B = FLASH_LOG + 0x4;
inline constexpr uint32_t LOG_CREATION_MARK = FLASH_LOG + 0x6;
inline constexpr uint32_t LOG_START = FLASH_LOG + 0x10;
inline constexpr uint32_t LOG_SAVE_LIMIT = 0x1F6000;  // a save follows a record that ends past it
inline constexpr uint32_t LOG_FAIL_LIMIT = 0x1FFFF0;  // fail records may not pass it
inline constexpr uint32_t LOG_MAGIC_ADDR = FLASH_LOG + 0xFFF8;
// Word-aligned, as the flash takes its words from RAM: programmed as they stand.
alignas(2) inline constexpr char LOG_MAGIC[8] = {'F', 'L', 'O', 'G', '_', 'V', '2', '0'};
alignas(2) inline constexpr char CREATION_MARK[8] = {'I', 'N', 'I', 'T', 'F', 'I', 'L', 'E'};

// The marks programmed into status and state words: in progress, then done (the store keeps
// them in vCMD_SET and vCMD_OK, which a mount and a new store set from these).
inline constexpr uint16_t LOG_MARK_SET = 0x55AA;
inline constexpr uint16_t LOG_MARK_DONE = 0x0000;

// Log record type words; a record starts with its type word, and erased flash ends the log.
inline constexpr uint16_t LOG_CREATE = 0xFF11;
inline constexpr uint16_t LOG_REMOVE = 0xFF44;
inline constexpr uint16_t LOG_EXCHANGE = 0xEE11;
inline constexpr uint16_t LOG_WRITE = 0xFF22;
inline constexpr uint16_t LOG_TRUNCATE = 0xFF88;
inline constexpr uint16_t LOG_FAIL = 0xDD22;
inline constexpr uint16_t LOG_END = 0xFFFF;

// The records. Each ends in its status word: a done word (vCMD_OK) programmed with the record,
// or for writes and truncations vCMD_SET, overwritten with vCMD_OK once the change is complete.
// A status word still erased means the record was not completely written. Packed to the byte,
// and word-aligned, as the flash takes 16-bit words from RAM.

struct [[gnu::packed, gnu::aligned(2)]] CreateRecord {
  uint16_t type;  // LOG_CREATE
  uint16_t handle;
  uint8_t owner;
  uint8_t kind;
  uint8_t name[FILE_NAME_SIZE];
  uint16_t status;
};
struct [[gnu::packed, gnu::aligned(2)]] RemoveRecord {
  uint16_t type;  // LOG_REMOVE
  uint16_t handle;
  uint16_t status;
};
struct [[gnu::packed, gnu::aligned(2)]] ExchangeRecord {
  uint16_t type;    // LOG_EXCHANGE
  uint32_t sector;  // the sector that became the exchange sector
  uint16_t status;
};
// The open-file entry of the handle as the write starts, its open mark and state words giving
// way to the type and status.
struct [[gnu::packed, gnu::aligned(2)]] WriteRecord {
  uint16_t type;  // LOG_WRITE
  uint16_t handle;
  uint32_t position;
  uint32_t length;
  uint16_t previous_block;
  uint16_t current_block;
  uint16_t offset;
  uint16_t status;
};
struct [[gnu::packed, gnu::aligned(2)]] TruncateRecord {
  uint16_t type;  // LOG_TRUNCATE
  uint16_t handle;
  uint32_t size;  // the new size
  uint16_t status;
};
// Behind a write or truncation record: a sector being rebuilt through the exchange sector.
struct [[gnu::packed, gnu::aligned(2)]] FailRecord {
  uint16_t type;    // LOG_FAIL
  uint32_t sector;
  uint16_t status;  // done once the exchange sector holds the whole copy
};

static_assert(sizeof(CreateRecord) == 24 && offsetof(CreateRecord, name) == 6);
static_assert(sizeof(RemoveRecord) == 6);
static_assert(sizeof(ExchangeRecord) == 8 && offsetof(ExchangeRecord, sector) == 2);
static_assert(sizeof(WriteRecord) == sizeof(OpenFile) && offsetof(WriteRecord, offset) == offsetof(OpenFile, offset));
static_assert(sizeof(TruncateRecord) == 10 && offsetof(TruncateRecord, size) == 4);
static_assert(sizeof(FailRecord) == 8 && offsetof(FailRecord, sector) == 2);

// Every kind of record: its type word, its length in bytes and where its status word lies.
struct LogKind {
  uint16_t type;
  uint16_t bytes;
  uint16_t status;
};
template <typename Record>
constexpr LogKind log_kind_of(uint16_t type) {
  static_assert(offsetof(Record, status) == sizeof(Record) - 2, "the status word ends the record");
  return {type, uint16_t(sizeof(Record)), uint16_t(offsetof(Record, status))};
}
inline constexpr LogKind LOG_KINDS[] = {
    log_kind_of<CreateRecord>(LOG_CREATE),     log_kind_of<RemoveRecord>(LOG_REMOVE),
    log_kind_of<ExchangeRecord>(LOG_EXCHANGE), log_kind_of<WriteRecord>(LOG_WRITE),
    log_kind_of<TruncateRecord>(LOG_TRUNCATE), log_kind_of<FailRecord>(LOG_FAIL),
};

// The kind of a type word; none for erased flash or a type the store does not write.
constexpr const LogKind* log_kind(uint16_t type) {
  for (const LogKind& k : LOG_KINDS)
    if (k.type == type) return &k;
  return nullptr;
}
