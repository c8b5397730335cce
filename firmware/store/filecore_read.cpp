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

// The point of the block that holds f's position, when the entry holds one.
bool current_point(const OpenFile& f, store::ChainPoint& point) {
  if (f.open_mark != HANDLE_OPEN || !store::is_block(f.current_block) || f.offset > BLOCK_SIZE ||
      f.position < f.offset)
    return false;
  point = {f.position - f.offset, f.current_block, f.previous_block};
  return true;
}

// The position leaves the block of `from` for a later one: that block becomes the file's mark.
void remember(int handle, const store::ChainPoint& from) {
  if (from.start > 0) store::seek_marks[handle] = from;
}

// Positions f at target by walking the chain on from a point at or before the block that holds
// the target: one block down the chain for each 1024 bytes beyond the first 1024 of the point.
// A chain that ends before the position, or runs longer than the data area has blocks (a loop),
// leaves no block to read from there.
void walk(OpenFile& f, const store::ChainPoint& from, uint32_t target) {
  uint16_t block = from.block, previous = from.previous;
  uint32_t d = target - from.start;
  // The steps are counted before the loop, which then only follows the chain: a far seek in a
  // large table takes thousands of them.
  const uint32_t wanted = d == 0 ? 0 : (d - 1) / BLOCK_SIZE;
  const uint32_t index = from.start / BLOCK_SIZE;
  const uint32_t room = index <= BLOCK_COUNT ? BLOCK_COUNT - index : wanted;  // a loop ends there
  const uint32_t most = wanted < room ? wanted : room;
  const uint32_t steps = store::is_block(block) ? most : 0;  // a missing block has no next one
  uint32_t left = steps;
  for (; left > 0; --left) {
    const uint16_t next = k_FAT[block];
    if (!store::is_block(next)) break;
    previous = block;
    block = next;
  }
  const uint32_t taken = steps - left;
  if (taken < wanted) block = BLOCK_NONE;
  store::chain_steps += taken;
  d -= taken * BLOCK_SIZE;
  f.position = target;
  if (!store::is_block(block)) {
    f.current_block = f.previous_block = BLOCK_NONE;
    if (d > 0) f.offset = BLOCK_SIZE;  // an empty file keeps its offset
    return;
  }
  f.current_block = block;
  f.previous_block = previous;
  f.offset = uint16_t(d);
}

// Positions the file at target with the block, previous block and offset that a walk from its
// first block gives, but walked from the furthest point known to lie at or before the target's
// block: the first block, the file's mark, or the block of its position.
void position_at(int handle, uint32_t target) {
  OpenFile& f = k_Fstatus[handle];
  const uint32_t wanted = target == 0 ? 0 : (target - 1) / BLOCK_SIZE * BLOCK_SIZE;
  store::ChainPoint from{0, k_Flist[handle].first_block, BLOCK_NONE}, current;
  if (current_point(f, current)) {
    const store::ChainPoint& mark = store::seek_marks[handle];
    if (mark.start > from.start && mark.start <= wanted) from = mark;
    if (current.start >= from.start && current.start <= wanted) from = current;
    if (current.start < wanted) remember(handle, current);
  }
  walk(f, from, target);
}

// The bytes a read may deliver from f's position on: at most length, and none past the end.
uint32_t readable(int handle, uint32_t length) {
  const uint32_t size = k_Flist[handle].size, position = k_Fstatus[handle].position;
  const uint32_t count = position < size ? size - position : 0;
  return length < count ? length : count;
}

// Leaves the file after a read of done bytes that ended `offset` bytes into block, previous
// before it; a read that left the block of its start (start, when the entry held one) marks it.
void moved(int handle, const store::ChainPoint* start, uint16_t block, uint16_t previous, uint32_t offset,
           uint32_t done) {
  OpenFile& f = k_Fstatus[handle];
  if (start && block != start->block) remember(handle, *start);
  f.current_block = block;
  f.previous_block = previous;
  f.offset = uint16_t(offset);
  f.position += done;
}

}  // namespace

