// Reading and positioning an open file.
#include "store/filecore_internal.h"

namespace {

bool in_range(int handle) { return handle >= 0 && handle < FILE_COUNT; }

// The handle checks of the calls that work on an open file.
bool open_handle(int handle) {
  if (!in_range(handle)) {
    errno = FS_ERR_HANDLE;
    return false;
  }
  if (k_Fstatus[handle].open_mark != HANDLE_OPEN) {
    errno = FS_ERR_NOT_OPEN;
    return false;
  }
  return true;
}

// Positions f at distance d from the start of block (whose predecessor is previous): the walk
// moves one block down the chain for each 1024 bytes beyond the first 1024. A chain that ends
// before the position leaves no block to read from there.
void walk(OpenFile& f, uint16_t block, uint16_t previous, uint32_t d) {
  for (uint32_t steps = 0; d > BLOCK_SIZE; ++steps) {
    uint16_t next = s_NextBlock(block);
    if (!s_IsBlock(next) || steps == BLOCK_COUNT) {
      block = BLOCK_NONE;
      break;
    }
    previous = block;
    block = next;
    ++k_ChainSteps;
    d -= BLOCK_SIZE;
  }
  if (!s_IsBlock(block)) {
    f.current_block = f.previous_block = BLOCK_NONE;
    if (d > 0) f.offset = BLOCK_SIZE;  // an empty file keeps its offset
    return;
  }
  f.current_block = block;
  f.previous_block = previous;
  f.offset = uint16_t(d);
}

}  // namespace

// s_read and s_seek leave the open and mode checks to their callers, but never index the tables
// with a handle out of range.
int32_t s_read(int handle, void* destination, uint32_t length) {
  if (!in_range(handle)) return 0;
  OpenFile& f = k_Fstatus[handle];
  uint32_t size = k_Flist[handle].size;
  uint32_t count = f.position < size ? size - f.position : 0;
  if (length < count) count = length;
  if (count == 0) return 0;

  auto* out = static_cast<uint8_t*>(destination);
  uint16_t block = f.current_block, previous = f.previous_block;
  uint32_t offset = f.offset < BLOCK_SIZE ? f.offset : BLOCK_SIZE, done = 0;
  if (offset < BLOCK_SIZE && s_IsBlock(block)) {
    done = BLOCK_SIZE - offset < count ? BLOCK_SIZE - offset : count;
    std::memcpy(out, hw::flash_ptr(s_BlockAddr(block) + offset), done);
    offset += done;
  }
  // Each pass delivers bytes into the caller's buffer, so the walk ends however the chain runs.
  while (done < count) {
    uint16_t next = s_NextBlock(block);
    if (!s_IsBlock(next)) break;  // the chain ends before the size says
    previous = block;
    block = next;
    ++k_ChainSteps;
    offset = count - done < BLOCK_SIZE ? count - done : BLOCK_SIZE;
    std::memcpy(out + done, hw::flash_ptr(s_BlockAddr(block)), offset);
    done += offset;
  }
  f.current_block = block;
  f.previous_block = previous;
  f.offset = uint16_t(offset);
  f.position += done;
  k_ReadBytes += done;
  return int32_t(done);
}

int32_t fs_read(int handle, void* destination, int32_t length) {
  if (!open_handle(handle)) return -1;
  if (length < 0 || (length > 0 && !destination)) {
    errno = FS_ERR_ARGUMENT;
    return -1;
  }
  return s_read(handle, destination, uint32_t(length));
}

void s_seek(int handle, int32_t offset, uint8_t origin) {
  if (!in_range(handle)) return;
  OpenFile& f = k_Fstatus[handle];
  const FileEntry& e = k_Flist[handle];
  if (origin == 1) {
    int64_t in_block = int64_t(f.offset) + offset;
    f.position += uint32_t(offset);
    if (offset > 0 && in_block > int64_t(BLOCK_SIZE)) {
      walk(f, f.current_block, f.previous_block, uint32_t(in_block));
    } else if (in_block >= 0 && in_block <= int64_t(BLOCK_SIZE)) {
      f.offset = uint16_t(in_block);
    } else {
      walk(f, e.first_block, BLOCK_NONE, f.position);
    }
    return;
  }
  f.position = origin == 2 ? e.size + uint32_t(offset) : uint32_t(offset);
  walk(f, e.first_block, BLOCK_NONE, f.position);
}

int fs_seek(int handle, int32_t offset, uint8_t origin) {
  if (!open_handle(handle)) return -1;
  const OpenFile& f = k_Fstatus[handle];
  uint32_t size = k_Flist[handle].size;
  int64_t base;
  switch (origin) {
    case 0: base = 0; break;
    case 1: base = f.position; break;
    case 2: base = size; break;
    default: errno = FS_ERR_ARGUMENT; return -1;
  }
  int64_t target = base + offset;
  if (target < 0) {
    errno = FS_ERR_BEFORE_START;
    return -1;
  }
  if (target > int64_t(size)) {
    errno = FS_ERR_PAST_END;
    return -1;
  }
  s_seek(handle, offset, origin);
  return 0;
}

int fs_feof(int handle) {
  if (!open_handle(handle)) return -1;
  return k_Fstatus[handle].position < k_Flist[handle].size ? 1 : 0;
}
