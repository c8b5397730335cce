// Writing file data. Bytes appended at the end of a file are programmed into the erased tail of
// its last block and on into fresh blocks; bytes that replace existing ones go into fresh blocks
// (copy on write) and the blocks they replace become garbage. A write record in the log
// announces every write before its first data and is marked complete after the last, so that
// a mount after a power loss either replays it in RAM or undoes its traces.
#include "store/filecore_internal.h"

namespace {

// Blocks a write of n bytes at position p may take (the same count whatever its case).
uint32_t blocks_needed(uint32_t p, uint32_t n) {
  const uint32_t r = p % BLOCK_SIZE;
  if (r == 0) return (n + BLOCK_SIZE - 1) / BLOCK_SIZE + 1;
  if (n + r <= BLOCK_SIZE) return 1;
  return (n + r - BLOCK_SIZE + BLOCK_SIZE - 1) / BLOCK_SIZE + 1;
}

// Frees blocks by recycling until need are free. The replay never recycles: the exchanges the
// write made first are records of their own, replayed before it.
bool make_room(uint32_t need) {
  if (need <= k_FreeBlockNum) return true;
  if (k_DataRecover || need > uint32_t(k_FreeBlockNum) + k_UsedBlockNum) return false;
  while (k_FreeBlockNum < need) {
    const uint16_t before = k_FreeBlockNum;
    s_RecycleBlocks();
    if (k_FreeBlockNum == before) return false;  // the garbage count promised more than there is
  }
  return true;
}

// The steps of one write on the handle's open-file entry, in its three cases.
class Writer {
 public:
  Writer(int handle, const void* data)
      : f_(k_Fstatus[handle]), e_(k_Flist[handle]), data_(static_cast<const uint8_t*>(data)),
        left_(f_.length) {}

  void append() {
    if (e_.first_block == BLOCK_NONE) {
      const uint16_t b = store::take_block();
      store::set_next(b, BLOCK_NONE);
      e_.first_block = b;
      set_current(BLOCK_NONE, b, 0);
    }
    e_.size = f_.position = f_.position + left_;
    const uint16_t block = f_.current_block;
    const uint32_t o = f_.offset;
    if (left_ <= BLOCK_SIZE - o) {
      f_.offset = uint16_t(o + left_);
      put(block, o, left_);
      return;
    }
    put(block, o, BLOCK_SIZE - o);
    uint16_t previous = fill_after(block);
    finish_chain(previous);
    put(f_.current_block, 0, left_);
  }

  void overwrite_to_end() {
    const uint16_t old = f_.current_block, before = f_.previous_block;
    const uint32_t o = f_.offset;
    const uint16_t b = store::take_block();
    e_.size = f_.position = f_.position + left_;
    link_in_place(before, b);
    replaced_ = old;
    replaced_count_ = BLOCK_COUNT;  // the old chain to its end
    if (left_ <= BLOCK_SIZE - o) {
      store::set_next(b, BLOCK_NONE);
      set_current(before, b, o + left_);
      copy(b, old, 0, o);
      put(b, o, left_);
      return;
    }
    copy(b, old, 0, o);
    put(b, o, BLOCK_SIZE - o);
    finish_chain(fill_after(b));
    put(f_.current_block, 0, left_);
  }

  void overwrite_inside() {
    const uint16_t old = f_.current_block, before = f_.previous_block;
    const uint32_t o = f_.offset, start = f_.position - o, end = e_.size;
    const uint16_t b = store::take_block();
    f_.position += left_;
    link_in_place(before, b);
    uint16_t successor = store::next_block(old);
    replaced_ = old;
    replaced_count_ = 1;
    if (left_ <= BLOCK_SIZE - o) {
      const uint32_t after = o + left_;
      store::set_next(b, successor);
      set_current(before, b, after);
      copy(b, old, 0, o);
      put(b, o, left_);
      copy(b, old, after, kept_in(start, end) - after);
      return;
    }
    copy(b, old, 0, o);
    put(b, o, BLOCK_SIZE - o);
    uint16_t previous = b;
    while (left_ >= BLOCK_SIZE) {
      previous = take_after(previous);
      put(previous, 0, BLOCK_SIZE);
      successor = store::next_block(successor);
      ++replaced_count_;
    }
    if (left_ == 0) {
      store::set_next(previous, successor);
      set_current(previous, successor, 0);
      return;
    }
    const uint32_t m = left_;
    const uint16_t last = take_after(previous);
    set_current(previous, last, m);
    put(last, 0, m);
    copy(last, successor, m, kept_in(f_.position - m, end) - m);
    store::set_next(last, store::next_block(successor));
    ++replaced_count_;
  }

