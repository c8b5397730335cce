// The mount after writes: the replay of complete write, truncate and exchange records changes
// the tables as the operations did, and an interrupted write or truncation is undone.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <cstring>
#include "store/filecore_internal.h"
#include "write_support.h"

namespace storetest {
namespace {

using ::testing::IsEmpty;

bool log_empty() { return peek16(sim::board().flash.image().data(), LOG_START) == 0xFFFF; }

TEST(StoreWriteReplay, TheMountChangesTheTablesExactlyAsTheWritesTruncationsAndExchangesDid) {
  StoreFixture f;
  put_file("OLD", pattern(5000, 9));
  leave_free(8);
  const int a = fs_open("A.DBF", 3);
  std::vector<uint8_t> expected = pattern(3000, 1);
  ASSERT_EQ(fs_write(a, expected.data(), 3000), 3000);
  auto put = [&](uint32_t at, size_t n, uint8_t seed) {
    const std::vector<uint8_t> bytes = pattern(n, seed);
    ASSERT_EQ(write_at(a, at, bytes), int32_t(n));
    if (at + n > expected.size()) expected.resize(at + n);
    std::memcpy(expected.data() + at, bytes.data(), n);
  };
  put(10, 5, 2);      // inside
  put(2990, 100, 3);  // over the end
  fs_remove("OLD");   // garbage to recycle
  put(1000, 1100, 4);
  ASSERT_EQ(s_truncate(a, 2500), 0);
  expected.resize(2500);
  put(2500, 700, 5);  // an append after the cut
  ASSERT_EQ(s_truncate(a, 2048), 0);
  expected.resize(2048);
  put(7, 3, 6);
  const uint32_t exchange = k_ExchangeAddr;
  for (uint8_t i = 0; i < 6; ++i) put(100 * i + 1, 9, uint8_t(10 + i));
  ASSERT_NE(k_ExchangeAddr, exchange) << "the writes recycled";
  ASSERT_FALSE(log_empty());
  const Tables after = tables();

  const FlashUse use = flash_use([] { fs_init(); });
  EXPECT_EQ(use.words + use.erases, 0u) << "the replay programs and erases nothing";
  EXPECT_TRUE(tables() == after);
  EXPECT_EQ(read_all(fs_open("A.DBF", 1)), expected);
  EXPECT_THAT(store_problems(), IsEmpty());
}

// A file whose last block is partly filled, and an append to it cut in its nth step.
struct CutAppend {
  StoreFixture fixture;
  std::vector<uint8_t> old = pattern(1500, 1);
  int h = put_file("A.DBF", old);
  uint16_t last = chain(h).back();
  explicit CutAppend(uint64_t n) {
    fs_open("A.DBF", 1);
    fs_seek(h, 0, 2);
    const std::vector<uint8_t> more = pattern(600, 2);
    EXPECT_TRUE(cut_in_step(n, [&] { fs_write(h, more.data(), 600); }));
  }
};

TEST(StoreWriteReplay, AnAppendCutInItsDataIsUndoneAndTheLastBlockMovedToAnErasedOne) {
  CutAppend s(30);  // the record, then 20 words of data in the last block
  fs_init();
  EXPECT_EQ(read_all(fs_open("A.DBF", 1)), s.old);
  const uint16_t now = chain(s.h).back();
  EXPECT_NE(now, s.last);
  EXPECT_EQ(k_FAT[s.last], BLOCK_GARBAGE);
  EXPECT_TRUE(log_empty()) << "the repair was saved";
  EXPECT_THAT(store_problems(), IsEmpty());
}

TEST(StoreWriteReplay, AnAppendCutBeforeItsDataLeavesTheFileAndItsBlocksAlone) {
  CutAppend s(5);  // in the record
  fs_init();
  EXPECT_EQ(read_all(fs_open("A.DBF", 1)), s.old);
  EXPECT_EQ(chain(s.h).back(), s.last);
  EXPECT_THAT(store_problems(), IsEmpty());
}

TEST(StoreWriteReplay, AnOverwriteCutInItsNewBlocksIsUndoneAndThoseBlocksBecomeGarbage) {
  StoreFixture f;
  const std::vector<uint8_t> old = pattern(5000, 1);
  const int h = put_file("A.DBF", old);
  fs_open("A.DBF", 1);
  const uint16_t garbage = k_UsedBlockNum, free_count = k_FreeBlockNum;
  const std::vector<uint8_t> data = pattern(3000, 2);
  // The record, the head of the first new block and the data: two new blocks programmed.
  EXPECT_TRUE(cut_in_step(10 + 600 + 400, [&] { write_at(h, 100, data); }));
  fs_init();
  EXPECT_EQ(read_all(fs_open("A.DBF", 1)), old);
  EXPECT_EQ(k_UsedBlockNum, garbage + 2);
  EXPECT_EQ(k_FreeBlockNum, free_count - 2);
  EXPECT_THAT(store_problems(), IsEmpty());
}

TEST(StoreWriteReplay, AWriteCutInItsStatusWordIsUndoneWhole) {
  StoreFixture f;
  const std::vector<uint8_t> old = pattern(3000, 1);
  const int h = put_file("A.DBF", old);
  fs_open("A.DBF", 1);
  // The record, the block with the 8 bytes in it (512 words), then the status word.
  EXPECT_TRUE(cut_in_step(10 + 512 + 1, [&] { write_at(h, 100, pattern(8, 2)); }));
  ASSERT_NE(peek16(f.bytes(), LOG_START + 18), 0x0000);
  ASSERT_NE(peek16(f.bytes(), LOG_START + 18), 0x55AA);
  fs_init();
  EXPECT_EQ(read_all(fs_open("A.DBF", 1)), old);
  EXPECT_THAT(store_problems(), IsEmpty());
}

TEST(StoreWriteReplay, ATruncationCutInItsCopyIsUndone) {
  StoreFixture f;
  const std::vector<uint8_t> old = pattern(3000, 1);
  const int h = put_file("A.DBF", old);
  fs_open("A.DBF", 1);
  EXPECT_TRUE(cut_in_step(5 + 100, [&] { s_truncate(h, 1500); }));
  fs_init();
  EXPECT_EQ(read_all(fs_open("A.DBF", 1)), old);
  EXPECT_THAT(store_problems(), IsEmpty());
}

TEST(StoreWriteReplay, AMountCutAgainAndAgainInItsRepairStillEndsWithTheFileAsItWas) {
  CutAppend s(30);
  const uint64_t over_zero = sim::board().flash.programs_over_zero();
  // Each mount moves the last block to a new one and is cut in that copy. Beyond the blocks the
  // next mount checks, a later one may take a block an earlier one left partly programmed: it
  // programs the same bytes over it.
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(cut_in_step(100, [] { fs_init(); })) << "mount " << i;
  fs_init();
  EXPECT_EQ(read_all(fs_open("A.DBF", 1)), s.old);
  EXPECT_EQ(sim::board().flash.programs_over_zero(), over_zero) << "nothing programmed over programmed bits";
  EXPECT_THAT(store_problems(), IsEmpty());
}

}  // namespace
}  // namespace storetest
