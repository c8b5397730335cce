// Truncation: inside a block and on a boundary, with no block to be had, with recycling, and
// appends after it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <cstring>
#include "store/filecore_internal.h"
#include "write_support.h"

namespace storetest {
namespace {

using ::testing::IsEmpty;

struct TruncateCase {
  uint32_t size, to;
  uint32_t taken;
  std::vector<size_t> released;  // by their place in the old chain
  size_t kept;                   // old blocks still at the head of the chain
};

TEST(StoreTruncate, KeepsTheBytesBeforeTheCutAndReleasesTheBlocksAfterIt) {
  const TruncateCase cases[] = {
      {3000, 1500, 1, {1, 2}, 1},  // a new block holds the first 476 bytes of the second
      {3000, 2048, 0, {2}, 2},
      {3000, 0, 0, {0, 1, 2}, 0},
      {3000, 1, 1, {0, 1, 2}, 0},
      {3000, 2999, 1, {2}, 2},
      {2048, 1024, 0, {1}, 1},
      {3000, 3000, 0, {}, 3},
  };
  for (const TruncateCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + " to " + std::to_string(c.to));
    StoreFixture f;
    const std::vector<uint8_t> data = pattern(c.size);
    const int h = put_file("T.DBF", data);
    fs_open("T.DBF", 1);
    const std::vector<uint16_t> old = chain(h);
    const uint16_t free_before = k_FreeBlockNum, garbage_before = k_UsedBlockNum;
    ASSERT_EQ(s_truncate(h, c.to), 0);
    EXPECT_EQ(k_Flist[h].size, c.to);
    EXPECT_EQ(k_Fstatus[h].position, c.to);
    EXPECT_EQ(k_FreeBlockNum, free_before - c.taken);
    EXPECT_EQ(k_UsedBlockNum, garbage_before + c.released.size());
    for (size_t i : c.released) EXPECT_EQ(k_FAT[old[i]], BLOCK_GARBAGE) << "old block " << i;
    const std::vector<uint16_t> now = chain(h);
    ASSERT_EQ(now.size(), (c.to + BLOCK_SIZE - 1) / BLOCK_SIZE);
    for (size_t i = 0; i < c.kept; ++i) EXPECT_EQ(now[i], old[i]);
    if (c.taken) {
      std::vector<uint8_t> last(BLOCK_SIZE, 0xFF);
      const uint32_t from = uint32_t(now.size() - 1) * BLOCK_SIZE;
      std::memcpy(last.data(), data.data() + from, c.to - from);
      EXPECT_EQ(block_bytes(now.back()), last) << "the kept bytes, erased after them";
    }
    EXPECT_EQ(read_all(h), std::vector<uint8_t>(data.begin(), data.begin() + c.to));
    EXPECT_THAT(store_problems(), IsEmpty());
  }
}

TEST(StoreTruncate, AppendsAfterACutGoInPlace) {
  StoreFixture f;
  std::vector<uint8_t> data = pattern(3000);
  const int h = put_file("T.DBF", data);
  fs_open("T.DBF", 1);
  ASSERT_EQ(s_truncate(h, 1500), 0);
  const uint16_t free_before = k_FreeBlockNum;
  const std::vector<uint8_t> more = pattern(300, 5);
  ASSERT_EQ(fs_write(h, more.data(), 300), 300);
  EXPECT_EQ(k_FreeBlockNum, free_before) << "into the erased tail of the last block";
  data.resize(1500);
  data.insert(data.end(), more.begin(), more.end());
  EXPECT_EQ(read_all(h), data);
  EXPECT_THAT(store_problems(), IsEmpty());
}

TEST(StoreTruncate, InsideABlockWithNoBlockToBeHadFailsAndChangesNothing) {
  StoreFixture f;
  const std::vector<uint8_t> data = pattern(3000);
  const int h = put_file("T.DBF", data);
  leave_free(0);
  fs_open("T.DBF", 1);
  const Tables before = tables();
  const std::vector<uint8_t> log = log_bytes();
  errno = 0;
  EXPECT_EQ(s_truncate(h, 1500), -1);
  EXPECT_EQ(errno, FS_ERR_NO_SPACE);
  EXPECT_TRUE(tables() == before);
  EXPECT_TRUE(log_bytes() == log);
  EXPECT_EQ(read_all(h), data);
  // A cut on a boundary needs no block.
  EXPECT_EQ(s_truncate(h, 2048), 0);
  EXPECT_EQ(k_Flist[h].size, 2048u);
  EXPECT_THAT(store_problems(), IsEmpty());
}

TEST(StoreTruncate, WithNoFreeBlockRecyclesOnceForTheBlockItNeeds) {
  StoreFixture f;
  const std::vector<uint8_t> data = pattern(3000);
  const int h = put_file("T.DBF", data);
  put_file("GONE", pattern(5000, 3));
  leave_free(0);
  fs_remove("GONE");  // five garbage blocks, in the sector of the file
  fs_open("T.DBF", 1);
  const uint32_t exchange = k_ExchangeAddr;
  ASSERT_EQ(s_truncate(h, 1500), 0);
  EXPECT_NE(k_ExchangeAddr, exchange);
  EXPECT_EQ(k_FreeBlockNum, 4);
  EXPECT_EQ(read_all(h), std::vector<uint8_t>(data.begin(), data.begin() + 1500));
  EXPECT_THAT(store_problems(), IsEmpty());
}

TEST(StoreTruncate, BadCallsFailWithTheirCodes) {
  StoreFixture f;
  const int h = put_file("T.DBF", pattern(100));
  const std::vector<uint8_t> log = log_bytes();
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
