// Recycling: which sector is exchanged, the counts after, the renumbering of the blocks that
// move, the free list, a failed copy step, and the replay of an exchange.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <cstring>
#include <map>
#include "store/filecore_internal.h"
#include "write_support.h"

namespace storetest {
namespace {

using ::testing::IsEmpty;

uint32_t sector_addr(int sector) { return FLASH_DATA + uint32_t(sector) * FLASH_SECTOR_SIZE; }

// Makes the first n free blocks of a sector garbage.
void garbage_in(int sector, int n) {
  for (int i = 0; i < SECTOR_BLOCKS && n > 0; ++i) {
    const uint16_t b = uint16_t(sector * SECTOR_BLOCKS + i);
    uint16_t walk = k_FreeBlockPtr;
    while (walk != BLOCK_NONE && walk != b) walk = k_FAT[walk];
    if (walk != b) continue;
    make_garbage(b);
    --n;
  }
}

struct ChoiceCase {
  const char* what;
  int exchange;                   // the exchange sector before
  std::map<int, int> garbage;     // garbage blocks by sector
  int chosen;                     // the sector exchanged, -1 for none
};

TEST(StoreRecycle, ExchangesTheSectorWithTheMostGarbageVisitedFirstFromTheExchangeSector) {
  const ChoiceCase cases[] = {
      {"equal counts: the first after the exchange sector", 0, {{5, 10}, {7, 10}}, 5},
      {"the larger count", 0, {{5, 10}, {7, 11}}, 7},
      {"visiting goes round from the exchange sector", 90, {{3, 10}, {93, 10}}, 93},
      {"a sector before the exchange sector", 90, {{3, 12}, {93, 10}}, 3},
      {"a sector wholly garbage", 0, {{40, 64}, {41, 64}}, 40},
      {"no garbage: nothing", 0, {}, -1},
  };
  for (const ChoiceCase& c : cases) {
    SCOPED_TRACE(c.what);
    StoreFixture f;
    if (c.exchange != 0) {  // a wholly garbage sector becomes the exchange sector
      garbage_in(c.exchange, SECTOR_BLOCKS);
      s_RecycleBlocks();
      ASSERT_EQ(k_ExchangeAddr, sector_addr(c.exchange));
    }
    for (const auto& [sector, n] : c.garbage) garbage_in(sector, n);
    const uint32_t before = k_ExchangeAddr;
    const FlashUse use = flash_use([] { s_RecycleBlocks(); });
    if (c.chosen < 0) {
      EXPECT_EQ(k_ExchangeAddr, before);
      EXPECT_EQ(use.words + use.erases, 0u);
    } else {
      EXPECT_EQ(k_ExchangeAddr, sector_addr(c.chosen));
    }
    EXPECT_THAT(store_problems(), IsEmpty());
  }
}

TEST(StoreRecycle, AnExchangeTurnsTheGarbageOfItsSectorIntoFreeBlocks) {
  StoreFixture f;
  const std::vector<uint8_t> a = pattern(3000, 1), b = pattern(20 * 1024, 2), c = pattern(10000, 3);
  put_file("A", a);
  put_file("B", b);
  put_file("C", c);
  fs_remove("B");  // 20 garbage blocks in sector 1, among the blocks of A and C
  const uint16_t free_before = k_FreeBlockNum, garbage_before = k_UsedBlockNum;
  ASSERT_EQ(garbage_before, 20);
  const FlashUse use = flash_use([] { s_RecycleBlocks(); });
  EXPECT_EQ(k_ExchangeAddr, sector_addr(1));
  EXPECT_EQ(k_FreeBlockNum, free_before + 20);
  EXPECT_EQ(k_UsedBlockNum, garbage_before - 20);
  // One erase; the live blocks of A and C copied, the free and garbage ones not.
  EXPECT_EQ(use.erases, 1u);
  EXPECT_EQ(use.words, (3 + 10) * 512u + 4) << "13 blocks and the exchange record";
  // The reclaimed blocks go on the head of the free list in their order: the last is first.
  EXPECT_EQ(k_FreeBlockPtr, 3 + 20 - 1);
  for (uint16_t blk = k_FreeBlockPtr, i = 0; i < 20; ++i, blk = k_FAT[blk]) EXPECT_EQ(blk, 3 + 19 - i);
  EXPECT_EQ(read_all(fs_open("A", 1)), a);
  EXPECT_EQ(read_all(fs_open("C", 1)), c);
  EXPECT_THAT(store_problems(), IsEmpty());
}

TEST(StoreRecycle, BlocksThatMoveAreRenumberedInTheTableTheFileListAndOpenHandles) {
  StoreFixture f;
  const std::vector<uint8_t> data = pattern(3000, 1);
  const int h = put_file("A.DBF", data);
  put_file("GONE", pattern(2048, 2));
  fs_remove("GONE");
  ASSERT_EQ(chain(h), (std::vector<uint16_t>{64, 65, 66}));
  fs_open("A.DBF", 1);
  ASSERT_EQ(fs_seek(h, 2100, 0), 0);  // in the third block, the second before it
  const uint16_t free_head = k_FreeBlockPtr;  // in sector 1 too
  s_RecycleBlocks();
  ASSERT_EQ(k_ExchangeAddr, sector_addr(1));
  EXPECT_EQ(k_Flist[h].first_block, 0);
  EXPECT_EQ(chain(h), (std::vector<uint16_t>{0, 1, 2}));
  EXPECT_EQ(k_Fstatus[h].current_block, 2);
  EXPECT_EQ(k_Fstatus[h].previous_block, 1);
  // The reclaimed blocks are the head now; the old head's blocks follow under new numbers.
  EXPECT_EQ(k_FreeBlockPtr, 4);
  EXPECT_EQ(k_FAT[3], free_head - SECTOR_BLOCKS);
  // Reading goes on from the handle's position.
  uint8_t next[10];
  ASSERT_EQ(fs_read(h, next, 10), 10);
  EXPECT_EQ(std::memcmp(next, data.data() + 2100, 10), 0);
  EXPECT_EQ(read_all(h), data);
  EXPECT_THAT(store_problems(), IsEmpty());
}

TEST(StoreRecycle, AFailedCopyStepIsCopiedAgainWithoutReclaimingTwice) {
  StoreFixture f;
  const std::vector<uint8_t> a = pattern(5000, 1);
  put_file("A", a);
  put_file("GONE", pattern(7000, 2));
  fs_remove("GONE");
  const uint16_t free_before = k_FreeBlockNum;
  sim::board().flash.fail_program_step(700);  // in the copy of A's second block
  const FlashUse use = flash_use([] { s_RecycleBlocks(); });
  EXPECT_EQ(use.erases, 2u) << "the exchange sector erased again for the second attempt";
  EXPECT_EQ(k_FreeBlockNum, free_before + 7);
  EXPECT_EQ(k_UsedBlockNum, 0);
  EXPECT_EQ(read_all(fs_open("A", 1)), a);
  EXPECT_THAT(store_problems(), IsEmpty());
}

TEST(StoreRecycle, TheReplayOfAnExchangeChangesTheTablesAsTheExchangeDidAndTouchesNoFlash) {
  StoreFixture f;
  const std::vector<uint8_t> a = pattern(3000, 1);
  const int h = put_file("A", a);
  put_file("GONE", pattern(9000, 2));
  fs_remove("GONE");
  s_RecycleBlocks();
  fs_open("A", 1);
  ASSERT_EQ(write_at(h, 10, pattern(20, 4)), 20);  // a write after it, on renumbered blocks
  const Tables after = tables();
  std::vector<uint8_t> expected = a;
  const std::vector<uint8_t> field = pattern(20, 4);
  std::memcpy(expected.data() + 10, field.data(), 20);
  const FlashUse use = flash_use([] { fs_init(); });
  EXPECT_EQ(use.words + use.erases, 0u);
  EXPECT_TRUE(tables() == after);
  EXPECT_EQ(read_all(fs_open("A", 1)), expected);
  EXPECT_THAT(store_problems(), IsEmpty());
}

}  // namespace
}  // namespace storetest
