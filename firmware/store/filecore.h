// The flash file store: files kept in 1 KB blocks of the data area, a RAM directory (allocation
// table, file list, open-file table) saved to two FAT images, and a write log that records every
// change since the last save. Mount, creation, recovery, the file interface, the write path and
// block recycling.
#pragma once
#include <cerrno>
#include <cstdint>
#include "store/flash.h"

// Geometry of the data area.
inline constexpr int FILE_COUNT = 192;
inline constexpr int FILE_NAME_SIZE = 16;
inline constexpr uint16_t BLOCK_COUNT = 6144;
inline constexpr uint32_t BLOCK_SIZE = 1024;
inline constexpr uint16_t SECTOR_BLOCKS = 64;
inline constexpr int DATA_SECTORS = 96;

// Allocation table entries besides block numbers.
inline constexpr uint16_t BLOCK_NONE = 0xFFFF;     // end of a chain; no block
inline constexpr uint16_t BLOCK_GARBAGE = 0xFF00;  // released, still holding stale data

// File entries and handles.
inline constexpr uint8_t OWNER_FREE = 0xFE;  // owner byte of a free entry
inline constexpr uint8_t FILE_KIND = 4;      // the kind byte of every file this system makes
inline constexpr uint16_t HANDLE_OPEN = 0xFF22;
inline constexpr uint16_t HANDLE_STATE = 0x55AA;

// FAT image layout (offsets in each image's sector).
inline constexpr uint32_t FAT_EXCHANGE = 0x0008;
inline constexpr uint32_t FAT_COUNTERS = 0x000C;
inline constexpr uint32_t FAT_TABLE = 0x0012;
inline constexpr uint32_t FAT_FILES = 0x3012;
inline constexpr uint32_t FAT_IMAGE_BYTES = 0x4820;
inline constexpr char FAT_MAGIC[8] = {'F', 'F', 'A', 'T', '_', 'V', '2', '0'};

// Codes a failing call leaves in errno (the C library's error variable; a call that succeeds
// leaves it as it was).
enum : int {
  FS_ERR_EXISTS = 1,         // the file already exists (create-only modes)
  FS_ERR_NOT_FOUND = 2,      // no such file, or an empty name
  FS_ERR_NO_SPACE = 3,       // not enough free space
  FS_ERR_LIST_FULL = 4,      // all 192 file entries are used
  FS_ERR_HANDLE = 5,         // handle out of range
  FS_ERR_ARGUMENT = 6,       // invalid mode, seek origin or read length
  FS_ERR_NOT_OPEN = 8,       // handle not open
  FS_ERR_OPEN = 9,           // the file is open
  FS_ERR_PAST_END = 10,      // seek beyond the end of the file
  FS_ERR_BEFORE_START = 11,  // seek before the start of the file
  FS_ERR_OWNER = 12,         // owner pair not allowed
};

// File entry: one of the 192 entries of the file list, in RAM and in the FAT images.
struct FileEntry {
  uint8_t name[FILE_NAME_SIZE];  // NUL-terminated when shorter; first byte 0 = free entry
  uint8_t owner;                 // application number of the owning program
  uint8_t kind;
  uint16_t first_block;          // BLOCK_NONE for an empty file
  uint32_t size;
  uint8_t created[6];            // BCD year, month, day, hour, minute, second
  uint8_t reserved[2];
};
static_assert(sizeof(FileEntry) == 32);

// Open-file entry, indexed like the file list; the body of a write record is a copy of it.
// A position p > 0 is held in the block that holds byte p - 1, so offset runs 1 to 1024 there;
// relative moves may also leave offset 0 at the start of the current block.
struct OpenFile {
  uint16_t open_mark;  // HANDLE_OPEN while open, 0 when closed
  uint16_t handle;
  uint32_t position;
  uint32_t length;          // byte count of the write in progress
  uint16_t previous_block;  // BLOCK_NONE when the current block is the first
  uint16_t current_block;   // BLOCK_NONE for an empty file
  uint16_t offset;          // 0 to 1024 in the current block
  uint16_t state;           // HANDLE_STATE once opened
};
static_assert(sizeof(OpenFile) == 20);

// Owner byte and kind byte of a file, as the s_ operations take them.
struct OwnerPair {
  uint8_t owner;
  uint8_t kind;
};

