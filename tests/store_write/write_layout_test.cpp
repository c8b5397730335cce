// The write path's RAM layout, checked directly: the chains, counters, open-file entries and log
// pointer that writes, truncation, recycling, failure recovery and their replay leave, and the
// block programmer and the recycling choice called as steps. Behaviour through the calls is
// tested beside each operation.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <cstring>
#include <algorithm>
#include <map>
#include <string>
#include <vector>
#include "store/filecore_internal.h"
#include "store_fixture.h"
#include "write_support.h"

namespace storetest {
namespace {

using ::testing::IsEmpty;

uint16_t flash_word(uint32_t addr) { return peek16(sim::board().flash.image().data(), addr); }

// Flash is programmed in 16-bit words, and programming can only turn 1 bits into 0. A lone byte at
// an even position therefore goes in with 0xFF above it, and the next byte completes the same word
// in place: for bytes 0x12 and 0x34 the word goes from 0xFF12 to 0x3412, which only clears bits.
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
  // After exactly 1024 bytes the entry stays in the full block at offset 1024. The next block is
  // taken only when a byte for it arrives, so a file ending on a boundary holds no empty block.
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
  // The write covers bytes at to at + n - 1. For 2000 bytes at 3000 of 4096 that reaches 4999 and
  // touches blocks 2, 3 and 4: three blocks taken, 2 and 3 replaced, the file grown by one, and
  // the position at 5000 - 4096 = 904 in it.
  uint32_t size, at, n;
  uint32_t taken;
  std::vector<size_t> replaced;
  // A position on a block boundary can show either way: 2048 bytes at 1024 end at 3072 with offset
  // 0, while 24 bytes at 1000 end at 1024 with offset 1024.
  uint32_t offset;  // in the current block afterwards
};

// Programmed bits go back to 1 only when the whole sector is erased, so an overwrite puts each
// touched block together in a fresh one: the old bytes before the data, the data, and the old
// bytes after it. The old block becomes garbage, not free.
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
    // A handle is the file's index in both k_Flist and k_Fstatus, so the one from put_file goes on
    // naming the file and the result of this open is not needed.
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
    // A write that ends at the end of the file leaves nothing to read, as in the whole-file case,
    // and the read must then give 0.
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
  // The 16-bit words the byte range overlaps, whatever the source's alignment: 4 bytes at 10 lie
  // in the words at 10 and 12, while 4 bytes at 11 reach those at 10, 12 and 14.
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
    const uint16_t b = store::take_block();
    uint8_t* block = f.bytes() + FLASH_DATA + b * BLOCK_SIZE;
    // These are put into the flash image before the count starts. With an odd offset such as 11
    // the first word also holds byte 10, here 0x4A; asking for 0xFF in its place would count as a
    // 1 over a 0.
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

// With 3 blocks free and 2 garbage, 4097 bytes, which spill one byte into a fifth block, are
// refused, while 4096 bytes go through: the room asked for is one block more than the data fills.
// The refusal has to come before anything is taken, logged or recycled.
TEST(StoreWrite, AWriteNeedingMoreThanFreeAndGarbageLeavesTheTablesAsTheyWere) {
  StoreFixture f;
  leave_free(5);
  make_garbage(k_FreeBlockPtr);
  make_garbage(k_FreeBlockPtr);  // 3 free, 2 garbage
  // The garbage made by hand has no log record. The save has to come before the log is copied for
  // the comparison.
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
// The highest start is 1989, and 1989 + 3 is below 2000, so the file keeps its size. About 1230
// records bring the log to its threshold and the 270 or so after them are too few to reach it
// again, hence one fall of the pointer. The mount must then join the saved tables with the records
// written since.
TEST(StoreWrite, ALogFullSaveMovesTheLogPointerBackOnce) {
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

struct TruncateCase {
  // A cut inside a block takes a new block for the bytes kept from it and releases the old one
  // with those after it: 3000 to 1500 keeps block 0, copies 1500 - 1024 = 476 bytes and releases
  // blocks 1 and 2. A cut on a boundary, such as 2048, copies nothing.
  uint32_t size, to;
  uint32_t taken;
  std::vector<size_t> released;  // by their place in the old chain
  size_t kept;                   // old blocks still at the head of the chain
};

// The copy keeps later appends possible: in the old block the bytes after the cut are still
// programmed, and an append needs erased flash.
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

// The filler leaves neither free blocks nor garbage, so recycling has nothing to gain, and the cut
// must fail before it logs or links anything.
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
  FileAmidGarbage f;
  const std::vector<uint8_t>& data = f.data;
  const int h = f.h;
  const uint32_t exchange = k_ExchangeAddr;
  // None is free and five are garbage: the exchange frees five and the cut takes one, which leaves
  // 4. The two blocks the cut releases become garbage, so they do not show in the free count.
  ASSERT_EQ(s_truncate(h, 1500), 0);
  EXPECT_NE(k_ExchangeAddr, exchange);
  EXPECT_EQ(k_FreeBlockNum, 4);
  EXPECT_EQ(read_all(h), std::vector<uint8_t>(data.begin(), data.begin() + 1500));
  EXPECT_THAT(store_problems(), IsEmpty());
}

uint32_t sector_addr(int sector) { return FLASH_DATA + uint32_t(sector) * FLASH_SECTOR_SIZE; }

// Makes the first n free blocks of a sector garbage.
void garbage_in(int sector, int n) {
  // make_garbage fails the test for a block that is not free, so each candidate is first looked up
  // in the free list and skipped if absent. A sector with fewer than n free blocks yields fewer
  // without a word.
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
  // Only a strictly larger count displaces a sector visited earlier. With the exchange sector at
  // 90 the visit runs 91, 92, 93 and on round to 3, so at 10 each sector 93 wins, but 12 in sector
  // 3 beat the 10 in 93.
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
    // The exchange sector is 0 to begin with. Making all 64 blocks of another sector garbage gets
    // that one chosen, and since the exchange reclaims them all, the case's own garbage is counted
    // from none.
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

// B lies at blocks 67 to 86, between A at 64 to 66 and C from 87. The exchange copies the live
// blocks of sector 1 to the same places in sector 0, and sector 1 takes over as the exchange
// sector. The numbers drop by 64, which puts B's reclaimed places at 3 to 22.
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

// An exchange moves blocks without the files being asked, so the places that hold block numbers
// must follow: chain links, the first block, an open handle's current and previous block, and the
// free list. Position 2100 is 52 bytes into the third block, so 66 must become 2 and 65 become 1.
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
  // Block 3 was the first of GONE's two blocks to be reclaimed, so its link leads to the former
  // head, whose own number dropped by 64.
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
  // A block is 512 words, so step 700 falls in the second. GONE left 7 garbage blocks; counting
  // them in both attempts would add 14 to the free count.
  sim::board().flash.fail_program_step(700);  // in the copy of A's second block
  const FlashUse use = flash_use([] { s_RecycleBlocks(); });
  EXPECT_EQ(use.erases, 2u) << "the exchange sector erased again for the second attempt";
  EXPECT_EQ(k_FreeBlockNum, free_before + 7);
  EXPECT_EQ(k_UsedBlockNum, 0);
  EXPECT_EQ(read_all(fs_open("A", 1)), a);
  EXPECT_THAT(store_problems(), IsEmpty());
}

// The mount has to renumber blocks at the same point in the sequence as the exchange did, because
// the write after it worked on the new numbers. The copied blocks are already in flash, so only
// the tables are worked out again.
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

// A step that does not take costs the caller nothing: the write returns its full length, and a new
// mount finds the same contents. A failure in the write record or the closing status word brings
// no fail record; one in the copied or new data does, because a sector was rebuilt.
TEST(StoreFailRecovery, AFailedStepInAnyPartOfAWriteLeavesTheLogPointerPastItsRecordsAndTheExchangeSector) {
  for (const FailCase& c : kWriteFailCases) {
    SCOPED_TRACE(c.what);
    TwoFiles s;
    const uint32_t record = k_LogPtr, exchange = k_ExchangeAddr;
    sim::board().flash.fail_program_step(c.step);
    ASSERT_EQ(s.write(), 10);
    EXPECT_EQ(s.files_are(s.written), "");
    EXPECT_EQ(k_ExchangeAddr, exchange) << "the exchange sector keeps its role";
    const uint8_t* flash = s.fixture.bytes();
    if (c.fail_record) {
      // The 8-byte fail record follows the 20-byte write record: its type, the address of the
      // rebuilt sector with the low word first, and a status word of 0. The address is that of
      // sector 1, where the files lie.
      EXPECT_EQ(peek16(flash, record + 20), LOG_FAIL);
      EXPECT_EQ(peek16(flash, record + 22) | peek16(flash, record + 24) << 16, FLASH_DATA + FLASH_SECTOR_SIZE);
      EXPECT_EQ(peek16(flash, record + 26), 0x0000);
      EXPECT_EQ(k_LogPtr, record + 28) << "past the write record and its fail record";
    }
    fs_init();
    EXPECT_EQ(s.files_are(s.written), "") << "mounted again";
  }
}

// The cut reaches the mount through its record alone, so the tables saved first must not hold it
// yet. The comparison with the earlier state makes sure that the two differ, since otherwise equal
// tables would prove nothing.
TEST(StoreFailRecovery, ATruncateRecordThatDidNotTakeIsWrittenAgainAfterASaveOfTheStateBeforeIt) {
  StoreFixture f;
  const std::vector<uint8_t> a = pattern(3000, 1);
  const int h = put_file("A.DBF", a);
  fs_open("A.DBF", 1);
  const Tables before = tables();
  sim::board().flash.fail_program_step(1);  // the record's type word
  ASSERT_EQ(s_truncate(h, 1500), 0);
  const Tables after = tables();
  fs_init();
  EXPECT_TRUE(tables() == after) << "the replay truncated once";
  EXPECT_FALSE(tables() == before);
  EXPECT_EQ(read_all(fs_open("A.DBF", 1)), std::vector<uint8_t>(a.begin(), a.begin() + 1500));
  EXPECT_THAT(store_problems(), IsEmpty());
}

// With 8 bytes left, the 20-byte write record ends 12 past the threshold, and the write has a fail
// record of 8 as well. The save sets the pointer back to LOG_START, and no record length may be
// added to it after that. The second write then logs from the start, where the mount has to find
// it.
TEST(StoreFailRecovery, AWriteWithAFailRecordThatFillsTheLogLeavesTheLogPointerAtItsStart) {
  StoreFixture f;
  const std::vector<uint8_t> a = pattern(3000, 1);
  const int h = put_file("A.DBF", a);
  // Create and remove records up to 8 bytes before the save threshold: the write record alone
  // ends past it.
  while (LOG_SAVE_LIMIT - k_LogPtr > 80) {
    fs_close(fs_open("TEMP", 2));
    fs_remove("TEMP");
  }
  for (const char* name : {"T1", "T2", "T3"}) fs_close(fs_open(name, 2));
  // The margin rests on the lengths of the create and remove records; if those change, the test
  // stops here and does not go on with another margin.
  ASSERT_EQ(LOG_SAVE_LIMIT - k_LogPtr, 8u);
  fs_open("A.DBF", 1);
  std::vector<uint8_t> expected = a;
  const std::vector<uint8_t> one = pattern(10, 3), two = pattern(10, 4);
  sim::board().flash.fail_program_step(20);  // in the copied tail
  ASSERT_EQ(write_at(h, 5, one), 10);
  EXPECT_EQ(k_LogPtr, LOG_START) << "saved, and the log starts again at its start";
  ASSERT_EQ(write_at(h, 500, two), 10);
  std::memcpy(expected.data() + 5, one.data(), 10);
  std::memcpy(expected.data() + 500, two.data(), 10);
  fs_init();
  EXPECT_EQ(read_all(fs_open("A.DBF", 1)), expected);
  EXPECT_THAT(store_problems(), IsEmpty());
}

TEST(StoreWriteReplay, TheMountChangesTheTablesExactlyAsTheWritesTruncationsAndExchangesDid) {
  StoreFixture f;
  ReplayWork w;
  ASSERT_NO_FATAL_FAILURE(write_cut_and_recycle(w));
  // Without an exchange, or with a log emptied by a save, equal tables after the mount would show
  // little, so both are required first.
  ASSERT_NE(k_ExchangeAddr, w.exchange_before) << "the writes recycled";
  ASSERT_FALSE(log_empty());
  const Tables after = tables();

  const FlashUse use = flash_use([] { fs_init(); });
  EXPECT_EQ(use.words + use.erases, 0u) << "the replay programs and erases nothing";
  EXPECT_TRUE(tables() == after);
  EXPECT_EQ(read_all(fs_open("A.DBF", 1)), w.expected);
  EXPECT_THAT(store_problems(), IsEmpty());
}


// The file's 1500 bytes leave 476 in the last block, and the append goes on after them. Once some
// of those cells are programmed the block cannot take another append there, so the mount copies
// the 476 bytes to an erased block and makes the old one garbage.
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

// The record takes steps 1 to 10, so at step 5 no data has been programmed. The cells after the
// end are still erased, and the last block can stay.
TEST(StoreWriteReplay, AnAppendCutBeforeItsDataLeavesTheFileAndItsBlocksAlone) {
  CutAppend s(5);  // in the record
  fs_init();
  EXPECT_EQ(read_all(fs_open("A.DBF", 1)), s.old);
  EXPECT_EQ(chain(s.h).back(), s.last);
  EXPECT_THAT(store_problems(), IsEmpty());
}

// The write covers bytes 100 to 3099, which lie in four blocks. After the record's 10 words the
// first new block takes steps 11 to 522 and the second 523 to 1034, so the cut at 1010 falls in
// the second. The old blocks were not altered, so the file comes back whole; the two begun blocks
// are no longer erased and cannot go back to the free list.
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

}  // namespace
}  // namespace storetest
