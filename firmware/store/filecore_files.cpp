// Finding, opening, creating, closing, removing and renaming files.
#include "store/filecore_internal.h"
#include "store/terminal.h"

namespace {

// The pair fs_open searches and creates with: the running application's number and the one kind
// used here.
OwnerPair own_pair() { return {store::app_number(), FILE_KIND}; }

// Does no range check, so the handle must already be a valid index, such as one s_SearchFile
// returned.
bool is_open(int handle) { return k_Fstatus[handle].open_mark == HANDLE_OPEN; }
bool is_used(int handle) { return handle >= 0 && handle < FILE_COUNT && k_Flist[handle].name[0] != 0; }

// A name as the file list holds it: its first 16 bytes up to the terminator, zeros after.
void name_field(const char* name, uint8_t (&field)[FILE_NAME_SIZE]) {
  // A name of 16 or more characters fills the field with no terminator, so readers must also stop
  // at FILE_NAME_SIZE.
  std::memset(field, 0, sizeof field);
  for (int i = 0; i < FILE_NAME_SIZE && name[i]; ++i) field[i] = uint8_t(name[i]);
}

// An absent or empty name names no file: error 2.
bool named(const char* name) {
  if (name && name[0]) return true;
  errno = FS_ERR_NOT_FOUND;
  return false;
}

// Copies owner, kind and name out of the file list, so the entry must be filled before this runs.
void log_create(int handle) {
  const FileEntry& e = k_Flist[handle];
  CreateRecord record{LOG_CREATE, uint16_t(handle), e.owner, e.kind, {}, vCMD_OK};
  std::memcpy(record.name, e.name, sizeof e.name);
  store::log_append(&record, sizeof record);
}

int create_file(const char* name, OwnerPair pair) {
  int handle = 0;
  while (handle < FILE_COUNT && k_Flist[handle].name[0] != 0) ++handle;
  if (handle == FILE_COUNT) {
    errno = FS_ERR_LIST_FULL;
    return -1;
  }
  uint8_t field[FILE_NAME_SIZE];
  name_field(name, field);
  store::fill_entry(handle, field, pair);
  // During the replay the create already stands in the log, so it is not appended again.
  if (!k_DataRecover) log_create(handle);
  return handle;
}

// Bit 4 of the mode sets the SecureFile flag: modes 5 and 6 set it, 1 to 3 clear it. A handle is
// the file's index, so opening a file again resets the same entry to position 0. An empty file has
// no block, and its offset starts at 1024, as if a block were used up.
void open_entry(int handle, uint8_t mode) {
  SecureFile[handle] = (mode & 4) ? 1 : 0;
  OpenFile& f = k_Fstatus[handle];
  uint16_t first = k_Flist[handle].first_block;
  f = {HANDLE_OPEN, uint16_t(handle), 0, 0, BLOCK_NONE, first,
       uint16_t(first == BLOCK_NONE ? BLOCK_SIZE : 0), HANDLE_STATE};
  store::forget_mark(handle);
}

}  // namespace

// The zero fill lets two folded names be compared over all 16 bytes. Only ASCII letters change.
void store::fold_name(const uint8_t* name, uint8_t (&folded)[FILE_NAME_SIZE]) {
  std::memset(folded, 0, sizeof folded);
  for (int i = 0; i < FILE_NAME_SIZE && name[i]; ++i)
    folded[i] = name[i] >= 'a' && name[i] <= 'z' ? uint8_t(name[i] - 'a' + 'A') : name[i];
}

void store::fill_entry(int handle, const uint8_t (&name)[FILE_NAME_SIZE], OwnerPair pair) {
  FileEntry& e = k_Flist[handle];
  std::memcpy(e.name, name, sizeof e.name);
  e.owner = pair.owner;
  e.kind = pair.kind;
  e.first_block = BLOCK_NONE;
  e.size = 0;
  store::now(e.created);
  e.reserved[0] = e.reserved[1] = 0;
}

// Matches without regard to case and by owner only; the pair's kind is not compared. With a pair,
// a miss leaves errno alone, because s_open may go on to create the file and succeed.
int s_SearchFile(const char* name, const OwnerPair* pair) {
  if (!named(name)) return -1;
  uint8_t owner = pair ? pair->owner : store::app_number();
  uint8_t wanted[FILE_NAME_SIZE], folded[FILE_NAME_SIZE];
  store::fold_name(reinterpret_cast<const uint8_t*>(name), wanted);
  for (int handle = 0; handle < FILE_COUNT; ++handle) {
    if (k_Flist[handle].owner != owner) continue;
    store::fold_name(k_Flist[handle].name, folded);
    if (std::memcmp(wanted, folded, sizeof folded) == 0) return handle;
  }
  if (!pair) errno = FS_ERR_NOT_FOUND;
  return -1;
}

