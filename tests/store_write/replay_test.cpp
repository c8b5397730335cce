// The mount after writes: the replay of complete write, truncate and exchange records leaves the
// files and free space as the operations did, and an interrupted write or truncation is undone.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <cstring>
#include "write_support.h"

namespace storetest {
namespace {

using ::testing::IsEmpty;

TEST(StoreWriteReplay, TheMountLeavesTheFilesAndFreeSpaceAsTheWritesTruncationsAndExchangesDid) {
  StoreFixture f;
  ReplayWork w;
  ASSERT_NO_FATAL_FAILURE(write_cut_and_recycle(w));
  ASSERT_GT(w.recycling.erases, 0u) << "the writes recycled";
  ASSERT_FALSE(log_empty());
  const int32_t free_after = fs_freesize();
  const std::vector<std::string> names = file_names();

  const FlashUse use = flash_use([] { fs_init(); });
  EXPECT_EQ(use.words + use.erases, 0u) << "the replay programs and erases nothing";
  EXPECT_EQ(fs_freesize(), free_after);
  EXPECT_EQ(file_names(), names);
  EXPECT_EQ(fs_filesize("A.DBF"), 2048);
  EXPECT_EQ(read_all(fs_open("A.DBF", 1)), w.expected);
  EXPECT_THAT(store_problems(), IsEmpty());
}


TEST(StoreWriteReplay, AnAppendCutInItsDataIsUndoneAndTheFileTakesAppendsAgain) {
  CutAppend s(30);  // the record, then 20 words of data in the last block
  fs_init();
  EXPECT_EQ(read_all(fs_open("A.DBF", 1)), s.old);
  EXPECT_EQ(fs_filesize("A.DBF"), 1500);
  EXPECT_EQ(fs_freesize(), s.free_before) << "the last block moved: one block taken, one released";
  EXPECT_TRUE(log_empty()) << "the repair was saved";
  EXPECT_THAT(store_problems(), IsEmpty());
  EXPECT_EQ(s.appends_again(), "");
  EXPECT_THAT(store_problems(), IsEmpty());
}

// A cut append's record damaged so that it names no last block, or no bytes kept in it, is no
// guide to moving the block: the repair leaves the file's bytes as they were.
TEST(StoreWriteReplay, AnAppendRecordNamingNoBlockOrNoKeptBytesLeavesTheFile) {
  const struct {
    const char* what;
    size_t word;
    uint16_t value;
  } damages[] = {{"no kept bytes", offsetof(WriteRecord, offset), 0},
                 {"no last block", offsetof(WriteRecord, current_block), BLOCK_NONE}};
  for (const auto& d : damages) {
    SCOPED_TRACE(d.what);
    CutAppend s(30);
    poke16(s.fixture.bytes(), LOG_START + uint32_t(d.word), d.value);
    fs_init();
    EXPECT_EQ(read_all(fs_open("A.DBF", 1)), s.old);
  }
}

TEST(StoreWriteReplay, AnAppendCutBeforeItsDataLeavesTheFileAndItsSpaceAlone) {
  CutAppend s(5);  // in the record
  fs_init();
  EXPECT_EQ(read_all(fs_open("A.DBF", 1)), s.old);
  EXPECT_EQ(fs_freesize(), s.free_before);
  EXPECT_THAT(store_problems(), IsEmpty());
  EXPECT_EQ(s.appends_again(), "");
}

TEST(StoreWriteReplay, AnOverwriteCutInItsNewBlocksIsUndoneAndTheSpaceIsAsItWas) {
  // The 3,000 bytes at 100 go into four new blocks after the record: cut in the second, or in
  // the fourth (the most a write of its length can take).
  for (const uint64_t step : {10u + 600 + 400, 10u + 3 * 512 + 100}) {
    SCOPED_TRACE(step);
    StoreFixture f;
    const std::vector<uint8_t> old = pattern(5000, 1);
    const int h = put_file("A.DBF", old);
    fs_open("A.DBF", 1);
    const int32_t free_before = fs_freesize();
    const std::vector<uint8_t> data = pattern(3000, 2);
    EXPECT_TRUE(cut_in_step(step, [&] { write_at(h, 100, data); }));
    fs_init();
    EXPECT_EQ(read_all(fs_open("A.DBF", 1)), old);
    EXPECT_EQ(fs_freesize(), free_before) << "the programmed new blocks are garbage, space again";
    EXPECT_THAT(store_problems(), IsEmpty());
    // The space is usable: the overwrite goes through now.
    ASSERT_EQ(write_at(h, 100, data), 3000);
    std::vector<uint8_t> expected = old;
    std::memcpy(expected.data() + 100, data.data(), data.size());
    EXPECT_EQ(read_all(h), expected);
    EXPECT_THAT(store_problems(), IsEmpty());
  }
}

// The record (its status word programmed as under way), the block with the 8 bytes in it (512
// words), then the status word: a cut in the block or in the status word is undone whole.
TEST(StoreWriteReplay, AWriteCutInItsBlockOrItsStatusWordIsUndoneWhole) {
  for (const uint64_t step : {10u + 100, 10u + 512 + 1}) {
    SCOPED_TRACE(step);
    StoreFixture f;
    const std::vector<uint8_t> old = pattern(3000, 1);
    const int h = put_file("A.DBF", old);
    fs_open("A.DBF", 1);
    EXPECT_TRUE(cut_in_step(step, [&] { write_at(h, 100, pattern(8, 2)); }));
    const uint16_t status = peek16(f.bytes(), LOG_START + 18);
    if (step < 10 + 512 + 1) {
      EXPECT_EQ(status, 0x55AA) << "under way";
    } else {
      ASSERT_NE(status, 0x0000);
      ASSERT_NE(status, 0x55AA);
    }
    fs_init();
    EXPECT_EQ(read_all(fs_open("A.DBF", 1)), old);
    EXPECT_THAT(store_problems(), IsEmpty());
  }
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
