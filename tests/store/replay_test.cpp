// The log replay: records written by hand into the log of a saved store, and what the mount
// makes of them; the check of the free list's head.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <cstring>
#include <vector>
#include "store/filecore_internal.h"
#include "store_fixture.h"

namespace storetest {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Records as the log holds them.
std::vector<uint8_t> create_record(uint16_t handle, const char* name, uint16_t done = 0) {
  std::vector<uint8_t> r(24, 0);
  poke16(r.data(), 0, LOG_CREATE);
  poke16(r.data(), 2, handle);
  r[4] = 0xFE;
  r[5] = FILE_KIND;
  std::strncpy(reinterpret_cast<char*>(&r[6]), name, 16);
  poke16(r.data(), 22, done);
  return r;
}
std::vector<uint8_t> remove_record(uint16_t handle, uint16_t done = 0) {
  std::vector<uint8_t> r(6, 0);
  poke16(r.data(), 0, LOG_REMOVE);
  poke16(r.data(), 2, handle);
  poke16(r.data(), 4, done);
  return r;
}

// Writes the records one after another from the log start.
void write_log(uint8_t* flash, const std::vector<std::vector<uint8_t>>& records) {
  uint32_t at = LOG_START;
  for (const auto& r : records) {
    std::memcpy(flash + at, r.data(), r.size());
    at += uint32_t(r.size());
  }
}

struct ReplayCase {
  const char* what;
  std::vector<std::vector<uint8_t>> log;
  std::vector<std::string> files;  // after the mount
  bool saved;
};

TEST(StoreReplay, AppliesRecordsUpToTheFirstThatCannotBeTrusted) {
  const std::vector<uint8_t> unknown = {0x34, 0x12, 0, 0, 0, 0, 0, 0};
  const std::vector<uint8_t> half_type = {0x11, 0xFF & 0x7F};  // a type word cut while programmed
  const ReplayCase cases[] = {
      {"complete records", {create_record(1, "A"), create_record(2, "B"), remove_record(1)}, {"B"}, false},
      {"an unfinished create ends it",
       {create_record(1, "A"), create_record(2, "B", 0xFFFF), create_record(3, "C")}, {"A"}, true},
      {"an unfinished remove ends it",
       {create_record(1, "A"), remove_record(1, 0xFFFF), create_record(3, "C")}, {"A"}, true},
      {"an unknown type ends it", {create_record(1, "A"), unknown, create_record(3, "C")}, {"A"}, true},
      {"a half-programmed type word ends it", {create_record(1, "A"), half_type}, {"A"}, true},
      {"a handle beyond the list ends it", {create_record(1, "A"), create_record(192, "X")}, {"A"}, true},
      {"a create over a used entry ends it", {create_record(1, "A"), create_record(1, "B")}, {"A"}, true},
      {"a remove of a free entry ends it", {create_record(1, "A"), remove_record(2)}, {"A"}, true},
      {"a name of sixteen bytes", {create_record(4, "ABCDEFGHIJKLMNOPQ")}, {"ABCDEFGHIJKLMNOP"}, false},
  };
  for (const ReplayCase& c : cases) {
    SCOPED_TRACE(c.what);
    StoreFixture f;
    write_log(f.bytes(), c.log);
    fs_init();
    EXPECT_EQ(file_names(), c.files);
    EXPECT_EQ(peek16(f.bytes(), LOG_START) == 0xFFFF, c.saved) << "saved";
    EXPECT_EQ(k_DataRecover, 0);
    EXPECT_THAT(store_problems(), IsEmpty());
    fs_init();
    EXPECT_EQ(file_names(), c.files) << "after a second mount";
  }
}

TEST(StoreReplay, ARemoveTurnsTheChainIntoGarbage) {
  StoreFixture f;
  int h = put_file("data.bin", pattern(3000));
  uint16_t first = k_Flist[h].first_block;
  write_log(f.bytes(), {remove_record(uint16_t(h))});
  fs_init();
  EXPECT_THAT(file_names(), IsEmpty());
  EXPECT_EQ(k_UsedBlockNum, 3);
  EXPECT_EQ(k_FAT[first], BLOCK_GARBAGE);
  EXPECT_EQ(k_FreeBlockNum, 6077);
  EXPECT_THAT(store_problems(), IsEmpty());
}

TEST(StoreReplay, ARecordThatWouldOverlapTheLogMagicEndsIt) {
  StoreFixture f;
  // 2180 create and remove pairs and 4 creates fill the log to 16 bytes before its magic.
  std::vector<std::vector<uint8_t>> log;
  for (int i = 0; i < 2180; ++i) {
    log.push_back(create_record(10, "TEMP"));
    log.push_back(remove_record(10));
  }
  for (uint16_t h = 0; h < 4; ++h) log.push_back(create_record(h, ("F" + std::to_string(h)).c_str()));
  write_log(f.bytes(), log);
  // The head of a create record whose done word would be the magic's last bytes.
  std::vector<uint8_t> last = create_record(150, "LAST");
  ASSERT_EQ(LOG_START + 2180 * 30 + 4 * 24, LOG_MAGIC_ADDR - 16);
  std::memcpy(f.bytes() + LOG_MAGIC_ADDR - 16, last.data(), 16);
  fs_init();
  EXPECT_THAT(file_names(), ElementsAre("F0", "F1", "F2", "F3"));
  EXPECT_EQ(peek16(f.bytes(), LOG_START), 0xFFFF) << "saved";
  EXPECT_THAT(store_problems(), IsEmpty());
}

TEST(StoreCheckUsedBlock, MovesProgrammedHeadBlocksToTheGarbage) {
  StoreFixture f;
  uint16_t head = k_FreeBlockPtr, second = k_FAT[head], third = k_FAT[second], fourth = k_FAT[third];
  f.bytes()[FLASH_DATA + second * BLOCK_SIZE + 1000] = 0x7F;
  f.bytes()[FLASH_DATA + fourth * BLOCK_SIZE] = 0;
  s_CheckUsedBlock(3);  // the fourth block is beyond the walk
  EXPECT_EQ(k_FreeBlockPtr, head);
  EXPECT_EQ(k_FAT[head], third);
  EXPECT_EQ(k_FAT[second], BLOCK_GARBAGE);
  EXPECT_EQ(k_FAT[third], fourth);
  EXPECT_EQ(k_FreeBlockNum, 6079);
  EXPECT_EQ(k_UsedBlockNum, 1);
  f.bytes()[FLASH_DATA + head * BLOCK_SIZE] = 0;
  uint16_t fifth = k_FAT[fourth];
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
  k_FAT[second] = BLOCK_NONE;  // a list of two blocks
  k_FreeBlockNum = 2;
  f.bytes()[FLASH_DATA + second * BLOCK_SIZE] = 0;
  s_CheckUsedBlock(100);
  EXPECT_EQ(k_FreeBlockNum, 1);
  EXPECT_EQ(k_FAT[head], BLOCK_NONE);
  k_FreeBlockPtr = BLOCK_NONE;
  k_FreeBlockNum = 0;
  s_CheckUsedBlock(5);
  EXPECT_EQ(k_FreeBlockNum, 0);
}

}  // namespace
}  // namespace storetest
