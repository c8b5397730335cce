// Recovery from program steps that do not take: in each part of a write, in its log records,
// twice in one write with a power cut in the second recovery, and just before a log-full save.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <cstring>
#include <functional>
#include "store/filecore_internal.h"
#include "write_support.h"

namespace storetest {
namespace {

using ::testing::IsEmpty;

TEST(StoreFailRecovery, AFailedStepInAnyPartOfAWriteIsRecoveredAndTheWriteCompletes) {
  for (const FailCase& c : kWriteFailCases) {
    SCOPED_TRACE(c.what);
    TwoFiles s;
    const uint8_t* flash = s.fixture.bytes();
    const uint32_t record = LOG_START;  // the saves of the files left the log empty
    ASSERT_EQ(peek16(flash, record), 0xFFFF);
    sim::board().flash.fail_program_step(c.step);
    ASSERT_EQ(s.write(), 10);
    EXPECT_EQ(s.files_are(s.written), "");
    if (c.fail_record) {
      EXPECT_EQ(peek16(flash, record), LOG_WRITE);
      EXPECT_EQ(peek16(flash, record + 18), 0x0000) << "the write done";
      EXPECT_EQ(peek16(flash, record + 20), LOG_FAIL);
      EXPECT_EQ(peek16(flash, record + 22) | peek16(flash, record + 24) << 16, FLASH_DATA + FLASH_SECTOR_SIZE);
      EXPECT_EQ(peek16(flash, record + 26), 0x0000);
      // The next record goes after the write record and its fail record.
      ASSERT_EQ(write_at(s.h, 2000, s.field), 10);
      EXPECT_EQ(peek16(flash, record + 28), LOG_WRITE);
      std::memcpy(s.written.data() + 2000, s.field.data(), s.field.size());
    }
    fs_init();
    EXPECT_EQ(s.files_are(s.written), "") << "mounted again";
  }
}

TEST(StoreFailRecovery, TheSecondRecoveryOfAWriteIsCutAndTheMountKeepsEveryFile) {
  // The steps of the write with its first step failing, to place the second failure in the
  // copied tail after the first recovery.
  uint64_t total = 0;
  {
    TwoFiles s;
    StepWatch watch([&](uint64_t step) {
      total = step;
      if (step == 14) sim::board().flash.fail_program_step(1);
    });
    ASSERT_EQ(s.write(), 10);
    watch.stop();
  }
  const uint64_t second = total - 100;
  // The second recovery: its fail record's header, the erase of the exchange sector, the copy,
  // and (4,000 steps on) the copy back into the sector, erased again, which a mount finishes.
  for (uint64_t after : {2u, 4u, 300u, 1500u, 4000u}) {
    SCOPED_TRACE(after);
    TwoFiles s;
    StepWatch watch([&](uint64_t step) {
      if (step == 14 || step == second) sim::board().flash.fail_program_step(1);
      if (step == second + after) sim::board().flash.cut_power_after(1);
    });
    EXPECT_THROW(s.write(), sim::Stop);
    watch.stop();
    fs_init();
    EXPECT_EQ(s.files_are(s.a), "") << "the write is undone, and nothing else changed";
  }
}

// A step of a rebuild's copy that does not take either: the copy is made again, and every block
// of the sector, those after the failed one too, comes through. An append of 10 bytes at 1501 to
// A (blocks 64 and 65 of sector 1, B in 66 and 67) keeps 476 bytes of block 65 and the byte
// before the data. The first of its six data words (steps 11 to 16) does not take; the copy into
// the exchange sector then takes steps 17 to 19 (the fail record), 20 (the erase), 21 to 532
// (block 64), 533 to 770 (the kept bytes of 65), 771 (the kept byte's word) and 772 on (B).
TEST(StoreFailRecovery, AStepOfTheRebuildsCopyThatDidNotTakeIsCopiedAgain) {
  const struct {
    const char* what;
    uint64_t step;
  } cases[] = {{"a word of the block before", 21}, {"a kept word", 700},
               {"the kept byte's word", 771},      {"a word of B", 772}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    StoreFixture f;
    std::vector<uint8_t> a = pattern(1501, 1);
    const std::vector<uint8_t> b = pattern(2000, 2), more = pattern(10, 3);
    const int h = put_file("A.DBF", a);
    put_file("B.DBF", b);
    fs_open("A.DBF", 1);
    ASSERT_EQ(chain(h), (std::vector<uint16_t>{64, 65}));
    StepWatch watch([&](uint64_t step) {
      if (step == 11 || step == c.step) sim::board().flash.fail_program_step(1);
    });
    ASSERT_EQ(write_at(h, 1501, more), 10);
    watch.stop();
    a.insert(a.end(), more.begin(), more.end());
    for (bool mounted : {false, true}) {
      if (mounted) fs_init();
      EXPECT_EQ(read_all(fs_open("A.DBF", 1)), a) << mounted;
      EXPECT_EQ(read_all(fs_open("B.DBF", 1)), b) << mounted;
      EXPECT_THAT(store_problems(), IsEmpty()) << mounted;
    }
  }
}

// The same append, its recovery cut in the copy back into the sector (erased again at step 1773,
// after B's 1,000 words and the fail record's status): the mount rebuilds the sector from the
// exchange sector's copy, the kept byte's word with it, and the append is undone.
TEST(StoreFailRecovery, AnAppendsRecoveryCutInItsCopyBackKeepsTheByteBeforeTheData) {
  StoreFixture f;
  const std::vector<uint8_t> a = pattern(1501, 1), b = pattern(2000, 2), more = pattern(10, 3);
  const int h = put_file("A.DBF", a);
  put_file("B.DBF", b);
  fs_open("A.DBF", 1);
  StepWatch watch([&](uint64_t step) {
    if (step == 11) sim::board().flash.fail_program_step(1);
    if (step == 2000) sim::board().flash.cut_power_after(1);
  });
  EXPECT_THROW(write_at(h, 1501, more), sim::Stop);
  watch.stop();
  fs_init();
  EXPECT_EQ(read_all(fs_open("A.DBF", 1)), a);
  EXPECT_EQ(read_all(fs_open("B.DBF", 1)), b);
  EXPECT_THAT(store_problems(), IsEmpty());
}

// A fail record that does not take either (steps 20 to 22, after the data word of step 14):
// without it a power cut in the rebuild could not be finished, so the store stops for good
// rather than rebuild the sector.
TEST(StoreFailRecovery, AFailRecordThatDidNotTakeStopsTheStore) {
  for (uint64_t second : {20u, 22u}) {
    TwoFiles s;
    StepWatch watch([&](uint64_t step) {
      if (step == 14 || step == second) sim::board().flash.fail_program_step(1);
    });
    try {
      s.write();
      ADD_FAILURE() << second << ": the write went on";
    } catch (const sim::Stop& e) {
      EXPECT_EQ(e.reason, sim::Stop::Hang) << second;
    }
    watch.stop();
  }
}

// Fail records stay clear of the log's magic: a recovery whose record ends at their limit goes
// on and the write completes; one whose record would end past it stops the store.
TEST(StoreFailRecovery, FailRecordsEndAtTheirLimitAtTheLatest) {
  for (const uint32_t end : {LOG_FAIL_LIMIT, LOG_FAIL_LIMIT + 2}) {
    SCOPED_TRACE(end);
    TwoFiles s;
    StepWatch watch([&](uint64_t step) {
      if (step != 14) return;
      k_FailLogPtr = end - sizeof(FailRecord);  // as earlier recoveries of the write would leave it
      sim::board().flash.fail_program_step(1);
    });
    if (end == LOG_FAIL_LIMIT) {
      EXPECT_EQ(s.write(), 10);
      watch.stop();
      EXPECT_EQ(s.files_are(s.written), "");
      fs_init();  // the log, past its save limit now, was saved and emptied
      EXPECT_EQ(s.files_are(s.written), "") << "mounted again";
      continue;
    }
    try {
      s.write();
      ADD_FAILURE() << "the write went on";
    } catch (const sim::Stop& e) {
      EXPECT_EQ(e.reason, sim::Stop::Hang);
    }
  }
}

// A truncation with a step of its copy that does not take, cut in the recovery's copy back into
// the sector, erased again: the mount finishes the rebuild and the truncation is undone.
TEST(StoreFailRecovery, ATruncationsRecoveryCutInItsCopyBackIsFinishedByTheMount) {
  TwoFiles s;
  StepWatch watch([&](uint64_t step) {
    if (step == 5 + 50) sim::board().flash.fail_program_step(1);  // the record, then the copy
    if (step == 5 + 50 + 4000) sim::board().flash.cut_power_after(1);
  });
  EXPECT_THROW(s_truncate(s.h, 1500), sim::Stop);
  watch.stop();
  fs_init();
  EXPECT_EQ(s.files_are(s.a), "");
}

TEST(StoreFailRecovery, ATruncateRecordThatDidNotTakeIsWrittenAgainAndReplayedOnce) {
  StoreFixture f;
  const std::vector<uint8_t> a = pattern(3000, 1);
  const int h = put_file("A.DBF", a);
  fs_open("A.DBF", 1);
  const int32_t free_before = fs_freesize();
  sim::board().flash.fail_program_step(1);  // the record's type word
  ASSERT_EQ(s_truncate(h, 1500), 0);
  const int32_t free_after = fs_freesize();
  EXPECT_EQ(free_after, free_before + int32_t(BLOCK_SIZE)) << "a block taken, two released";
  const std::vector<uint8_t> kept(a.begin(), a.begin() + 1500);
  EXPECT_EQ(read_all(h), kept);
  fs_init();
  EXPECT_EQ(fs_filesize("A.DBF"), 1500);
  EXPECT_EQ(fs_freesize(), free_after) << "the replay truncated once";
  EXPECT_EQ(read_all(fs_open("A.DBF", 1)), kept);
  EXPECT_THAT(store_problems(), IsEmpty());
}

TEST(StoreFailRecovery, ALogRecordThatDidNotTakeIsNotReplayedAfterACutInTheSave) {
  StoreFixture f;
  put_file("A.DBF", pattern(100));
  const std::vector<std::string> before = file_names();
  // The create record's name word does not take; the save that follows is cut.
  sim::board().flash.fail_program_step(4);
  EXPECT_TRUE(cut_in_step(20, [] { fs_open("NEW.DBF", 3); }));
  fs_init();
  EXPECT_EQ(file_names(), before);
  EXPECT_THAT(store_problems(), IsEmpty());
}

TEST(StoreFailRecovery, AWriteWithAFailRecordThatFillsTheLogLeavesItEmptyForTheNext) {
  StoreFixture f;
  const std::vector<uint8_t> a = pattern(3000, 1);
  const int h = put_file("A.DBF", a);
  // Create and remove records up to 8 bytes before the save threshold: the write record alone
  // ends past it. The save of the file left the log empty.
  const uint8_t* flash = f.bytes();
  ASSERT_EQ(peek16(flash, LOG_START), 0xFFFF);
  uint32_t log_end = LOG_START;
  while (LOG_SAVE_LIMIT - log_end > 80) {
    fs_close(fs_open("TEMP", 2));
    fs_remove("TEMP");
    log_end += 24 + 6;
  }
  for (const char* name : {"T1", "T2", "T3"}) {
    fs_close(fs_open(name, 2));
    log_end += 24;
  }
  ASSERT_EQ(LOG_SAVE_LIMIT - log_end, 8u);
  ASSERT_EQ(peek16(flash, log_end - 2), 0x0000) << "the last create record done";
  ASSERT_EQ(peek16(flash, log_end), 0xFFFF) << "and nothing after it";
  fs_open("A.DBF", 1);
  std::vector<uint8_t> expected = a;
  const std::vector<uint8_t> one = pattern(10, 3), two = pattern(10, 4);
  sim::board().flash.fail_program_step(20);  // in the copied tail
  ASSERT_EQ(write_at(h, 5, one), 10);
  EXPECT_EQ(peek16(flash, LOG_START), 0xFFFF) << "saved, and the log empty";
  ASSERT_EQ(write_at(h, 500, two), 10);
  EXPECT_EQ(peek16(flash, LOG_START), LOG_WRITE) << "the next record at the log's start";
  std::memcpy(expected.data() + 5, one.data(), 10);
  std::memcpy(expected.data() + 500, two.data(), 10);
  fs_init();
  EXPECT_EQ(read_all(fs_open("A.DBF", 1)), expected);
  EXPECT_THAT(store_problems(), IsEmpty());
}

}  // namespace
}  // namespace storetest

