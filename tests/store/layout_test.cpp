// The store's RAM layout, checked directly: allocation chains, file-list and open-file entries
// and the log pointer, where the calls alone cannot show what the store keeps. Behaviour through
// the calls is tested beside each operation.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <cstring>
#include <vector>
#include "store_fixture.h"

namespace storetest {
namespace {

int error_of(int result) { return result < 0 ? errno : 0; }

// The n-th block of a file's chain.
uint16_t chain_block(int handle, int n) {
  uint16_t b = k_Flist[handle].first_block;
  while (n-- > 0) b = k_FAT[b];
  return b;
}

TEST(StoreRead, EndingOnABlockBoundaryLeavesOffset1024) {
  StoreFixture f;
  std::vector<uint8_t> data = pattern(3000);
  int h = put_file("data.bin", data);
  ASSERT_EQ(fs_open("data.bin", 1), h);
  std::vector<uint8_t> buf(2048);
  ASSERT_EQ(fs_read(h, buf.data(), 1024), 1024);
  EXPECT_EQ(k_Fstatus[h].current_block, chain_block(h, 0));
  EXPECT_EQ(k_Fstatus[h].offset, 1024);
  ASSERT_EQ(fs_read(h, buf.data(), 1024), 1024);
  EXPECT_EQ(k_Fstatus[h].current_block, chain_block(h, 1));
  EXPECT_EQ(k_Fstatus[h].previous_block, chain_block(h, 0));
  EXPECT_EQ(k_Fstatus[h].offset, 1024);
  EXPECT_EQ(std::memcmp(buf.data(), data.data() + 1024, 1024), 0);
  ASSERT_EQ(fs_read(h, buf.data(), 5), 5);
  EXPECT_EQ(std::memcmp(buf.data(), data.data() + 2048, 5), 0);
  EXPECT_EQ(k_Fstatus[h].current_block, chain_block(h, 2));
  EXPECT_EQ(k_Fstatus[h].offset, 5);
}

TEST(StoreSeek, PositionsAtBlockBoundaries) {
  StoreFixture f;
  std::vector<uint8_t> data = pattern(2048);
  int h = put_file("data.bin", data);
  ASSERT_EQ(fs_open("data.bin", 1), h);
  struct Expect {
    uint32_t position;
    int block;  // index in the chain
    uint16_t offset;
  };
  auto at = [&](Expect e) {
    EXPECT_EQ(k_Fstatus[h].position, e.position);
    EXPECT_EQ(k_Fstatus[h].current_block, chain_block(h, e.block));
    EXPECT_EQ(k_Fstatus[h].previous_block, e.block ? chain_block(h, e.block - 1) : BLOCK_NONE);
    EXPECT_EQ(k_Fstatus[h].offset, e.offset);
  };
  ASSERT_EQ(fs_seek(h, 0, 2), 0);
  at({2048, 1, 1024});
  EXPECT_EQ(error_of(fs_seek(h, 1, 1)), FS_ERR_PAST_END);
  ASSERT_EQ(fs_seek(h, 1025, 0), 0);
  at({1025, 1, 1});
  ASSERT_EQ(fs_seek(h, -1, 1), 0);
  at({1024, 1, 0});  // the start of the current block
  uint8_t b;
  ASSERT_EQ(fs_read(h, &b, 1), 1);
  EXPECT_EQ(b, data[1024]);
  ASSERT_EQ(fs_seek(h, 1024, 0), 0);
  at({1024, 0, 1024});  // the end of the block before
  ASSERT_EQ(fs_read(h, &b, 1), 1);
  EXPECT_EQ(b, data[1024]);
  ASSERT_EQ(fs_seek(h, 0, 0), 0);
  at({0, 0, 0});
  ASSERT_EQ(fs_seek(h, 1500, 1), 0);
  at({1500, 1, 476});
  ASSERT_EQ(fs_seek(h, -1000, 1), 0);  // leaves the block: walked from the first
  at({500, 0, 500});
  ASSERT_EQ(fs_seek(h, -48, 2), 0);
  at({2000, 1, 976});
}

TEST(StoreSeek, AnEmptyFileStandsAtTheEndOfNoBlock) {
  StoreFixture f;
  int h = fs_open("empty", 3);
  ASSERT_GE(h, 0);
  EXPECT_EQ(fs_seek(h, 0, 2), 0);
  EXPECT_EQ(fs_seek(h, 0, 1), 0);
  EXPECT_EQ(k_Fstatus[h].current_block, BLOCK_NONE);
  EXPECT_EQ(k_Fstatus[h].offset, 1024);
}

}  // namespace
}  // namespace storetest
