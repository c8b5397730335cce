// Writing: appends in place, the overwrite cases and the blocks they take, the four alignments of
// the block programmer, running out of room, writes of nothing and bad calls.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <cstring>
#include "store/filecore_internal.h"
#include "write_support.h"

namespace storetest {
namespace {

using ::testing::IsEmpty;

uint16_t flash_word(uint32_t addr) { return peek16(sim::board().flash.image().data(), addr); }

TEST(StoreWrite, OneByteAppendsFillTheFirstBlockInPlace) {
  StoreFixture f;
  const int h = fs_open("LOG.TXT", 3);
  const std::vector<uint8_t> data = pattern(1025);
  const uint16_t free_before = k_FreeBlockNum;
  const uint64_t over_zero = sim::board().flash.programs_over_zero();
  for (uint32_t i = 0; i < BLOCK_SIZE; ++i) {
    const FlashUse use = flash_use([&] { ASSERT_EQ(fs_write(h, &data[i], 1), 1); });
    ASSERT_EQ(use.words, 10u + 1 + 1) << "the record, one data word and the status, at byte " << i;
    ASSERT_EQ(k_FreeBlockNum, free_before - 1) << "one block, from the first byte on";
    // The word holding the byte: the byte before it as it was, or 0xFF after it.
    const uint32_t word = FLASH_DATA + k_Flist[h].first_block * BLOCK_SIZE + (i & ~1u);
    const uint16_t expected = i % 2 ? uint16_t(data[i - 1] | data[i] << 8) : uint16_t(data[i] | 0xFF00);
    ASSERT_EQ(flash_word(word), expected) << "at byte " << i;
  }
  EXPECT_EQ(k_Fstatus[h].offset, BLOCK_SIZE);
  ASSERT_EQ(fs_write(h, &data[1024], 1), 1);
  EXPECT_EQ(k_FreeBlockNum, free_before - 2) << "byte 1025 takes the second block";
  EXPECT_EQ(chain(h).size(), 2u);
  EXPECT_EQ(sim::board().flash.programs_over_zero(), over_zero);
  EXPECT_EQ(read_all(h), data);
  EXPECT_THAT(store_problems(), IsEmpty());
}

TEST(StoreWrite, ThreeThousandBytesTakeThreeBlocksEndingAtOffset952) {
  StoreFixture f;
  const int h = fs_open("A.DBF", 3);
  const uint16_t free_before = k_FreeBlockNum;
  const std::vector<uint8_t> data = pattern(3000);
  ASSERT_EQ(fs_write(h, data.data(), 3000), 3000);
  const std::vector<uint16_t> blocks = chain(h);
  ASSERT_EQ(blocks.size(), 3u);
  EXPECT_EQ(k_FreeBlockNum, free_before - 3);
  EXPECT_EQ(k_Flist[h].size, 3000u);
  const OpenFile& o = k_Fstatus[h];
  EXPECT_EQ(o.position, 3000u);
  EXPECT_EQ(o.current_block, blocks[2]);
  EXPECT_EQ(o.previous_block, blocks[1]);
  EXPECT_EQ(o.offset, 952);
  EXPECT_EQ(read_all(h), data);
  EXPECT_THAT(store_problems(), IsEmpty());
}

// One overwrite on a file: the blocks it takes, the old blocks it replaces (by their place in
// the old chain), and where the position ends.
struct OverwriteCase {
  const char* what;
  uint32_t size, at, n;
  uint32_t taken;
  std::vector<size_t> replaced;
  uint32_t offset;  // in the current block afterwards
};

TEST(StoreWrite, OverwritesCopyOnWriteOneNewBlockPerBlockTouched) {
  const OverwriteCase cases[] = {
      {"10 bytes at 5 of 100", 100, 5, 10, 1, {0}, 15},
      {"20 bytes at 90 of 100", 100, 90, 20, 1, {0}, 110},
      {"2048 bytes at 1024 of 4096", 4096, 1024, 2048, 2, {1, 2}, 0},
      {"100 bytes across a boundary, at 1000 of 4096", 4096, 1000, 100, 2, {0, 1}, 76},
      {"24 bytes up to a boundary, at 1000 of 4096", 4096, 1000, 24, 1, {0}, 1024},
      {"10 bytes from a boundary, at 1024 of 4096", 4096, 1024, 10, 1, {1}, 10},
      {"3000 bytes inside, at 700 of 8000", 8000, 700, 3000, 4, {0, 1, 2, 3}, 628},
      {"2000 bytes over the end, at 3000 of 4096", 4096, 3000, 2000, 3, {2, 3}, 904},
      {"the whole file, 4096 at 0 of 4096", 4096, 0, 4096, 4, {0, 1, 2, 3}, 1024},
      {"1 byte over the end, at 4095 of 4096", 4096, 4095, 1, 1, {3}, 1024},
  };
  for (const OverwriteCase& c : cases) {
    SCOPED_TRACE(c.what);
    StoreFixture f;
    std::vector<uint8_t> expected = pattern(c.size, 1);
    const int h = put_file("T.DBF", expected);
    fs_open("T.DBF", 1);
    const std::vector<uint16_t> old = chain(h);
    const uint16_t free_before = k_FreeBlockNum, garbage_before = k_UsedBlockNum;
    const std::vector<uint8_t> data = pattern(c.n, 2);
    ASSERT_EQ(write_at(h, c.at, data), int32_t(c.n));
    if (c.at + c.n > expected.size()) expected.resize(c.at + c.n);
    std::memcpy(expected.data() + c.at, data.data(), c.n);

    EXPECT_EQ(k_FreeBlockNum, free_before - c.taken);
    EXPECT_EQ(k_UsedBlockNum, garbage_before + c.replaced.size());
    for (size_t i : c.replaced) EXPECT_EQ(k_FAT[old[i]], BLOCK_GARBAGE) << "old block " << i;
    const std::vector<uint16_t> now = chain(h);
    for (size_t i = 0; i < old.size(); ++i)
      if (std::find(c.replaced.begin(), c.replaced.end(), i) == c.replaced.end())
        EXPECT_EQ(now[i], old[i]) << "untouched block " << i;
    // Every block holds its part of the file, the bytes copied from the old block included, and
    // is erased after the end.
    for (size_t i = 0; i < now.size(); ++i) {
      std::vector<uint8_t> part(BLOCK_SIZE, 0xFF);
      const size_t from = i * BLOCK_SIZE, n = std::min<size_t>(BLOCK_SIZE, expected.size() - from);
      std::memcpy(part.data(), expected.data() + from, n);
      EXPECT_EQ(block_bytes(now[i]), part) << "block " << i;
    }
    const OpenFile& o = k_Fstatus[h];
    EXPECT_EQ(o.position, c.at + c.n);
    EXPECT_EQ(o.offset, c.offset);
    // Reading goes on right after the written bytes.
    uint8_t next[8];
    const size_t left = std::min<size_t>(sizeof next, expected.size() - o.position);
    ASSERT_EQ(fs_read(h, next, sizeof next), int32_t(left));
    EXPECT_EQ(std::memcmp(next, expected.data() + c.at + c.n, left), 0);
    EXPECT_EQ(read_all(h), expected);
    EXPECT_THAT(store_problems(), IsEmpty());
  }
}

// The block programmer: the bytes before the data keep their flash values, the bytes after it
// stay erased, and each alignment takes the steps it must.
struct AlignmentCase {
  uint32_t offset;
  bool odd_source;
  uint32_t length;
  uint64_t words;
};

TEST(StoreWrite, TheFourAlignmentsProgramExactlyTheBytesAsked) {
  const AlignmentCase cases[] = {
      {10, false, 5, 3}, {10, false, 4, 2}, {10, false, 1, 1},  {10, true, 5, 3},
      {10, true, 4, 2},  {11, false, 5, 3}, {11, false, 4, 3},  {11, true, 5, 3},
      {11, true, 4, 3},  {11, true, 1, 1},  {0, false, 1024, 512}, {1, true, 1023, 512},
      {1, false, 1023, 512}, {1023, false, 1, 1},
  };
  StoreFixture f;
  const std::vector<uint8_t> data = pattern(1025, 7);
  const uint64_t over_zero = sim::board().flash.programs_over_zero();
  for (const AlignmentCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.offset) + (c.odd_source ? " odd source " : " even source ") + std::to_string(c.length));
    const uint16_t b = s_TakeBlock();
    uint8_t* block = f.bytes() + FLASH_DATA + b * BLOCK_SIZE;
    for (uint32_t i = 0; i < c.offset; ++i) block[i] = uint8_t(0x40 + i);  // the bytes before
    std::vector<uint8_t> expected(block, block + BLOCK_SIZE);
    const uint8_t* source = data.data() + (c.odd_source ? 1 : 0);
    std::memcpy(expected.data() + c.offset, source, c.length);
    const FlashUse use = flash_use([&] { s_WriteBlock(b, c.offset, source, c.length); });
    EXPECT_EQ(use.words, c.words);
    EXPECT_EQ(block_bytes(b), expected);
  }
  EXPECT_EQ(sim::board().flash.programs_over_zero(), over_zero) << "no word asked for a 1 over a 0";
}