namespace storetest {
namespace {

// The chip faults that end no program step: an erase that does not take and a step that never
// ends are failures the store retries or recovers from like a word that did not take.
TEST(StoreFailRecovery, AnEraseThatDoesNotTakeOrAStepThatNeverEndsIsRecovered) {
  struct Case {
    const char* what;
    std::function<void(sim::NorFlash&)> fault;
    std::function<void(TwoFiles&)> op;
    bool written;
  } cases[] = {
      {"the save's first erase does not take", [](sim::NorFlash& c) { c.fail_erase_step(1); },
       [](TwoFiles&) { s_SaveFAT(); }, false},
      {"the save's erase never ends", [](sim::NorFlash& c) { c.hang_step(2); }, [](TwoFiles&) { s_SaveFAT(); },
       false},
      {"a data word of a write never ends", [](sim::NorFlash& c) { c.hang_step(15); },
       [](TwoFiles& s) { EXPECT_EQ(s.write(), 10); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TwoFiles s;
    c.fault(sim::board().flash);
    c.op(s);
    EXPECT_FALSE(sim::board().flash.busy());
    EXPECT_EQ(s.files_are(c.written ? s.written : s.a), "");
    fs_init();
    EXPECT_EQ(s.files_are(c.written ? s.written : s.a), "") << "mounted again";
  }
}

}  // namespace
}  // namespace storetest
