// The store's RAM layout, checked directly: allocation chains, file-list and open-file entries
// and the log pointer, where the calls alone cannot show what the store keeps. Behaviour through
// the calls is tested beside each operation.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <cstring>
#include <functional>
#include <algorithm>
#include <vector>
#include "store/filecore_internal.h"
#include "store_fixture.h"

namespace storetest {
namespace {

using ::testing::IsEmpty;

// errno counts only after a failed call. A result of 0 or more gives 0, whatever an earlier
// failure left in errno.
int error_of(int result) { return result < 0 ? errno : 0; }

// The n-th block of a file's chain.
uint16_t chain_block(int handle, uint32_t n) {
  uint16_t b = k_Flist[handle].first_block;
  while (n-- > 0) b = k_FAT[b];
  return b;
}

// The place a walk from the first block gives for position p: the block that holds byte p - 1,
// the block before it, and the offset (1 to 1024; 0 only for position 0).
struct Place {
  uint32_t position;
  uint16_t current, previous, offset;
  // Compares all four members, so two places at the same position in different blocks are unequal.
  bool operator==(const Place&) const = default;
};
Place place_of(int h, uint32_t p) {
  // Counting byte p - 1 puts a boundary at the end of the earlier block: 1024 gives index 0 and
  // offset 1024, 1025 gives index 1 and offset 1. Position 0 is handled apart because p - 1 would
  // wrap round in unsigned arithmetic.
  const uint32_t index = p == 0 ? 0 : (p - 1) / BLOCK_SIZE;
  return {p, chain_block(h, index), index ? chain_block(h, index - 1) : BLOCK_NONE,
          uint16_t(p - index * BLOCK_SIZE)};
}
// What the store has recorded for the open file, to be compared with place_of, which works the
// same place out from the chain alone.
Place place_now(int h) {
  const OpenFile& f = k_Fstatus[h];
  return {f.position, f.current_block, f.previous_block, f.offset};
}
// Lets a failed comparison print the place in words and not as raw bytes.
std::ostream& operator<<(std::ostream& os, const Place& p) {
  return os << "position " << p.position << " block " << p.current << " after " << p.previous << " offset "
            << p.offset;
}

// Reads the byte at the current position and so moves the position on by one; compare the place
// before calling this. At the end of the file the check inside fails and 0 is returned.
uint8_t byte_at_position(int h) {
  uint8_t b = 0;
  EXPECT_EQ(fs_read(h, &b, 1), 1);
  return b;
}

// A change of a file's chain made while the store remembers a block it has left.
struct Change {
  const char* what;
  // Both are visited by absolute seeks, in this order, before the change is made.
  uint32_t mark_at, ahead_at;  // positions visited in turn: the first block is left for the second
  // Changes the file through the store's calls and makes the same change in data, which is the
  // expected contents afterwards.
  std::function<void(int h, std::vector<uint8_t>& data)> change;
  uint32_t back_to;  // a position in the block left
};

TEST(StoreRead, EndingOnABlockBoundaryLeavesOffset1024) {
  StoreFixture f;
  std::vector<uint8_t> data = pattern(3000);
  int h = put_file("data.bin", data);
  ASSERT_EQ(fs_open("data.bin", 1), h);
  std::vector<uint8_t> buf(2048);
  // A read that ends exactly on a boundary stays in the block it has used up, at offset 1024; the
  // next block is entered only when another byte is wanted.
  ASSERT_EQ(fs_read(h, buf.data(), 1024), 1024);
  EXPECT_EQ(k_Fstatus[h].current_block, chain_block(h, 0));
  EXPECT_EQ(k_Fstatus[h].offset, 1024);
  ASSERT_EQ(fs_read(h, buf.data(), 1024), 1024);
  EXPECT_EQ(k_Fstatus[h].current_block, chain_block(h, 1));
  EXPECT_EQ(k_Fstatus[h].previous_block, chain_block(h, 0));
  EXPECT_EQ(k_Fstatus[h].offset, 1024);
  EXPECT_EQ(std::memcmp(buf.data(), data.data() + 1024, 1024), 0);
  // This read starts at offset 1024 of the second block, so it has to follow the chain first and
  // then takes its 5 bytes from the start of the third.
  ASSERT_EQ(fs_read(h, buf.data(), 5), 5);
  EXPECT_EQ(std::memcmp(buf.data(), data.data() + 2048, 5), 0);
  EXPECT_EQ(k_Fstatus[h].current_block, chain_block(h, 2));
  EXPECT_EQ(k_Fstatus[h].offset, 5);
}

TEST(StoreSeek, PositionsAtBlockBoundaries) {
  StoreFixture f;
  std::vector<uint8_t> data = pattern(2048);
  // Exactly two full blocks, so the end of the file is also a block boundary.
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
    // The first block has none before it, which the open entry shows as BLOCK_NONE.
    EXPECT_EQ(k_Fstatus[h].previous_block, e.block ? chain_block(h, e.block - 1) : BLOCK_NONE);
    EXPECT_EQ(k_Fstatus[h].offset, e.offset);
  };
  ASSERT_EQ(fs_seek(h, 0, 2), 0);
  at({2048, 1, 1024});
  EXPECT_EQ(error_of(fs_seek(h, 1, 1)), FS_ERR_PAST_END);
  ASSERT_EQ(fs_seek(h, 1025, 0), 0);
  at({1025, 1, 1});
  // From offset 1 a step of -1 gives 0, still within the block, so the block does not change. The
  // absolute seek to 1024 below lands at offset 1024 of the block before. The two places differ,
  // but the next read returns the same byte from both.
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
  // 1500 is past the first block, so the move follows the chain: 1500 - 1024 gives offset 476 in
  // the second.
  ASSERT_EQ(fs_seek(h, 1500, 1), 0);
  at({1500, 1, 476});
  // Offset 476 less 1000 is negative, and the chain links only forward, so the earlier block must
  // be found from the start.
  ASSERT_EQ(fs_seek(h, -1000, 1), 0);  // leaves the block: walked from the first
  at({500, 0, 500});
  ASSERT_EQ(fs_seek(h, -48, 2), 0);
  at({2000, 1, 976});
}

// An empty file has no block to stand in. Its place is BLOCK_NONE with offset 1024, the offset of
// a used-up block, and moves of zero bytes must leave it so.
TEST(StoreSeek, AnEmptyFileStandsAtTheEndOfNoBlock) {
  StoreFixture f;
  int h = fs_open("empty", 3);
  ASSERT_GE(h, 0);
  EXPECT_EQ(fs_seek(h, 0, 2), 0);
  EXPECT_EQ(fs_seek(h, 0, 1), 0);
  EXPECT_EQ(k_Fstatus[h].current_block, BLOCK_NONE);
  EXPECT_EQ(k_Fstatus[h].offset, 1024);
}

TEST(StoreOpen, CreatingWritesOneCreateRecord) {
  StoreFixture f;
  f.board->rtc.set({2009, 7, 1, 12, 34, 56});
  put_file("first", pattern(1));
  // Taken after the first file is written, so the create record of the second is expected at
  // exactly this address.
  uint32_t at = k_LogPtr;
  int h = fs_open("Bxk.dbf", 3);
  ASSERT_EQ(h, 1);
  const FileEntry& e = k_Flist[h];
  EXPECT_EQ(e.size, 0u);
  EXPECT_EQ(e.first_block, BLOCK_NONE);
  EXPECT_EQ(e.owner, 0xFE);
  EXPECT_EQ(e.kind, FILE_KIND);
  // The clock's date in BCD, year first and without the century: 2009-07-01 12:34:56.
  const uint8_t date[6] = {0x09, 0x07, 0x01, 0x12, 0x34, 0x56};
  EXPECT_EQ(std::memcmp(e.created, date, 6), 0);
  EXPECT_EQ(std::memcmp(e.name, "Bxk.dbf\0\0\0\0\0\0\0\0\0", 16), 0) << "kept as given, zeros after";
  const uint8_t* r = f.bytes() + at;
  // The halfword 0xFF11, the handle 1 as a halfword, the owner 0xFE and the kind 4 make 6 bytes.
  // The 16 bytes of the name follow, and two zeros bring the record to 24; the elements not
  // written out are zero.
  const uint8_t record[24] = {0x11, 0xFF, 1, 0, 0xFE, 4, 'B', 'x', 'k', '.', 'd', 'b', 'f'};
  EXPECT_EQ(std::memcmp(r, record, 24), 0);
  EXPECT_EQ(k_LogPtr, at + 24);
  // An empty file is positioned at the end of no block.
  EXPECT_EQ(k_Fstatus[h].current_block, BLOCK_NONE);
  EXPECT_EQ(k_Fstatus[h].offset, BLOCK_SIZE);
}

TEST(StoreRemove, AnOpenFileOnlyThroughTheOwnerCall) {
  StoreFixture f;
  int h = put_file("data.bin", pattern(2500));
  // The chain is noted down first, because the removal overwrites the very links that would lead
  // to its later blocks.
  uint16_t first = k_Flist[h].first_block, second = k_FAT[first], third = k_FAT[second];
  ASSERT_EQ(fs_open("data.bin", 1), h);
  EXPECT_EQ(outcome([] { return fs_remove("data.bin"); }).error, FS_ERR_OPEN);
  EXPECT_EQ(fs_fexist("data.bin"), h);
  // Read after the refused fs_remove, so the record of the second removal is expected at this
  // address.
  uint32_t log = k_LogPtr;
  EXPECT_EQ(s_remove("DATA.bin", kApp), 0);
  EXPECT_EQ(k_Fstatus[h].open_mark, 0) << "the handle is closed";
  EXPECT_EQ(fs_fexist("data.bin"), -1);
  EXPECT_EQ(k_Flist[h].owner, OWNER_FREE);
  EXPECT_EQ(k_Flist[h].name[0], 0);
  // The blocks become garbage and do not go back to the free list, so the garbage count rises by
  // 3.
  for (uint16_t b : {first, second, third}) EXPECT_EQ(k_FAT[b], BLOCK_GARBAGE) << b;
  EXPECT_EQ(k_UsedBlockNum, 3);
  // A removal is logged in 6 bytes: the halfword 0xFF44, the handle and a zero halfword. The chain
  // is not in it, so the replay has to find the blocks from the tables.
  const uint8_t record[6] = {0x44, 0xFF, uint8_t(h), 0, 0, 0};
  EXPECT_EQ(std::memcmp(f.bytes() + log, record, 6), 0);
  EXPECT_EQ(k_LogPtr, log + 6);
  EXPECT_THAT(store_problems(), IsEmpty());
  fs_init();
  EXPECT_THAT(file_names(), IsEmpty());
  EXPECT_EQ(k_UsedBlockNum, 3);
}

TEST(StoreDirectory, CreationDatesReachFlashWithTheNextSave) {
  StoreFixture f;
  int h = put_file("data.bin", pattern(10));
  const uint8_t date[6] = {0x99, 0x12, 0x31, 0x23, 0x59, 0x58};
  // Changes the entry in RAM only. The mount further down brings the old date back, and the date
  // stays only after s_SaveFAT.
  file_datetime(h, date);
  file_datetime(200, date);  // out of range: nothing
  EXPECT_EQ(std::memcmp(k_Flist[h].created, date, 6), 0);
  uint8_t record[32];
  File_inf_get(h, record);
  // The entry keeps the year as BCD 0x99, while the directory record gives it as the plain number
  // 99.
  EXPECT_EQ(record[24], 99);
  fs_init();
  EXPECT_NE(std::memcmp(k_Flist[h].created, date, 6), 0);
  file_datetime(h, date);
  s_SaveFAT();
  fs_init();
  EXPECT_EQ(std::memcmp(k_Flist[h].created, date, 6), 0);
}

// Modes 5 and 6 open and create under the same conditions as 1 and 2, and in addition raise the
// file's SecureFile flag. For cases that do not open, the secure column is not looked at.
TEST(StoreOpen, ModesLeaveTheirCreateRecordSecureFlagAndOpenEntry) {
  struct Case {
    uint8_t mode;
    bool exists;
    bool opens;
    uint8_t secure;
  } cases[] = {
      {1, true, true, 0},   {1, false, false, 0}, {2, true, false, 0},  {2, false, true, 0},
      {3, true, true, 0},   {3, false, true, 0},  {5, true, true, 1},   {5, false, false, 0},
      {6, true, false, 0},  {6, false, true, 1},  {0, true, false, 0},  {4, true, false, 0},
      {4, false, false, 0}, {7, true, false, 0},  {7, false, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << int(c.mode) << (c.exists ? " existing" : " missing"));
    StoreFixture f;
    if (c.exists) put_file("data.bin", pattern(100));
    uint32_t log_before = k_LogPtr;
    int h = fs_open("data.bin", c.mode);
    ASSERT_EQ(h >= 0, c.opens);
    // Only a creation is logged, with one record of 24 bytes. Opening an existing file and every
    // refusal leave the log pointer where it was.
    EXPECT_EQ(k_LogPtr - log_before, !c.exists && c.opens ? 24u : 0u) << "create records";
    if (h >= 0) {
      EXPECT_EQ(SecureFile[h], c.secure);
      EXPECT_EQ(k_Fstatus[h].open_mark, HANDLE_OPEN);
      EXPECT_EQ(k_Fstatus[h].state, HANDLE_STATE);
    }
  }
}

TEST(StoreOpen, AnOpenFileOpensAgainAtTheStartOfItsFirstBlock) {
  StoreFixture f;
  int h = put_file("data.bin", pattern(3000));
  ASSERT_EQ(fs_open("data.bin", 1), h);
  uint8_t buf[2000];
  // Leaves the place in the second block, so the open that follows has to reset the block as well
  // as the position and the offset.
  ASSERT_EQ(fs_read(h, buf, 2000), 2000);
  EXPECT_EQ(fs_open("DATA.BIN", 1), h);
  EXPECT_EQ(k_Fstatus[h].position, 0u);
  EXPECT_EQ(k_Fstatus[h].current_block, k_Flist[h].first_block);
  EXPECT_EQ(k_Fstatus[h].offset, 0);
}

TEST(StoreClose, ClearsTheOpenMarkWithoutALogRecord) {
  StoreFixture f;
  int h = fs_open("data.bin", 3);
  // Read after the open, which has logged the creation; the closes must add nothing to it.
  uint32_t log = k_LogPtr;
  for (int handle : {h, -1, 192, 1000}) EXPECT_EQ(fs_close(handle), 0);
  EXPECT_EQ(k_Fstatus[h].open_mark, 0);
  EXPECT_EQ(k_LogPtr, log);
}

TEST(StoreSizes, FreeSpaceOfAStoreWithoutFreeOrGarbageBlocks) {
  StoreFixture f;
  // With no block of either sort, taking off the reserved one gives 0 - 1 blocks, or -1024 bytes.
  // Callers must expect a negative result, and it must not be handled as an unsigned number.
  k_FreeBlockNum = k_UsedBlockNum = 0;
  EXPECT_EQ(fs_freesize(), -1024);
}

TEST(StoreExOpen, SetsTheOwnerAndTheSecureFlagOfTheMode) {
  StoreFixture f;
  int h = ex_open("new", 6, kShared);
  ASSERT_GE(h, 0);
  EXPECT_EQ(k_Flist[h].owner, 0);
  EXPECT_EQ(SecureFile[h], 1);
  EXPECT_EQ(ex_open("new", 9, kShared), h);
  // Each open sets the flag anew from its mode: 6 raised it, and 9 takes it down again for the
  // same file.
  EXPECT_EQ(SecureFile[h], 0);
}

TEST(StoreDirectory, RecordsNameTheFirstBlockOfTheChain) {
  StoreFixture f;
  int h = put_file("bxk.dbf", pattern(1500));
  uint8_t record[32];
  ASSERT_EQ(File_inf_get(h, record), h);
  // Stored low byte first in bytes 26 and 27, in front of the size in bytes 28 and 29.
  EXPECT_EQ(record[26] | record[27] << 8, k_Flist[h].first_block);
}

TEST(StoreMount, BlankFlashCreatesEmptyTablesInRam) {
  BlankFixture f;
  fs_init();
  // Together with the head of the list at block 64, these are the figures the other tests build
  // on: 6079 KiB of free space in a new store, and 64 as the first block of the first file.
  EXPECT_EQ(k_FreeBlockNum, 6080);
  EXPECT_EQ(k_UsedBlockNum, 0);
  EXPECT_EQ(k_FreeBlockPtr, 64);
  EXPECT_EQ(k_ExchangeAddr, 0x200000u);
  EXPECT_EQ(k_LogPtr, LOG_START);
  for (const FileEntry& e : k_Flist) {
    ASSERT_EQ(e.name[0], 0);
    ASSERT_EQ(e.owner, OWNER_FREE);
  }
}

TEST(StoreMount, AnEmptyLogLeavesTheLogPointerAtItsStart) {
  StoreFixture f;
  // The file stays in the saved tables with no record in the log, so the mount has nothing to
  // replay.
  put_file("KEPT", pattern(10));
  fs_init();
  EXPECT_EQ(k_LogPtr, LOG_START);
}

TEST(StoreMount, AShortReplayLeavesTheLogPointerAfterItsRecords) {
  StoreFixture f;
  ASSERT_GE(fs_open("LOGGED", 3), 0);
  fs_init();
  // One create record of 24 bytes was replayed. New records must go after it, because the log is
  // not emptied by a short replay.
  EXPECT_EQ(k_LogPtr, LOG_START + 24);
}

TEST(StoreMount, AFileCreatedInTheLogIsDatedByTheReplay) {
  StoreFixture f;
  int h = fs_open("LOGGED", 3);
  ASSERT_GE(h, 0);
  // The date the fixture's clock shows at the start, 2009-06-15 08:00:00, in BCD.
  const uint8_t first[6] = {0x09, 0x06, 0x15, 0x08, 0x00, 0x00};
  EXPECT_EQ(std::memcmp(k_Flist[h].created, first, 6), 0);
  // A create record has no room for a date, so the replay takes the clock of the moment. The clock
  // is moved before the mount to show that the entry gets this time and not the first one.
  f.board->rtc.set({2011, 12, 31, 23, 59, 30});
  fs_init();
  const uint8_t replayed[6] = {0x11, 0x12, 0x31, 0x23, 0x59, 0x30};
  EXPECT_EQ(std::memcmp(k_Flist[h].created, replayed, 6), 0);
}

TEST(StoreReplay, EndsWithTheReplayFlagDownHoweverTheLogEnds) {
  // A record whose type halfword is 0x1234, low byte first, which is neither a creation nor a
  // removal.
  const std::vector<uint8_t> unknown = {0x34, 0x12, 0, 0, 0, 0, 0, 0};
  const std::vector<std::vector<uint8_t>> logs[] = {
      {create_record(1, "A"), create_record(2, "B"), remove_record(1)},
      {create_record(1, "A"), create_record(2, "B", 0xFFFF)},
      {create_record(1, "A"), remove_record(1, 0xFFFF)},
      {create_record(1, "A"), unknown},
      {create_record(1, "A"), create_record(192, "X")},
      {create_record(1, "A"), create_record(1, "B")},
      {create_record(1, "A"), remove_record(2)},
  };
  for (const auto& log : logs) {
    StoreFixture f;
    write_log(f.bytes(), log);
    fs_init();
    // The flag must be down whether the replay reached the end or stopped early, as at an unknown
    // type, at the handle 192 outside the list, at a creation in a taken entry or at the removal
    // of an empty one.
    EXPECT_EQ(k_DataRecover, 0) << log.size() << " records";
  }
}

TEST(StoreReplay, ARemoveTurnsTheChainIntoGarbage) {
  StoreFixture f;
  int h = put_file("data.bin", pattern(3000));
  uint16_t first = k_Flist[h].first_block;
  // The record is put straight into the log, so the RAM tables still have the file until the mount
  // carries out the removal.
  write_log(f.bytes(), {remove_record(uint16_t(h))});
  fs_init();
  EXPECT_THAT(file_names(), IsEmpty());
  EXPECT_EQ(k_UsedBlockNum, 3);
  EXPECT_EQ(k_FAT[first], BLOCK_GARBAGE);
  // 6080 less the 3 blocks of the file: garbage is counted separately and is not free again after
  // a replay.
  EXPECT_EQ(k_FreeBlockNum, 6077);
  EXPECT_THAT(store_problems(), IsEmpty());
}

TEST(StoreCheckUsedBlock, MovesProgrammedHeadBlocksToTheGarbage) {
  StoreFixture f;
  uint16_t head = k_FreeBlockPtr, second = k_FAT[head], third = k_FAT[second], fourth = k_FAT[third];
  // One cleared bit in the middle of the block is enough, so the check has to look at the whole
  // block and not only at its first bytes.
  f.bytes()[FLASH_DATA + second * BLOCK_SIZE + 1000] = 0x7F;
  f.bytes()[FLASH_DATA + fourth * BLOCK_SIZE] = 0;
  // The walk looks at the head, the second and the third block. Only the second is programmed, so
  // it is unlinked and the head now leads to the third.
  s_CheckUsedBlock(3);  // the fourth block is beyond the walk
  EXPECT_EQ(k_FreeBlockPtr, head);
  EXPECT_EQ(k_FAT[head], third);
  EXPECT_EQ(k_FAT[second], BLOCK_GARBAGE);
  EXPECT_EQ(k_FAT[third], fourth);
  EXPECT_EQ(k_FreeBlockNum, 6079);
  EXPECT_EQ(k_UsedBlockNum, 1);
  // Now the head itself has to go, which moves k_FreeBlockPtr and not just a link between two
  // blocks.
  f.bytes()[FLASH_DATA + head * BLOCK_SIZE] = 0;
  uint16_t fifth = k_FAT[fourth];
  // Three blocks again, but now these are the head, the third and the fourth. The head and the
  // fourth are programmed, so the list begins at the third and goes on with the fifth, and the
  // garbage rises from 1 to 3.
  s_CheckUsedBlock(3);
  EXPECT_EQ(k_FreeBlockPtr, third);
  EXPECT_EQ(k_FAT[third], fifth) << "the fourth block left too";
  EXPECT_EQ(k_FreeBlockNum, 6077);
  EXPECT_EQ(k_UsedBlockNum, 3);
  EXPECT_THAT(store_problems(), IsEmpty());
}

TEST(StoreCheckUsedBlock, StopsAtTheEndOfTheFreeList) {
  StoreFixture f;
  uint16_t head = k_FreeBlockPtr, second = k_FAT[head];
  // The counter is lowered to match, so the short list is a consistent one.
  k_FAT[second] = BLOCK_NONE;  // a list of two blocks
  k_FreeBlockNum = 2;
  f.bytes()[FLASH_DATA + second * BLOCK_SIZE] = 0;
  // The limit is far beyond the list, so the walk must end at BLOCK_NONE. The second block leaves,
  // and the head takes over the end mark.
  s_CheckUsedBlock(100);
  EXPECT_EQ(k_FreeBlockNum, 1);
  EXPECT_EQ(k_FAT[head], BLOCK_NONE);
  k_FreeBlockPtr = BLOCK_NONE;
  k_FreeBlockNum = 0;
  // With an empty list there is no head to look at, and the count must stay at 0.
  s_CheckUsedBlock(5);
  EXPECT_EQ(k_FreeBlockNum, 0);
}

// Tries each way of arriving with each pair of positions and each origin. The store may start from
// blocks it already knows, so the same target is reached from different knowledge and must always
// give the same place and the same byte.
TEST(StoreSeekWalk, EveryWayToAPositionLeavesThePlaceAWalkFromTheFirstBlockGives) {
  StoreFixture f;
  const std::vector<uint8_t> data = pattern(5000, 5);
  const int h = put_file("data.bin", data);
  ASSERT_EQ(fs_open("data.bin", 1), h);
  // Both sides of the block boundaries, the boundaries themselves, and the start and end of the
  // file.
  const uint32_t positions[] = {0, 1, 1023, 1024, 1025, 2047, 2048, 2049, 3072, 4096, 4999, 5000};
  // Ways of arriving at `from` that leave different blocks known: a seek, reads from the start
  // across the blocks, and a seek past it followed by a step back.
  const std::vector<std::pair<const char*, std::function<void(uint32_t)>>> arrivals = {
      {"seek", [&](uint32_t from) { ASSERT_EQ(fs_seek(h, int32_t(from), 0), 0); }},
      {"reads",
       [&](uint32_t from) {
         ASSERT_EQ(fs_seek(h, 0, 0), 0);
         // 700 does not divide 1024, so the reads cross the blocks at varying offsets.
         std::vector<uint8_t> buf(700);
         for (uint32_t left = from; left > 0;) {
           const int32_t n = fs_read(h, buf.data(), int32_t(std::min<uint32_t>(left, 700)));
           ASSERT_GT(n, 0);
           left -= uint32_t(n);
         }
       }},
      {"step back", [&](uint32_t from) {
         ASSERT_EQ(fs_seek(h, int32_t(std::min<uint32_t>(from + 1500, 5000)), 0), 0);
         // A move relative to the place just reached, backwards by up to 1500 bytes, so it can
         // leave the current block. From 5000 it is a move of 0.
         ASSERT_EQ(fs_seek(h, int32_t(from) - int32_t(std::min<uint32_t>(from + 1500, 5000)), 1), 0);
       }}};
  for (const auto& [how, arrive] : arrivals)
    for (uint32_t from : positions)
      for (uint32_t to : positions)
        for (uint8_t origin : {0, 1, 2}) {
          SCOPED_TRACE(testing::Message() << how << " to " << from << ", then to " << to << " from origin "
                                          << int(origin));
          arrive(from);
          // Needed for the expected place: a relative move that stays in the block depends on
          // where the store stood, not only on the target.
          const Place before = place_now(h);
          // For origin 1 the unsigned difference wraps when the target lies behind, and the
          // conversion turns it into the negative distance. For origin 2 the distance counts from
          // the end at 5000.
          const int32_t offset = origin == 0 ? int32_t(to) : origin == 1 ? int32_t(to - from) : int32_t(to) - 5000;
          ASSERT_EQ(fs_seek(h, offset, origin), 0);
          // A relative move inside the block only moves the offset; every other seek is exact.
          const int64_t in_block = int64_t(before.offset) + offset;
          // From 1025, at offset 1 of the second block, a step of -1 gives offset 0 in that same
          // block, whereas place_of(1024) names offset 1024 of the first. Both ends, 0 and 1024,
          // count as inside.
          const Place expected = origin == 1 && in_block >= 0 && in_block <= BLOCK_SIZE
                                     ? Place{to, before.current, before.previous, uint16_t(in_block)}
                                     : place_of(h, to);
          ASSERT_EQ(place_now(h), expected);
          // At 5000 there is no byte to read. The read moves the position, so it comes after the
          // comparison; the next round arrives afresh.
          if (to < data.size()) ASSERT_EQ(byte_at_position(h), data[to]);
        }
}

TEST(StoreSeekWalk, AChangedChainLeavesNoStaleBlockToWalkFrom) {
  const Change changes[] = {
      {"a write replaces the block left", 1500, 2500,
       [](int h, std::vector<uint8_t>& data) {
         ASSERT_EQ(fs_seek(h, 1100, 0), 0);
         const std::vector<uint8_t> written(2000, 0xA5);
         // Overwrites bytes 1100 to 3099, which starts in the second block, the one position 1500
         // was in. If the store still went by the old block number, the seek back to 1500 would
         // end in a block that has left the chain.
         ASSERT_EQ(fs_write(h, written.data(), 2000), 2000);
         std::copy(written.begin(), written.end(), data.begin() + 1100);
       },
       1500},
      {"a truncation replaces the block left", 2500, 3500,
       [](int h, std::vector<uint8_t>& data) {
         // Cuts within the third block, where position 2500 was, and leaves the position at the
         // new end, so the write that follows appends there.
         ASSERT_EQ(s_truncate(h, 2100), 0);
         data.resize(2100);
         const std::vector<uint8_t> more(1500, 0x3C);
         ASSERT_EQ(fs_write(h, more.data(), 1500), 1500);
         data.insert(data.end(), more.begin(), more.end());
       },
       2050},
      {"a write after the block left", 1500, 2500,
       [](int h, std::vector<uint8_t>& data) {
         ASSERT_EQ(fs_seek(h, 2100, 0), 0);
         const std::vector<uint8_t> written(1500, 0x5A);
         // Covers bytes 2100 to 3599, behind the block that was left. That block stays, but its
         // link must lead to the new blocks.
         ASSERT_EQ(fs_write(h, written.data(), 1500), 1500);
         std::copy(written.begin(), written.end(), data.begin() + 2100);
       },
       1100},
      {"an exchange renumbers the block left", 1500, 2500,
       [](int, std::vector<uint8_t>&) { s_ExchangePage(FLASH_DATA + FLASH_SECTOR_SIZE); }, 1100},
  };
  for (const Change& c : changes) {
    SCOPED_TRACE(c.what);
    StoreFixture f;
    std::vector<uint8_t> data = pattern(5000, 3);
    const int h = put_file("data.bin", data);
    ASSERT_EQ(fs_open("data.bin", 1), h);
    ASSERT_EQ(fs_seek(h, int32_t(c.mark_at), 0), 0);
    ASSERT_EQ(fs_seek(h, int32_t(c.ahead_at), 0), 0);
    c.change(h, data);
    // An absolute seek backwards, the case in which a remembered block could be used as the
    // starting point.
    ASSERT_EQ(fs_seek(h, int32_t(c.back_to), 0), 0);
    // place_of follows the chain as it is after the change, so a block number from before it would
    // show up here.
    EXPECT_EQ(place_now(h), place_of(h, c.back_to));
    EXPECT_EQ(byte_at_position(h), data[c.back_to]);
    // The whole file is compared as well, since a stale block could have sent the written bytes to
    // the wrong place without disturbing this one position.
    EXPECT_EQ(read_all(h), data);
    EXPECT_THAT(store_problems(), testing::IsEmpty());
  }
}

}  // namespace
}  // namespace storetest
