// Reading and positioning: block boundaries, the two forms of a position at the start of a
// block, the end of the file, and the handle checks.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <cstring>
#include <vector>
#include "store_fixture.h"

namespace storetest {
namespace {

// errno is read only when the call failed, so a success gives 0 even if an earlier refused call
// left its error there.
int error_of(int result) { return result < 0 ? errno : 0; }

// Whether the next byte read is byte p of data; the position is left where it was.
bool reads_next(int handle, const std::vector<uint8_t>& data, uint32_t p) {
  uint8_t b;
  // The seek of -1 from the current position (origin 1) undoes the read. At the end of the file
  // the read gives 0, so the answer is false and no seek is made.
  if (fs_read(handle, &b, 1) != 1 || fs_seek(handle, -1, 1) != 0) return false;
  return b == data[p];
}

TEST(StoreRead, StopsAtTheEndOfTheFile) {
  StoreFixture f;
  std::vector<uint8_t> data = pattern(100);
  int h = put_file("data.bin", data);
  ASSERT_EQ(fs_open("data.bin", 1), h);
  ASSERT_EQ(fs_seek(h, 96, 0), 0);
  EXPECT_EQ(store::tell(h), 96);
  uint8_t buf[10];
  EXPECT_EQ(fs_read(h, buf, 10), 4);
  EXPECT_EQ(std::memcmp(buf, data.data() + 96, 4), 0);
  EXPECT_EQ(fs_read(h, buf, 10), 0);
  EXPECT_EQ(fs_feof(h), 0);
  EXPECT_EQ(store::tell(h), 100);
  EXPECT_EQ(fs_close(h), 0);
  EXPECT_EQ(store::tell(h), -1) << "a closed file has no position";
}

TEST(StoreRead, AnyChunkSizeDeliversTheFile) {
  StoreFixture f;
  std::vector<uint8_t> data = pattern(5000, 7);
  int h = put_file("data.bin", data);
  // The sizes lie on both sides of a 1024-byte block and of the 5000-byte file, so reads end just
  // before, on and just after a boundary; 9000 asks for more than there is.
  for (int chunk : {1, 2, 7, 1000, 1023, 1024, 1025, 2048, 4999, 5000, 9000}) {
    SCOPED_TRACE(chunk);
    ASSERT_EQ(fs_open("data.bin", 1), h);
    std::vector<uint8_t> got, buf(static_cast<size_t>(chunk));
    for (int32_t n; (n = fs_read(h, buf.data(), chunk)) > 0;) got.insert(got.end(), buf.begin(), buf.begin() + n);
    EXPECT_EQ(got, data);
    EXPECT_EQ(fs_feof(h), 0) << "at the end";
  }
}

// A mapped read delivers the file's bytes in place, on through blocks that follow each other in
// the flash, and stops before a block elsewhere or the file's end.
TEST(StoreRead, AMappedReadGoesOnThroughTheBlocksThatFollowEachOther) {
  StoreFixture f;
  const std::vector<uint8_t> data = pattern(5000, 7);
  const int h = put_file("data.bin", data);  // blocks one after the other
  ASSERT_EQ(fs_open("data.bin", 1), h);
  ASSERT_EQ(fs_seek(h, 100, 0), 0);
  const uint8_t* bytes = nullptr;
  ASSERT_EQ(store::read_mapped(h, bytes, 4000), 4000);
  EXPECT_EQ(std::memcmp(bytes, data.data() + 100, 4000), 0);
  EXPECT_EQ(store::tell(h), 4100);
  ASSERT_EQ(store::read_mapped(h, bytes, 4000), 900);
  EXPECT_EQ(std::memcmp(bytes, data.data() + 4100, 900), 0);
  // A file whose second block lies after another file's.
  const int a = put_file("a.bin", pattern(BLOCK_SIZE, 1));
  // b.bin takes the next block of the free list, so the write that extends a.bin has to go to a
  // block that does not follow its first.
  put_file("b.bin", pattern(10, 2));
  fs_open("a.bin", 1);
  ASSERT_EQ(fs_seek(a, 0, 2), 0);
  ASSERT_EQ(fs_write(a, data.data(), 1000), 1000);
  ASSERT_EQ(fs_seek(a, 0, 0), 0);
  // 2024 bytes are there from position 0, but the first call ends with the block, after 1024; the
  // second delivers the other 1000 from where that one stopped.
  EXPECT_EQ(store::read_mapped(a, bytes, 2024), int32_t(BLOCK_SIZE));
  EXPECT_EQ(store::read_mapped(a, bytes, 1000), 1000);
  EXPECT_EQ(std::memcmp(bytes, data.data(), 1000), 0);
}

TEST(StoreSeek, RejectsPositionsOutsideTheFileAndBadOrigins) {
  StoreFixture f;
  std::vector<uint8_t> data = pattern(100);
  int h = put_file("data.bin", data);
  ASSERT_EQ(fs_open("data.bin", 1), h);
  ASSERT_EQ(fs_seek(h, 50, 0), 0);
  // Each case starts at 50 in a file of 100: -51 from there is -1 and 51 is 101, both one byte too
  // far. INT32_MAX from the end no longer fits 32 signed bits once 100 is added, and must still
  // count as past the end, not wrap to a negative position.
  struct Case {
    int32_t offset;
    uint8_t origin;
    int error;
  } cases[] = {
      {-1, 0, FS_ERR_BEFORE_START}, {101, 0, FS_ERR_PAST_END}, {-51, 1, FS_ERR_BEFORE_START},
      {51, 1, FS_ERR_PAST_END},     {1, 2, FS_ERR_PAST_END},   {-101, 2, FS_ERR_BEFORE_START},
      {0, 3, FS_ERR_ARGUMENT},      {0, 255, FS_ERR_ARGUMENT}, {INT32_MIN, 1, FS_ERR_BEFORE_START},
      {INT32_MAX, 2, FS_ERR_PAST_END},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(error_of(fs_seek(h, c.offset, c.origin)), c.error) << c.offset << " from " << int(c.origin);
    EXPECT_TRUE(reads_next(h, data, 50)) << "a refused seek leaves the position";
  }
  // Each seek starts where the last one ended: 0, 100, 50, 100, 100, 0. Position 100, the end
  // itself, is allowed.
  for (auto [offset, origin] : {std::pair{0, 0}, {100, 0}, {-50, 1}, {50, 1}, {0, 2}, {-100, 2}})
    EXPECT_EQ(fs_seek(h, offset, uint8_t(origin)), 0) << offset << " from " << origin;
}

TEST(StoreSeek, ThenReadFromAnywhere) {
  StoreFixture f;
  std::vector<uint8_t> data = pattern(4100, 3);
  int h = put_file("data.bin", data);
  ASSERT_EQ(fs_open("data.bin", 1), h);
  uint8_t buf[1500];
  // Block starts and their neighbours, and the end, 4100, which is 4 bytes into the fifth block.
  // Every pair is tried, so the relative seek goes forward, back and nowhere; a full read of 1500
  // bytes is longer than a block and so crosses a boundary.
  uint32_t positions[] = {0, 1, 1023, 1024, 1025, 2047, 2048, 3000, 4095, 4096, 4099, 4100};
  for (uint32_t from : positions)
    for (uint32_t to : positions) {
      ASSERT_EQ(fs_seek(h, int32_t(from), 0), 0);
      ASSERT_EQ(fs_seek(h, int32_t(to) - int32_t(from), 1), 0);
      int32_t n = fs_read(h, buf, sizeof buf);
      int32_t expected = std::min<int32_t>(int32_t(sizeof buf), int32_t(4100 - to));
      ASSERT_EQ(n, expected) << from << " -> " << to;
      ASSERT_EQ(std::memcmp(buf, data.data() + to, size_t(n)), 0) << from << " -> " << to;
    }
}

TEST(StoreSeek, AnEmptyFileHasOnlyPositionZero) {
  StoreFixture f;
  // Mode 3 creates the file here; with nothing written its start is also its end, so fs_feof gives
  // 0 at once.
  int h = fs_open("empty", 3);
  ASSERT_GE(h, 0);
  EXPECT_EQ(fs_feof(h), 0);
  EXPECT_EQ(fs_seek(h, 0, 2), 0);
  EXPECT_EQ(fs_seek(h, 0, 1), 0);
  EXPECT_EQ(error_of(fs_seek(h, 1, 0)), FS_ERR_PAST_END);
  uint8_t b;
  EXPECT_EQ(fs_read(h, &b, 1), 0);
}

TEST(StoreEof, IsOneBeforeTheEnd) {
  StoreFixture f;
  int h = put_file("data.bin", pattern(10));
  ASSERT_EQ(fs_open("data.bin", 1), h);
  // The reverse of C's feof: 1 while bytes remain, 0 at the end.
  EXPECT_EQ(fs_feof(h), 1);
  ASSERT_EQ(fs_seek(h, 9, 0), 0);
  EXPECT_EQ(fs_feof(h), 1);
  ASSERT_EQ(fs_seek(h, 10, 0), 0);
  EXPECT_EQ(fs_feof(h), 0);
}

TEST(StoreHandles, AreCheckedByEveryCallOnAnOpenFile) {
  StoreFixture f;
  int h = put_file("data.bin", pattern(10));  // closed after the import
  uint8_t b;
  // 192, -1 and 100000 name no entry of the list; h and 5 do, but h was closed by put_file and 5
  // was never opened, so their error differs.
  struct Case {
    int handle;
    int error;
  } cases[] = {{192, FS_ERR_HANDLE}, {-1, FS_ERR_HANDLE}, {100000, FS_ERR_HANDLE}, {h, FS_ERR_NOT_OPEN}, {5, FS_ERR_NOT_OPEN}};
  for (const Case& c : cases) {
    EXPECT_EQ(error_of(fs_read(c.handle, &b, 1)), c.error) << c.handle;
    EXPECT_EQ(error_of(fs_seek(c.handle, 0, 0)), c.error) << c.handle;
    EXPECT_EQ(error_of(fs_feof(c.handle)), c.error) << c.handle;
  }
}

TEST(StoreRead, RefusesANegativeLength) {
  StoreFixture f;
  std::vector<uint8_t> data = pattern(10);
  int h = put_file("data.bin", data);
  ASSERT_EQ(fs_open("data.bin", 1), h);
  uint8_t b;
  EXPECT_EQ(error_of(fs_read(h, &b, -1)), FS_ERR_ARGUMENT);
  // A null buffer is refused only when bytes are asked for; with length 0 the call succeeds.
  EXPECT_EQ(error_of(fs_read(h, nullptr, 1)), FS_ERR_ARGUMENT);
  EXPECT_EQ(fs_read(h, nullptr, 0), 0);
  EXPECT_TRUE(reads_next(h, data, 0)) << "nothing was read";
}

}  // namespace
}  // namespace storetest
