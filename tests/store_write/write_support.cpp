/*
 * Reads the simulated flash and the store's RAM tables directly, and brings the store into the
 * states the write tests start from. The snapshots are copies, so one taken before an operation
 * can be compared with one taken after it. The scenarios place their files first, then use up the
 * free blocks, and only then remove a file, so that its blocks are garbage. After a power cut the
 * RAM tables are left in the middle of the operation, and fs_init has to mount the store again
 * before it is used.
 */
#include "write_support.h"
#include <gtest/gtest.h>
#include <cstring>
#include "store/filecore_internal.h"
#include "store_check.h"

namespace storetest {

StepWatch::StepWatch(std::function<void(uint64_t)> on_step) : flash_(sim::board().flash) {
  // The flash counts its steps from its own start, so the count at this moment is taken off: after
  // 500 steps, step 501 is reported as 1.
  flash_.observe_steps([on_step = std::move(on_step), base = flash_.steps()](uint64_t step, bool) {
    on_step(step - base);
  });
}

bool cut_in_step(uint64_t n, const std::function<void()>& op) {
  sim::board().flash.cut_power_after(n);
  try {
    op();
  } catch (const sim::Stop& stop) {
    return stop.reason == sim::Stop::PowerCut;
  }
  // An operation of fewer than n steps leaves the cut armed, and it would hit some later operation
  // if it were not taken back here.
  sim::board().flash.cut_power_after(0);
  return false;
}

Tables tables() {
  Tables t{k_FreeBlockNum, k_UsedBlockNum, k_FreeBlockPtr, k_ExchangeAddr,
           std::vector<uint16_t>(k_FAT, k_FAT + BLOCK_COUNT), {}};
  // The exchange sector's entries carry no meaning.
  const uint32_t exchange = (k_ExchangeAddr - FLASH_DATA) / FLASH_SECTOR_SIZE * SECTOR_BLOCKS;
  for (uint32_t i = 0; i < SECTOR_BLOCKS; ++i) t.fat[exchange + i] = 0;
  for (const FileEntry& e : k_Flist)
    if (e.name[0])
      t.files.push_back(storecheck::printable_name(e.name) + " " + std::to_string(e.owner) + " " +
                        std::to_string(e.kind) + " " + std::to_string(e.first_block) + " " + std::to_string(e.size));
  return t;
}

std::vector<uint8_t> log_bytes() {
  const uint8_t* flash = sim::board().flash.image().data();
  return std::vector<uint8_t>(flash + FLASH_LOG, flash + FLASH_LOG + FLASH_SECTOR_SIZE);
}

int32_t write_at(int handle, uint32_t position, const std::vector<uint8_t>& bytes) {
  if (fs_seek(handle, int32_t(position), 0) != 0) return -1;
  return fs_write(handle, bytes.data(), int32_t(bytes.size()));
}

std::vector<uint16_t> chain(int handle) {
  std::vector<uint16_t> blocks;
  // The walk ends at the first value that is not a block number. A chain that loops ends too, at
  // BLOCK_COUNT + 1 blocks, one more than the store has.
  for (uint16_t b = k_Flist[handle].first_block; b < BLOCK_COUNT && blocks.size() <= BLOCK_COUNT; b = k_FAT[b])
    blocks.push_back(b);
  return blocks;
}

std::vector<uint8_t> block_bytes(uint16_t block) {
  const uint8_t* p = sim::board().flash.image().data() + FLASH_DATA + uint32_t(block) * BLOCK_SIZE;
  return std::vector<uint8_t>(p, p + BLOCK_SIZE);
}

void make_garbage(uint16_t block) {
  // The pointer stands on the link that leads to the block, so the head and an inner block are
  // unlinked alike. Only RAM changes, with no log record, so a mount would not know of it.
  uint16_t* link = &k_FreeBlockPtr;
  while (*link != BLOCK_NONE && *link != block) link = &k_FAT[*link];
  ASSERT_EQ(*link, block) << "block " << block << " is not free";
  *link = k_FAT[block];
  k_FAT[block] = BLOCK_GARBAGE;
  --k_FreeBlockNum;
  ++k_UsedBlockNum;
}

void leave_free(uint16_t count) {
  // Also keeps the subtraction below from going under zero.
  ASSERT_GE(k_FreeBlockNum, count);
  put_file("FILLER", pattern(size_t(k_FreeBlockNum - count) * BLOCK_SIZE, 99));
}

bool log_empty() { return peek16(sim::board().flash.image().data(), LOG_START) == 0xFFFF; }

void write_cut_and_recycle(ReplayWork& w) {
  put_file("OLD", pattern(5000, 9));
  leave_free(8);
  w.handle = fs_open("A.DBF", 3);
  w.expected = pattern(3000, 1);
  ASSERT_EQ(fs_write(w.handle, w.expected.data(), 3000), 3000);
  auto put = [&](uint32_t at, size_t n, uint8_t seed) {
    const std::vector<uint8_t> bytes = pattern(n, seed);
    ASSERT_EQ(write_at(w.handle, at, bytes), int32_t(n));
    if (at + n > w.expected.size()) w.expected.resize(at + n);
    std::memcpy(w.expected.data() + at, bytes.data(), n);
  };
  put(10, 5, 2);      // inside
  put(2990, 100, 3);  // over the end
  fs_remove("OLD");   // garbage to recycle
  put(1000, 1100, 4);
  ASSERT_EQ(s_truncate(w.handle, 2500), 0);
  w.expected.resize(2500);
  put(2500, 700, 5);  // an append after the cut
  ASSERT_EQ(s_truncate(w.handle, 2048), 0);
  w.expected.resize(2048);
  put(7, 3, 6);
  w.exchange_before = k_ExchangeAddr;
  w.recycling = flash_use([&] {
    // Each write stays inside the first block, the last ending at byte 509, and so takes one new
    // block and leaves one garbage, until the free blocks run out.
    for (uint8_t i = 0; i < 6; ++i) put(100 * i + 1, 9, uint8_t(10 + i));
  });
}

FileAmidGarbage::FileAmidGarbage() : h(put_file("T.DBF", data)) {
  put_file("GONE", pattern(5000, 3));
  leave_free(0);
  fs_remove("GONE");  // five garbage blocks, in the sector of the file
  fs_open("T.DBF", 1);
}

// Of the 600 bytes, 548 fill up the last block, which holds 476, and 52 need another one. A cut at
// step 11 or a little later therefore falls in the last block's data.
CutAppend::CutAppend(uint64_t n) {
  fs_open("A.DBF", 1);
  fs_seek(h, 0, 2);
  const std::vector<uint8_t> more = pattern(600, 2);
  EXPECT_TRUE(cut_in_step(n, [&] { fs_write(h, more.data(), 600); }));
}

// The seed differs from that of the cut append, so bytes left over from it would show in the
// comparison.
std::string CutAppend::appends_again() const {
  const uint64_t over_zero = sim::board().flash.programs_over_zero();
  const int handle = fs_open("A.DBF", 1);
  std::vector<uint8_t> expected = old;
  const std::vector<uint8_t> more = pattern(600, 3);
  if (write_at(handle, uint32_t(old.size()), more) != 600) return "the append failed";
  expected.insert(expected.end(), more.begin(), more.end());
  if (sim::board().flash.programs_over_zero() != over_zero) return "programmed over programmed bits";
  if (read_all(handle) != expected) return "the file differs";
  return "";
}

}  // namespace storetest