// One line of the directory listing (GetFileInfo).
struct FileInfoRecord {
  uint8_t handle;
  uint8_t owner;
  uint8_t kind;
  uint8_t name[FILE_NAME_SIZE];
  uint8_t zero;
  uint32_t size;
};
static_assert(sizeof(FileInfoRecord) == 24);

// RAM state of the store.
extern uint16_t k_FreeBlockNum;  // blocks in the free list
extern uint16_t k_UsedBlockNum;  // garbage blocks
extern uint16_t k_FreeBlockPtr;  // head of the free list
extern uint32_t k_ExchangeAddr;  // the sector kept free for copying
extern uint16_t k_FAT[BLOCK_COUNT];
extern FileEntry k_Flist[FILE_COUNT];
extern OpenFile k_Fstatus[FILE_COUNT];
extern uint8_t SecureFile[FILE_COUNT];
extern uint32_t k_LogPtr;      // where the next log record goes
extern uint32_t k_FailLogPtr;  // where the next fail record goes
extern uint16_t k_DataRecover;  // 1 while the mount replays the log
extern uint16_t vCMD_OK;   // LOG_MARK_DONE, programmed as the mark for done
extern uint16_t vCMD_SET;  // LOG_MARK_SET, programmed as the mark for in progress
// Mount, creation and saving.
void fs_init();
void fs_create();
void s_SaveFAT();
void s_CheckUsedBlock(uint16_t count);

// Finding, opening and closing. Handles are the file's index in the file list.
int s_SearchFile(const char* name, const OwnerPair* pair = nullptr);
int fs_open(const char* name, uint8_t mode);
int ex_open(const char* name, uint8_t mode, OwnerPair pair);
int s_open(const char* name, uint8_t mode, OwnerPair pair);
int fs_close(int handle);

// Reading and positioning.
int32_t fs_read(int handle, void* destination, int32_t length);
int32_t s_read(int handle, void* destination, uint32_t length);
int fs_seek(int handle, int32_t offset, uint8_t origin);
void s_seek(int handle, int32_t offset, uint8_t origin);
int fs_feof(int handle);

// Writing and truncating. A write takes its length from the open-file entry (fs_write sets it);
// the replay runs s_write and s_truncate on the RAM tables only.
int32_t fs_write(int handle, const void* source, int32_t length);
int s_write(int handle, const void* source);
void s_WriteBlock(uint16_t block, uint32_t offset, const void* source, uint32_t length);
int s_truncate(int handle, uint32_t size);
void s_RollBackWrite(int handle);

// Recycling, and the recovery from a program step that failed.
void s_RecycleBlocks();
void s_ExchangePage(uint32_t sector_address);
void s_CopySecData(uint32_t destination, uint32_t source, const uint16_t* entries, uint16_t failing_block,
                   uint32_t kept_bytes, uint8_t preserved, bool has_preserved);
void s_ProcWriteFail(uint32_t address, const void* source, uint32_t words, uint8_t preserved,
                     bool has_preserved);

// Sizes and existence.
int32_t fs_filesize(const char* name);
int32_t s_filesize(const char* name, OwnerPair pair);
int fs_fexist(const char* name);
int32_t fs_freesize();

// Removing and renaming.
int fs_remove(const char* name);
int s_remove(const char* name, OwnerPair pair);
void s_removeId(int handle);
int fs_rename(int handle, const char* name, OwnerPair pair);

// Directory.
int GetFileInfo(FileInfoRecord (&records)[FILE_COUNT]);
int File_inf_get(int handle, uint8_t (&record)[32]);
void file_datetime(int handle, const uint8_t (&created)[6]);

// The store's own calls and counters, beside the system's.
namespace store {

// Reads without copying: bytes points at the bytes from the position on, in the flash's memory
// view, up to length, as far as they lie one after the other there: from the block of the
// position (or the next one when the position ends its block) on through the blocks of its
// chain that follow each other in the data area. Their count; the file is left as a read of
// them leaves it. What bytes points at stays the file's until the flash next changes
// (flash_changes).
int32_t read_mapped(int handle, const uint8_t*& bytes, int32_t length);
// The position of an open file; -1 (errno) for a bad handle.
int32_t tell(int handle);

// The cost of reading, for benches and tests: steps taken along allocation chains by
// positioning and reading, and bytes copied out of the data area by reads. Both wrap; take
// differences.
extern uint32_t chain_steps;
extern uint32_t bytes_read;

}  // namespace store