// Modes 1 and 5 need an existing file, 2 and 6 need the name to be unused, and 3 opens the file or
// creates it.
int s_open(const char* name, uint8_t mode, OwnerPair pair) {
  if (!named(name)) return -1;
  int handle = s_SearchFile(name, &pair);
  if (handle >= 0 && (mode == 2 || mode == 6)) {
    errno = FS_ERR_EXISTS;
    return -1;
  }
  if (handle < 0) {
    if (mode == 1 || mode == 5) {
      errno = FS_ERR_NOT_FOUND;
      return -1;
    }
    handle = create_file(name, pair);
    if (handle < 0) return -1;
  }
  open_entry(handle, mode);
  return handle;
}

int fs_open(const char* name, uint8_t mode) {
  if (mode != 1 && mode != 2 && mode != 3 && mode != 5 && mode != 6) {
    errno = FS_ERR_ARGUMENT;
    return -1;
  }
  return s_open(name, mode, own_pair());
}

int ex_open(const char* name, uint8_t mode, OwnerPair pair) {
  uint8_t app = store::app_number();
  // Application 3 may open files of owner 3 or 0, but owner 5 gives FS_ERR_OWNER; application 0
  // may open those of any owner from 0 to 24.
  bool allowed = pair.kind == FILE_KIND && pair.owner <= 24 &&
                 (pair.owner == 0 || app == 0 || pair.owner == app);
  if (!allowed) {
    errno = FS_ERR_OWNER;
    return -1;
  }
  return s_open(name, mode, pair);
}

int fs_close(int handle) {
  if (handle >= 0 && handle < FILE_COUNT) k_Fstatus[handle].open_mark = 0;
  return 0;
}

// Returns the handle, so 0 means found and only -1 means absent.
int fs_fexist(const char* name) { return s_SearchFile(name); }

int32_t fs_filesize(const char* name) {
  int handle = s_SearchFile(name);
  return handle < 0 ? -1 : int32_t(k_Flist[handle].size);
}

int32_t s_filesize(const char* name, OwnerPair pair) {
  int handle = s_SearchFile(name, &pair);
  return handle < 0 ? -1 : int32_t(k_Flist[handle].size);
}

int32_t fs_freesize() {
  // Garbage counts as free because recycling can reclaim it, and one block is held back: 100 free
  // and 20 garbage blocks give 119 * 1024 = 121856 bytes.
  return (int32_t(k_FreeBlockNum) + int32_t(k_UsedBlockNum) - 1) * int32_t(BLOCK_SIZE);
}

// Closes the file and turns its blocks into garbage; they do not go back to the free list here.
void s_removeId(int handle) {
  if (!is_used(handle)) return;  // a free entry's first block is stale: nothing to release
  FileEntry& e = k_Flist[handle];
  k_Fstatus[handle].open_mark = 0;
  store::forget_mark(handle);
  e.owner = OWNER_FREE;
  e.name[0] = 0;
  store::release_chain(e.first_block);
  if (k_DataRecover) return;
  const RemoveRecord record{LOG_REMOVE, uint16_t(handle), vCMD_OK};
  store::log_append(&record, sizeof record);
}

int fs_remove(const char* name) {
  int handle = s_SearchFile(name);
  if (handle < 0) return -1;
  if (is_open(handle)) {
    errno = FS_ERR_OPEN;
    return -1;
  }
  s_removeId(handle);
  return 0;
}

// Unlike fs_remove, this also removes an open file, whose handle s_removeId closes.
int s_remove(const char* name, OwnerPair pair) {
  int handle = s_SearchFile(name, &pair);
  if (handle < 0) return -1;
  s_removeId(handle);
  return 0;
}

int fs_rename(int handle, const char* name, OwnerPair pair) {
  // A rename may not hide another file behind the same name, nor touch a free entry.
  if (handle < 0 || handle >= FILE_COUNT) {
    errno = FS_ERR_HANDLE;
    return -1;
  }
  if (!is_used(handle)) {
    errno = FS_ERR_NOT_FOUND;
    return -1;
  }
  if (!named(name)) return -1;
  int other = s_SearchFile(name, &pair);
  // Finding the file itself is allowed, so a rename may change just the kind or the case of the
  // name.
  if (other >= 0 && other != handle) {
    errno = FS_ERR_EXISTS;
    return -1;
  }
  FileEntry& e = k_Flist[handle];
  store::fold_name(reinterpret_cast<const uint8_t*>(name), e.name);
  e.owner = pair.owner;
  e.kind = pair.kind;
  // No log record is written for a rename; saving the whole state makes it last, and also empties
  // the log.
  s_SaveFAT();
  return 0;
}
