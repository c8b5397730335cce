// Writing, as a caller sees it: appends in place, the overwrite cases and the space they take,
// running out of room, writes of nothing, bad calls and writes past a log-full save.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <cstring>
#include "write_support.h"

namespace storetest {
namespace {

using ::testing::IsEmpty;

// The free space a write leaves, in blocks (fs_freesize counts one block less than there are).
int32_t blocks_free() { return fs_freesize() / int32_t(BLOCK_SIZE); }

TEST(StoreWrite, OneByteAppendsGoInPlaceAndTheSecondBlockIsTakenAtByte1025) {
  StoreFixture f;
  const int h = fs_open("LOG.TXT", 3);
  const std::vector<uint8_t> data = pattern(1025);
  const int32_t free_before = blocks_free();
  const uint64_t over_zero = sim::board().flash.programs_over_zero();
  for (uint32_t i = 0; i < BLOCK_SIZE; ++i) {
    const FlashUse use = flash_use([&] { ASSERT_EQ(fs_write(h, &data[i], 1), 1); });
    ASSERT_EQ(use.words, 10u + 1 + 1) << "the record, one data word and the status, at byte " << i;
    ASSERT_EQ(use.erases, 0u) << "at byte " << i;
    ASSERT_EQ(blocks_free(), free_before - 1) << "one block, from the first byte on";
    ASSERT_EQ(fs_filesize("LOG.TXT"), int32_t(i + 1));
  }
  ASSERT_EQ(fs_write(h, &data[1024], 1), 1);
  EXPECT_EQ(blocks_free(), free_before - 2) << "byte 1025 takes the second block";
  EXPECT_EQ(sim::board().flash.programs_over_zero(), over_zero) << "no byte programmed twice";
  EXPECT_EQ(read_all(h), data);
  fs_init();
  EXPECT_EQ(read_all(fs_open("LOG.TXT", 1)), data);
  EXPECT_THAT(store_problems(), IsEmpty());
}

TEST(StoreWrite, ThreeThousandBytesTakeThreeBlocksAndLeaveThePositionAtTheEnd) {
  StoreFixture f;
  const int h = fs_open("A.DBF", 3);
  const int32_t free_before = blocks_free();
  const std::vector<uint8_t> data = pattern(3000);
  ASSERT_EQ(fs_write(h, data.data(), 3000), 3000);
  EXPECT_EQ(blocks_free(), free_before - 3);
  EXPECT_EQ(fs_filesize("A.DBF"), 3000);
  EXPECT_EQ(fs_feof(h), 0) << "nothing left to read";
  uint8_t b;
  EXPECT_EQ(fs_read(h, &b, 1), 0);
  const std::vector<uint8_t> more = pattern(10, 4);
  ASSERT_EQ(fs_write(h, more.data(), 10), 10);
  std::vector<uint8_t> expected = data;
  expected.insert(expected.end(), more.begin(), more.end());
  EXPECT_EQ(read_all(h), expected) << "the next write goes on at the end";
  EXPECT_THAT(store_problems(), IsEmpty());
}

// One overwrite on a file: the blocks it takes and the old blocks it makes garbage, as free
// space shows them (garbage is space too), and where the position ends.
struct OverwriteCase {
  const char* what;
  uint32_t size, at, n;
  int32_t taken, replaced;
};

TEST(StoreWrite, OverwritesLeaveTheFileAsWrittenAndFreeSpaceLessTheBlocksAdded) {
  const OverwriteCase cases[] = {
      {"10 bytes at 5 of 100", 100, 5, 10, 1, 1},
      {"20 bytes at 90 of 100", 100, 90, 20, 1, 1},
      {"2048 bytes at 1024 of 4096", 4096, 1024, 2048, 2, 2},
      {"100 bytes across a boundary, at 1000 of 4096", 4096, 1000, 100, 2, 2},
      {"24 bytes up to a boundary, at 1000 of 4096", 4096, 1000, 24, 1, 1},
      {"10 bytes from a boundary, at 1024 of 4096", 4096, 1024, 10, 1, 1},
      {"3000 bytes inside, at 700 of 8000", 8000, 700, 3000, 4, 4},
      {"2000 bytes over the end, at 3000 of 4096", 4096, 3000, 2000, 3, 2},
      {"the whole file, 4096 at 0 of 4096", 4096, 0, 4096, 4, 4},
      {"1 byte over the end, at 4095 of 4096", 4096, 4095, 1, 1, 1},
  };
  for (const OverwriteCase& c : cases) {
    SCOPED_TRACE(c.what);
    StoreFixture f;
    std::vector<uint8_t> expected = pattern(c.size, 1);
    const int h = put_file("T.DBF", expected);
    fs_open("T.DBF", 1);
    const int32_t free_before = blocks_free();
    const uint64_t over_zero = sim::board().flash.programs_over_zero();
    const std::vector<uint8_t> data = pattern(c.n, 2);
    const FlashUse use = flash_use([&] { ASSERT_EQ(write_at(h, c.at, data), int32_t(c.n)); });
    if (c.at + c.n > expected.size()) expected.resize(c.at + c.n);
    std::memcpy(expected.data() + c.at, data.data(), c.n);

    EXPECT_EQ(blocks_free(), free_before - (c.taken - c.replaced));
    EXPECT_EQ(fs_filesize("T.DBF"), int32_t(expected.size()));
    // Each new block programmed whole, the bytes kept from the old block included, and nothing
    // programmed over the old blocks.
    EXPECT_GE(use.words, uint64_t(c.taken - 1) * BLOCK_SIZE / 2);
    EXPECT_EQ(use.erases, 0u);
    EXPECT_EQ(sim::board().flash.programs_over_zero(), over_zero);
    // Reading goes on right after the written bytes.
    uint8_t next[8];
    const size_t left = std::min<size_t>(sizeof next, expected.size() - (c.at + c.n));
    ASSERT_EQ(fs_read(h, next, sizeof next), int32_t(left));
    EXPECT_EQ(std::memcmp(next, expected.data() + c.at + c.n, left), 0);
    EXPECT_EQ(read_all(h), expected);
    fs_init();
    EXPECT_EQ(read_all(fs_open("T.DBF", 1)), expected) << "mounted again";
    EXPECT_EQ(blocks_free(), free_before - (c.taken - c.replaced));
    EXPECT_THAT(store_problems(), IsEmpty());
  }
}

TEST(StoreWrite, AWriteNeedingMoreThanFreeAndGarbageFailsWithError3AndChangesNothing) {
  StoreFixture f;
  leave_free(5);
  put_file("GONE", pattern(2 * BLOCK_SIZE, 5));
  ASSERT_EQ(fs_remove("GONE"), 0);  // 3 free, 2 garbage
  const int h = fs_open("NEW.DBF", 3);
  const int32_t free_before = fs_freesize();
  ASSERT_EQ(free_before, 4 * int32_t(BLOCK_SIZE));
  const std::vector<std::string> names = file_names();
  const std::vector<uint8_t> log = log_bytes();
  const uint64_t steps = sim::board().flash.steps();
  errno = 0;
  const std::vector<uint8_t> big = pattern(4097);  // needs 6 blocks
  EXPECT_EQ(fs_write(h, big.data(), int32_t(big.size())), -1);
  EXPECT_EQ(errno, FS_ERR_NO_SPACE);
  EXPECT_EQ(sim::board().flash.steps(), steps) << "nothing programmed or erased";
  EXPECT_TRUE(log_bytes() == log) << "the log is as it was";
  EXPECT_EQ(fs_freesize(), free_before);
  EXPECT_EQ(fs_filesize("NEW.DBF"), 0);
  EXPECT_EQ(file_names(), names);
  // Five blocks are enough once the garbage is recycled.
  const std::vector<uint8_t> fits = pattern(4096);
  EXPECT_EQ(fs_write(h, fits.data(), 4096), 4096);
  EXPECT_EQ(read_all(h), fits);
  EXPECT_EQ(fs_freesize(), 0) << "four blocks taken of five";
  EXPECT_THAT(store_problems(), IsEmpty());
}

TEST(StoreWrite, AWriteOfNothingWritesNothingAndLeavesThePosition) {
  StoreFixture f;
  const int h = fs_open("EMPTY", 3);
  const int32_t free_before = fs_freesize();
  const std::vector<uint8_t> log = log_bytes();
  const uint64_t steps = sim::board().flash.steps();
  const uint8_t byte = 1;
  EXPECT_EQ(fs_write(h, &byte, 0), 0);
  EXPECT_EQ(fs_write(h, nullptr, 0), 0);
  EXPECT_EQ(sim::board().flash.steps(), steps) << "nothing programmed or erased";
  EXPECT_TRUE(log_bytes() == log);
  EXPECT_EQ(fs_freesize(), free_before) << "no block taken";
  EXPECT_EQ(fs_filesize("EMPTY"), 0);
  // The first real write takes the file's one block.
  const std::vector<uint8_t> data = pattern(5);
  EXPECT_EQ(fs_write(h, data.data(), 5), 5);
  EXPECT_EQ(fs_freesize(), free_before - int32_t(BLOCK_SIZE));
  EXPECT_EQ(read_all(h), data);
  // Nothing written inside a file leaves it and its position as they were.
  ASSERT_EQ(fs_seek(h, 3, 0), 0);
  const int32_t written_free = fs_freesize();
  const uint64_t written_steps = sim::board().flash.steps();
  EXPECT_EQ(fs_write(h, &byte, 0), 0);
  EXPECT_EQ(sim::board().flash.steps(), written_steps);
  EXPECT_EQ(fs_freesize(), written_free);
  EXPECT_EQ(fs_filesize("EMPTY"), 5);
  uint8_t next = 0;
  ASSERT_EQ(fs_read(h, &next, 1), 1);
  EXPECT_EQ(next, data[3]) << "still at position 3";
  EXPECT_THAT(store_problems(), IsEmpty());
}

TEST(StoreWrite, BadCallsFailWithTheirCodesAndWriteNothing) {
  StoreFixture f;
  const int h = fs_open("A", 3);
  const int closed = fs_open("B", 3);
  fs_close(closed);
  const std::vector<uint8_t> log = log_bytes();
  const uint8_t byte = 1;
  struct Case {
    const char* what;
    int handle;
    const void* source;
    int32_t length;
    int error;
  } cases[] = {
      {"a handle beyond the list", FILE_COUNT, &byte, 1, FS_ERR_HANDLE},
      {"a negative handle", -1, &byte, 1, FS_ERR_HANDLE},
      {"a closed handle", closed, &byte, 1, FS_ERR_NOT_OPEN},
      {"a negative length", h, &byte, -1, FS_ERR_ARGUMENT},
      {"no source", h, nullptr, 1, FS_ERR_ARGUMENT},
  };
  for (const Case& c : cases) {
    errno = 0;
    EXPECT_EQ(fs_write(c.handle, c.source, c.length), -1) << c.what;
    EXPECT_EQ(errno, c.error) << c.what;
  }
  EXPECT_TRUE(log_bytes() == log);
}

TEST(StoreWrite, WritesGoOnPastALogFullSave) {
  StoreFixture f;
  const int h = fs_open("A.DBF", 3);
  std::vector<uint8_t> expected = pattern(2000);
  ASSERT_EQ(fs_write(h, expected.data(), 2000), 2000);
  // 20-byte records: the log passes its save threshold after about 1230 writes. A write erases
  // nothing but for the save (there is room enough that nothing is recycled).
  int saving_writes = 0;
  for (uint32_t i = 0; i < 1500; ++i) {
    const std::vector<uint8_t> field = pattern(3, uint8_t(i));
    const FlashUse use = flash_use([&] { ASSERT_EQ(write_at(h, i % 1990, field), 3); });
    std::memcpy(expected.data() + i % 1990, field.data(), 3);
    if (use.erases > 0) {
      ++saving_writes;
      EXPECT_GT(i, 1000u) << "the save comes when the log is full";
    }
  }
  EXPECT_EQ(saving_writes, 1);
  EXPECT_NE(peek16(sim::board().flash.image().data(), LOG_START), 0xFFFF) << "the writes after it are logged";
  EXPECT_EQ(read_all(h), expected);
  fs_init();
  EXPECT_EQ(read_all(fs_open("A.DBF", 1)), expected);
  EXPECT_THAT(store_problems(), IsEmpty());
}

}  // namespace
}  // namespace storetest
