// Truncating a file. A cut inside a block keeps that block's first bytes in a fresh block, so
// that the bytes after the new end are erased for later appends; a cut on a block boundary only
// releases the blocks after it.
#include "store/filecore_internal.h"

namespace {

void log_truncate(int handle, uint32_t size) {
  const TruncateRecord record{LOG_TRUNCATE, uint16_t(handle), size, vCMD_SET};
  store::log_begin(&record, sizeof record);
}

// The block after previous (the file's first block when previous is BLOCK_NONE) becomes block.
void link_in_place(FileEntry& e, uint16_t previous, uint16_t block) {
  if (previous == BLOCK_NONE)
    e.first_block = block;
  else
    store::set_next(previous, block);
}

// A cut inside a block: false when no block can be had, with nothing changed.
bool cut_inside_block(int handle, uint32_t size) {
  OpenFile& f = k_Fstatus[handle];
  FileEntry& e = k_Flist[handle];
  if (k_FreeBlockNum == 0 && !k_DataRecover) s_RecycleBlocks();
  if (k_FreeBlockNum == 0) return false;
  // The record goes first: a failed record write saves the state, which must not hold half a
  // truncation for the replay of the record to truncate again.
  if (!k_DataRecover) log_truncate(handle, size);
  const uint16_t b = store::take_block();
  store::set_next(b, BLOCK_NONE);
  s_seek(handle, int32_t(size), 0);
  const uint16_t old = f.current_block;
  link_in_place(e, f.previous_block, b);
  if (!k_DataRecover && store::is_block(old)) s_WriteBlock(b, 0, hw::flash_ptr(store::block_address(old)), size % BLOCK_SIZE);
  f.current_block = b;
  store::release_chain(old);
  return true;
}

void cut_on_boundary(int handle, uint32_t size) {
  OpenFile& f = k_Fstatus[handle];
  FileEntry& e = k_Flist[handle];
  if (!k_DataRecover) log_truncate(handle, size);
  if (size == 0) {
    const uint16_t old = e.first_block;
    e.first_block = f.current_block = f.previous_block = BLOCK_NONE;
    f.offset = uint16_t(BLOCK_SIZE);
    store::release_chain(old);
    return;
  }
  s_seek(handle, int32_t(size), 0);
  const uint16_t rest = store::next_block(f.current_block);
  store::set_next(f.current_block, BLOCK_NONE);
  store::release_chain(rest);
}

}  // namespace

int s_truncate(int handle, uint32_t size) {
  if (handle < 0 || handle >= FILE_COUNT) {
    errno = FS_ERR_HANDLE;
    return -1;
  }
  FileEntry& e = k_Flist[handle];
  if (e.name[0] == 0) {
    errno = FS_ERR_NOT_FOUND;
    return -1;
  }
  if (size > e.size) {
    errno = FS_ERR_PAST_END;
    return -1;
  }
  if (size == e.size) {  // nothing to cut
    s_seek(handle, int32_t(size), 0);
    return 0;
  }
  if (size % BLOCK_SIZE == 0) {
    cut_on_boundary(handle, size);
  } else if (!cut_inside_block(handle, size)) {
    errno = FS_ERR_NO_SPACE;
    return -1;
  }
  store::forget_mark(handle);
  k_Fstatus[handle].position = e.size = size;
  if (!k_DataRecover) store::log_complete();
  return 0;
}
