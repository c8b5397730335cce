// Truncation, as a caller sees it: inside a block and on a boundary, with no block to be had,
// with recycling, and appends after it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <cstring>
#include "write_support.h"

namespace storetest {
namespace {

using ::testing::IsEmpty;

// Free space in blocks (fs_freesize counts one block less than there are).
int32_t blocks_free() { return fs_freesize() / int32_t(BLOCK_SIZE); }

// One cut and its cost in blocks. Free space should change by released minus taken: 3000 to 1500
// takes 1 and releases 2, a gain of one block.
struct TruncateCase {
  uint32_t size, to;
  int32_t taken, released;  // blocks
};

TEST(StoreTruncate, KeepsTheBytesBeforeTheCutAndFreesTheSpaceAfterIt) {
  // With 1,024-byte blocks, 3000 bytes fill three. A cut inside a block copies the kept part into
  // a new block and releases the old one with those after it, so 3000 to 1 takes 1 and releases 3,
  // while 3000 to 2999 gains nothing. A cut on a boundary, or to the present size, takes none.
  const TruncateCase cases[] = {
      {3000, 1500, 1, 2},  // a new block holds the first 476 bytes of the second
      {3000, 2048, 0, 1}, {3000, 0, 0, 3}, {3000, 1, 1, 3}, {3000, 2999, 1, 1},
      {2048, 1024, 0, 1}, {3000, 3000, 0, 0},
  };
  for (const TruncateCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + " to " + std::to_string(c.to));
    StoreFixture f;
    const std::vector<uint8_t> data = pattern(c.size);
    const int h = put_file("T.DBF", data);
    fs_open("T.DBF", 1);
    const int32_t free_before = blocks_free();
    const uint64_t over_zero = sim::board().flash.programs_over_zero();
    ASSERT_EQ(s_truncate(h, c.to), 0);
    EXPECT_EQ(fs_filesize("T.DBF"), int32_t(c.to));
    // blocks_free is one below the real number both times, so the difference is still exact.
    EXPECT_EQ(blocks_free(), free_before + c.released - c.taken);
    EXPECT_EQ(sim::board().flash.programs_over_zero(), over_zero);
    uint8_t b;
    // This read must come before read_all, which starts from position 0 and would hide where the
    // truncation left the file.
    EXPECT_EQ(fs_read(h, &b, 1), 0) << "positioned at the new end";
    const std::vector<uint8_t> kept(data.begin(), data.begin() + c.to);
    EXPECT_EQ(read_all(h), kept);
    fs_init();
    EXPECT_EQ(read_all(fs_open("T.DBF", 1)), kept) << "mounted again";
    // A mount that applied the truncation a second time, or lost it, would show here as a
    // different count.
    EXPECT_EQ(blocks_free(), free_before + c.released - c.taken);
    EXPECT_THAT(store_problems(), IsEmpty());
  }
}

TEST(StoreTruncate, AppendsAfterACutGoInPlace) {
  StoreFixture f;
  std::vector<uint8_t> data = pattern(3000);
  const int h = put_file("T.DBF", data);
  fs_open("T.DBF", 1);
  ASSERT_EQ(s_truncate(h, 1500), 0);
  // Taken after the truncation, so the block that the cut itself used is not counted against the
  // append.
  const int32_t free_before = fs_freesize();
  const std::vector<uint8_t> more = pattern(300, 5);
  const uint64_t over_zero = sim::board().flash.programs_over_zero();
  // No seek is needed, since the truncation leaves the position at 1500. The last block holds 476
  // bytes, and 476 + 300 = 776 still fits in its 1,024.
  const FlashUse use = flash_use([&] { ASSERT_EQ(fs_write(h, more.data(), 300), 300); });
  EXPECT_EQ(fs_freesize(), free_before) << "into the erased tail of the last block";
  // BLOCK_SIZE / 2 is 512 words, what copying one whole block would program by itself.
  EXPECT_LT(use.words, BLOCK_SIZE / 2) << "no block copied: the record, the 150 words and the status";
  EXPECT_EQ(sim::board().flash.programs_over_zero(), over_zero);
  data.resize(1500);
  data.insert(data.end(), more.begin(), more.end());
  EXPECT_EQ(read_all(h), data);
  EXPECT_THAT(store_problems(), IsEmpty());
}

TEST(StoreTruncate, InsideABlockWithNoSpaceFailsAndChangesNothing) {
  StoreFixture f;
  const std::vector<uint8_t> data = pattern(3000);
  const int h = put_file("T.DBF", data);
  leave_free(0);
  fs_open("T.DBF", 1);
  // The log and the step count are taken after the setup, so the comparisons below cover the
  // refused call alone.
  const std::vector<uint8_t> log = log_bytes();
  const uint64_t steps = sim::board().flash.steps();
  errno = 0;
  EXPECT_EQ(s_truncate(h, 1500), -1);
  EXPECT_EQ(errno, FS_ERR_NO_SPACE);
  EXPECT_EQ(sim::board().flash.steps(), steps) << "nothing programmed or erased";
  EXPECT_TRUE(log_bytes() == log);
  // With no block left, the count that runs one short gives -1024; one released block brings it to
  // 0 below.
  EXPECT_EQ(fs_freesize(), -int32_t(BLOCK_SIZE));
  EXPECT_EQ(fs_filesize("T.DBF"), 3000);
  EXPECT_EQ(read_all(h), data);
  // A cut on a boundary needs no block.
  EXPECT_EQ(s_truncate(h, 2048), 0);
  EXPECT_EQ(fs_filesize("T.DBF"), 2048);
  EXPECT_EQ(fs_freesize(), 0) << "its third block is space again";
  EXPECT_EQ(read_all(h), std::vector<uint8_t>(data.begin(), data.begin() + 2048));
  EXPECT_THAT(store_problems(), IsEmpty());
}

TEST(StoreTruncate, WithNoFreeBlockRecyclesTheGarbageForTheBlockItNeeds) {
  FileAmidGarbage f;
  const std::vector<uint8_t>& data = f.data;
  const int h = f.h;
  ASSERT_EQ(blocks_free(), 4);
  const FlashUse use = flash_use([&] { ASSERT_EQ(s_truncate(h, 1500), 0); });
  EXPECT_EQ(use.erases, 1u) << "one sector recycled";
  // 4 - 1 + 2 = 5. Recycling turns garbage into free blocks, and both already count as space, so
  // it does not alter the sum.
  EXPECT_EQ(blocks_free(), 5) << "one block taken, two released";
  const std::vector<uint8_t> kept(data.begin(), data.begin() + 1500);
  EXPECT_EQ(read_all(h), kept);
  fs_init();
  EXPECT_EQ(read_all(fs_open("T.DBF", 1)), kept);
  EXPECT_THAT(store_problems(), IsEmpty());
}

TEST(StoreTruncate, BadCallsFailWithTheirCodes) {
  StoreFixture f;
  const int h = put_file("T.DBF", pattern(100));
  const std::vector<uint8_t> log = log_bytes();
  // Each call has one thing wrong: a handle just past the table or negative, a handle with no file
  // behind it, or a size one byte beyond the file's 100.
  struct Case {
    int handle;
    uint32_t size;
    int error;
  } cases[] = {{FILE_COUNT, 0, FS_ERR_HANDLE}, {-1, 0, FS_ERR_HANDLE}, {h + 1, 0, FS_ERR_NOT_FOUND},
               {h, 101, FS_ERR_PAST_END}};
  for (const Case& c : cases) {
    errno = 0;
    EXPECT_EQ(s_truncate(c.handle, c.size), -1);
    EXPECT_EQ(errno, c.error);
  }
  EXPECT_TRUE(log_bytes() == log);
}

}  // namespace
}  // namespace storetest