  // The replaced blocks become garbage only once every step has programmed what it copies from
  // them: until the write is complete its rollback needs them, so a recovery from a failed step
  // must carry them over as live blocks. Their table entries still link them in their old order.
  void release_replaced() {
    uint16_t block = replaced_;
    for (uint32_t i = 0; i < replaced_count_ && store::is_block(block); ++i) {
      const uint16_t next = k_FAT[block];
      store::release_block(block);
      block = next;
    }
  }

 private:
  // The next count bytes of the data into block at offset. The replay programs nothing.
  void put(uint16_t block, uint32_t offset, uint32_t count) {
    if (!k_DataRecover && count > 0) s_WriteBlock(block, offset, data_ + done_, count);
    done_ += count;
    left_ -= count;
  }
  // Bytes of an old block copied to the same offset of a new one; bytes after the end of the
  // file are erased in both, and are not programmed.
  void copy(uint16_t to, uint16_t from, uint32_t offset, int64_t count) {
    if (!k_DataRecover && count > 0 && store::is_block(from))
      s_WriteBlock(to, offset, hw::flash_ptr(store::block_address(from) + offset), uint32_t(count));
  }
  // Bytes of the file held by the block that starts at position start.
  static int64_t kept_in(uint32_t start, uint32_t end) {
    return end - start < BLOCK_SIZE ? int64_t(end - start) : int64_t(BLOCK_SIZE);
  }

  void link_in_place(uint16_t before, uint16_t block) {
    if (before == BLOCK_NONE)
      e_.first_block = block;
    else
      store::set_next(before, block);
  }
  uint16_t take_after(uint16_t previous) {
    const uint16_t b = store::take_block();
    store::set_next(previous, b);
    return b;
  }
  // Whole blocks of data after previous while more than a block remains; returns the last.
  uint16_t fill_after(uint16_t previous) {
    while (left_ > BLOCK_SIZE) {
      previous = take_after(previous);
      put(previous, 0, BLOCK_SIZE);
    }
    return previous;
  }
  // The block for the last 1 to 1024 bytes ends the chain and becomes the current block.
  void finish_chain(uint16_t previous) {
    const uint16_t last = take_after(previous);
    store::set_next(last, BLOCK_NONE);
    set_current(previous, last, left_);
  }
  void set_current(uint16_t previous, uint16_t block, uint32_t offset) {
    f_.previous_block = previous;
    f_.current_block = block;
    f_.offset = uint16_t(offset);
  }

  OpenFile& f_;
  FileEntry& e_;
  const uint8_t* data_;
  uint32_t done_ = 0, left_;
  uint16_t replaced_ = BLOCK_NONE;  // the first old block the write replaces, and their count
  uint32_t replaced_count_ = 0;
};

void log_write(const OpenFile& f) {
  WriteRecord record;
  std::memcpy(&record, &f, sizeof record);
  record.type = LOG_WRITE;
  record.status = vCMD_SET;
  store::log_begin(&record, sizeof record);
}

}  // namespace

int s_write(int handle, const void* source) {
  OpenFile& f = k_Fstatus[handle];
  const FileEntry& e = k_Flist[handle];
  if (f.length == 0) return 0;
  // A position the entry cannot hold, or one whose block is missing, is refused before anything
  // changes.
  const bool in_block = store::is_block(f.current_block) && f.offset <= BLOCK_SIZE;
  if (f.position > e.size || (e.first_block != BLOCK_NONE && !in_block)) {
    errno = FS_ERR_ARGUMENT;
    return -1;
  }
  if (!make_room(blocks_needed(f.position, f.length))) {
    errno = FS_ERR_NO_SPACE;
    return -1;
  }
  if (!k_DataRecover) log_write(f);
  // The blocks before the one the write starts in keep their places in the chain, and so does a
  // mark among them.
  if (store::seek_marks[handle].start + f.offset >= f.position) store::forget_mark(handle);
  Writer w(handle, source);
  if (f.position == e.size) {
    w.append();
  } else {
    if (f.offset == BLOCK_SIZE) {  // the position starts the next block
      f.previous_block = f.current_block;
      f.current_block = store::next_block(f.current_block);
      f.offset = 0;
    }
    if (f.position + f.length >= e.size)
      w.overwrite_to_end();
    else
      w.overwrite_inside();
    w.release_replaced();
  }
  if (!k_DataRecover) store::log_complete();
  return 0;
}

int32_t fs_write(int handle, const void* source, int32_t length) {
  if (handle < 0 || handle >= FILE_COUNT) {
    errno = FS_ERR_HANDLE;
    return -1;
  }
  OpenFile& f = k_Fstatus[handle];
  if (f.open_mark != HANDLE_OPEN) {
    errno = FS_ERR_NOT_OPEN;
    return -1;
  }
  if (length < 0 || (length > 0 && !source)) {
    errno = FS_ERR_ARGUMENT;
    return -1;
  }
  // Nothing to write: no record, and an empty file gets no block.
  if (length == 0) return 0;
  f.length = uint32_t(length);
  return s_write(handle, source) < 0 ? -1 : length;
}
