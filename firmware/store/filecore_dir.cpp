// The directory: listing every file, one file's directory record, and its creation date.
#include "store/filecore_internal.h"

namespace {

bool used(int handle) { return handle >= 0 && handle < FILE_COUNT && k_Flist[handle].name[0] != 0; }

uint8_t from_bcd(uint8_t v) { return uint8_t((v >> 4) * 10 + (v & 0x0F)); }

// Copies up to 3 bytes of a name field from start, stopping at its terminator, so that what a
// short extension leaves is blank.
void copy_extension(uint8_t* to, const uint8_t (&name)[FILE_NAME_SIZE], int start) {
  for (int i = 0; i < 3 && start + i < FILE_NAME_SIZE && name[start + i]; ++i)
    to[i] = name[start + i];
}

}  // namespace

int GetFileInfo(FileInfoRecord (&records)[FILE_COUNT]) {
  int count = 0;
  for (int handle = 0; handle < FILE_COUNT; ++handle) {
    const FileEntry& e = k_Flist[handle];
    if (e.name[0] == 0) continue;
    FileInfoRecord& r = records[count++];
    r.handle = uint8_t(handle);
    r.owner = e.owner;
    r.kind = e.kind;
    std::memcpy(r.name, e.name, sizeof r.name);
    r.zero = 0;
    r.size = e.size;
  }
  return count;
}

int File_inf_get(int handle, uint8_t (&record)[32]) {
  if (!used(handle)) return -1;
  const FileEntry& e = k_Flist[handle];
  // An 8.3 name: the bytes before the first '.' among the first 8 (all 8 without one, so that a
  // short name brings its terminating zeros, as directory readers know it), then up to 3 bytes
  // of extension after the '.' (and after a second '.' that follows directly) or from byte 8.
  std::memset(record, ' ', 11);
  const void* dot = std::memchr(e.name, '.', 8);
  size_t name_part = dot ? size_t(static_cast<const uint8_t*>(dot) - e.name) : 8;
  std::memcpy(record, e.name, name_part);
  int extension = dot ? int(name_part) + 1 : 8;
  if (e.name[extension] == '.') ++extension;
  copy_extension(record + 8, e.name, extension);
  record[22] = e.created[2];
  record[23] = e.created[1];
  record[24] = from_bcd(e.created[0]);
  std::memcpy(record + 26, &e.first_block, 2);
  std::memcpy(record + 28, &e.size, 4);
  return handle;
}

void file_datetime(int handle, const uint8_t (&created)[6]) {
  if (handle >= 0 && handle < FILE_COUNT) std::memcpy(k_Flist[handle].created, created, 6);
}