TEST(StoreWrite, AWriteNeedingMoreThanFreeAndGarbageFailsWithError3AndChangesNothing) {
  StoreFixture f;
  leave_free(5);
  make_garbage(k_FreeBlockPtr);
  make_garbage(k_FreeBlockPtr);  // 3 free, 2 garbage
  s_SaveFAT();
  const int h = fs_open("NEW.DBF", 3);
  const Tables before = tables();
  const std::vector<uint8_t> log = log_bytes();
  errno = 0;
  const std::vector<uint8_t> big = pattern(4097);  // needs 6 blocks
  EXPECT_EQ(fs_write(h, big.data(), int32_t(big.size())), -1);
  EXPECT_EQ(errno, FS_ERR_NO_SPACE);
  EXPECT_TRUE(tables() == before);
  EXPECT_TRUE(log_bytes() == log) << "the log is as it was";
  // Five blocks are enough once the garbage is recycled.
  const std::vector<uint8_t> fits = pattern(4096);
  EXPECT_EQ(fs_write(h, fits.data(), 4096), 4096);
  EXPECT_EQ(read_all(h), fits);
  EXPECT_THAT(store_problems(), IsEmpty());
}

TEST(StoreWrite, AWriteOfNothingChangesNothingAndTakesNoBlock) {
  StoreFixture f;
  const int h = fs_open("EMPTY", 3);
  const Tables before = tables();
  const std::vector<uint8_t> log = log_bytes();
  const uint8_t byte = 1;
  EXPECT_EQ(fs_write(h, &byte, 0), 0);
  EXPECT_EQ(fs_write(h, nullptr, 0), 0);
  EXPECT_TRUE(tables() == before);
  EXPECT_TRUE(log_bytes() == log);
  EXPECT_EQ(k_Flist[h].first_block, BLOCK_NONE);
  // The first real write takes the file's one block.
  const std::vector<uint8_t> data = pattern(5);
  EXPECT_EQ(fs_write(h, data.data(), 5), 5);
  EXPECT_EQ(k_FreeBlockNum, before.free_count - 1);
  EXPECT_EQ(read_all(h), data);
  // Nothing written inside a file leaves it and its position as they were.
  ASSERT_EQ(fs_seek(h, 3, 0), 0);
  const Tables written = tables();
  EXPECT_EQ(fs_write(h, &byte, 0), 0);
  EXPECT_TRUE(tables() == written);
  EXPECT_EQ(k_Fstatus[h].position, 3u);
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
  // 20-byte records: the log passes its save threshold after about 1230 writes.
  int saves = 0;
  for (uint32_t i = 0; i < 1500; ++i) {
    const uint32_t before = k_LogPtr;
    const std::vector<uint8_t> field = pattern(3, uint8_t(i));
    ASSERT_EQ(write_at(h, i % 1990, field), 3);
    std::memcpy(expected.data() + i % 1990, field.data(), 3);
    if (k_LogPtr < before) ++saves;
  }
  EXPECT_EQ(saves, 1);
  EXPECT_EQ(read_all(h), expected);
  fs_init();
  EXPECT_EQ(read_all(fs_open("A.DBF", 1)), expected);
  EXPECT_THAT(store_problems(), IsEmpty());
}

}  // namespace
}  // namespace storetest