// s_read and s_seek leave the open and mode checks to their callers, but never index the tables
// with a handle out of range.
int32_t s_read(int handle, void* destination, uint32_t length) {
  if (!in_range(handle)) return 0;
  const OpenFile& f = k_Fstatus[handle];
  const uint32_t count = readable(handle, length);
  if (count == 0) return 0;

  auto* out = static_cast<uint8_t*>(destination);
  store::ChainPoint start;
  const bool has_start = current_point(f, start);
  uint16_t block = f.current_block, previous = f.previous_block;
  uint32_t offset = f.offset < BLOCK_SIZE ? f.offset : BLOCK_SIZE, done = 0;
  if (offset < BLOCK_SIZE && store::is_block(block)) {
    done = BLOCK_SIZE - offset < count ? BLOCK_SIZE - offset : count;
    std::memcpy(out, hw::flash_ptr(store::block_address(block) + offset), done);
    offset += done;
  }
  // Each pass delivers bytes into the caller's buffer, so the walk ends however the chain runs.
  while (done < count) {
    uint16_t next = store::next_block(block);
    if (!store::is_block(next)) break;  // the chain ends before the size says
    previous = block;
    block = next;
    ++store::chain_steps;
    offset = count - done < BLOCK_SIZE ? count - done : BLOCK_SIZE;
    std::memcpy(out + done, hw::flash_ptr(store::block_address(block)), offset);
    done += offset;
  }
  moved(handle, has_start ? &start : nullptr, block, previous, offset, done);
  store::bytes_read += done;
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

int32_t store::read_mapped(int handle, const uint8_t*& bytes, int32_t length) {
  if (!open_handle(handle)) return -1;
  if (length < 0) {
    errno = FS_ERR_ARGUMENT;
    return -1;
  }
  const OpenFile& f = k_Fstatus[handle];
  const uint32_t count = readable(handle, uint32_t(length));
  if (count == 0) return 0;
  store::ChainPoint start;
  const bool has_start = current_point(f, start);
  uint16_t block = f.current_block, previous = f.previous_block;
  uint32_t offset = f.offset;
  if (offset >= BLOCK_SIZE || !store::is_block(block)) {  // the position ends its block: the next one
    const uint16_t next = store::next_block(block);
    if (!store::is_block(next)) return 0;  // the chain ends before the size says
    previous = block;
    block = next;
    ++store::chain_steps;
    offset = 0;
  }
  bytes = hw::flash_ptr(store::block_address(block) + offset);
  // On through the blocks of the chain that follow each other in the flash.
  uint32_t done = 0;
  for (;;) {
    const uint32_t take = BLOCK_SIZE - offset < count - done ? BLOCK_SIZE - offset : count - done;
    done += take;
    offset += take;
    const uint16_t next = store::next_block(block);
    if (done == count || next != block + 1 || !store::is_block(next)) break;
    previous = block;
    block = next;
    ++store::chain_steps;
    offset = 0;
  }
  moved(handle, has_start ? &start : nullptr, block, previous, offset, done);
  return int32_t(done);
}

void s_seek(int handle, int32_t offset, uint8_t origin) {
  if (!in_range(handle)) return;
  OpenFile& f = k_Fstatus[handle];
  const FileEntry& e = k_Flist[handle];
  if (origin != 1) {
    position_at(handle, origin == 2 ? e.size + uint32_t(offset) : uint32_t(offset));
    return;
  }
  // A relative move that stays in the current block (its start and end included) needs no walk.
  const int64_t in_block = int64_t(f.offset) + offset;
  if (in_block >= 0 && in_block <= int64_t(BLOCK_SIZE)) {
    f.position += uint32_t(offset);
    f.offset = uint16_t(in_block);
    return;
  }
  position_at(handle, f.position + uint32_t(offset));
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

int32_t store::tell(int handle) {
  if (!open_handle(handle)) return -1;
  return int32_t(k_Fstatus[handle].position);
}
