// Recycling, as a caller sees it: a write that finds no free block recycles the garbage, every
// file reads back, a copy step that fails is copied again, a file open across it reads on from
// its position, and the mount after it programs nothing and finds every file.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <cstring>
#include "write_support.h"

namespace storetest {
namespace {

using ::testing::IsEmpty;

// Three files with twenty blocks of garbage among them, in a store with no free block left.
struct GarbageAmongFiles {
  StoreFixture fixture;
  std::vector<uint8_t> a = pattern(3000, 1), b = pattern(20 * 1024, 2), c = pattern(10000, 3);
  int h;
  GarbageAmongFiles() {
    h = put_file("A", a);
    put_file("B", b);
    put_file("C", c);
    leave_free(0);
    EXPECT_EQ(fs_remove("B"), 0);
    EXPECT_EQ(fs_freesize(), 19 * int32_t(BLOCK_SIZE)) << "the garbage is the only space";
    fs_open("A", 1);
  }
  std::string files_are(const std::vector<uint8_t>& expected_a) {
    if (read_all(fs_open("A", 1)) != expected_a) return "A differs";
    if (read_all(fs_open("C", 1)) != c) return "C differs";
    if (fs_fexist("B") != -1) return "B is back";
    const std::vector<std::string> p = store_problems();
    return p.empty() ? "" : p.front();
  }
};

TEST(StoreRecycle, AWriteWithNoFreeBlockRecyclesOneSectorAndEveryFileReadsBack) {
  GarbageAmongFiles s;
  std::vector<uint8_t> expected = s.a;
  const std::vector<uint8_t> field = pattern(20, 4);
  std::memcpy(expected.data() + 10, field.data(), 20);
  const uint64_t over_zero = sim::board().flash.programs_over_zero();
  const FlashUse use = flash_use([&] { ASSERT_EQ(write_at(s.h, 10, field), 20); });
  EXPECT_EQ(use.erases, 1u) << "one sector erased for the exchange";
  // The live blocks of the sector copied (A's 3, C's 10 and the filler's 31), the garbage not;
  // then the write's new block, and the records.
  EXPECT_GE(use.words, (3 + 10 + 31 + 1) * 512u);
  EXPECT_LT(use.words, (3 + 10 + 31 + 2) * 512u);
  EXPECT_EQ(sim::board().flash.programs_over_zero(), over_zero);
  EXPECT_EQ(fs_freesize(), 19 * int32_t(BLOCK_SIZE)) << "the write took a block and released one";
  EXPECT_EQ(s.files_are(expected), "");
  // The rest of the garbage is free blocks now: as many writes again go on without a recycling.
  for (int i = 0; i < 19; ++i) {
    const FlashUse next = flash_use([&] { ASSERT_EQ(write_at(s.h, 30 + 20 * i, field), 20); });
    std::memcpy(expected.data() + 30 + 20 * i, field.data(), 20);
    EXPECT_EQ(next.erases, 0u) << "write " << i;
  }
  EXPECT_EQ(s.files_are(expected), "");
}

TEST(StoreRecycle, AFailedCopyStepInARecyclingIsCopiedAgainAndEveryFileReadsBack) {
  GarbageAmongFiles s;
  std::vector<uint8_t> expected = s.a;
  const std::vector<uint8_t> field = pattern(20, 4);
  std::memcpy(expected.data() + 10, field.data(), 20);
  sim::board().flash.fail_program_step(2000);  // in the copy of the sector's live blocks
  const FlashUse use = flash_use([&] { ASSERT_EQ(write_at(s.h, 10, field), 20); });
  EXPECT_EQ(use.erases, 2u) << "the exchange sector erased again for the second attempt";
  EXPECT_EQ(fs_freesize(), 19 * int32_t(BLOCK_SIZE)) << "the garbage reclaimed once";
  EXPECT_EQ(s.files_are(expected), "");
  fs_init();
  EXPECT_EQ(fs_freesize(), 19 * int32_t(BLOCK_SIZE));
  EXPECT_EQ(s.files_are(expected), "") << "mounted again";
}

TEST(StoreRecycle, AFileOpenAcrossARecyclingReadsOnFromItsPosition) {
  StoreFixture f;
  const std::vector<uint8_t> data = pattern(3000, 1);
  const int h = put_file("A.DBF", data);
  put_file("GONE", pattern(2048, 2));
  leave_free(0);
  fs_remove("GONE");
  fs_open("A.DBF", 1);
  ASSERT_EQ(fs_seek(h, 2100, 0), 0);  // in the third block
  // A write to another file finds no free block: the sector of A is recycled.
  const int other = fs_open("NEW", 3);
  const std::vector<uint8_t> small = pattern(10, 3);
  const FlashUse use = flash_use([&] { ASSERT_EQ(fs_write(other, small.data(), 10), 10); });
  ASSERT_EQ(use.erases, 1u) << "recycled";
  uint8_t next[10];
  ASSERT_EQ(fs_read(h, next, 10), 10);
  EXPECT_EQ(std::memcmp(next, data.data() + 2100, 10), 0);
  ASSERT_EQ(fs_seek(h, -1000, 1), 0);
  ASSERT_EQ(fs_read(h, next, 10), 10);
  EXPECT_EQ(std::memcmp(next, data.data() + 1110, 10), 0);
  EXPECT_EQ(read_all(h), data);
  EXPECT_EQ(read_all(other), small);
  EXPECT_THAT(store_problems(), IsEmpty());
}

TEST(StoreRecycle, TheMountAfterARecyclingWriteProgramsNothingAndFindsEveryFile) {
  GarbageAmongFiles s;
  std::vector<uint8_t> expected = s.a;
  for (uint32_t at : {10u, 1500u}) {  // the first recycles, the second writes on renumbered blocks
    const std::vector<uint8_t> field = pattern(20, uint8_t(at));
    ASSERT_EQ(write_at(s.h, at, field), 20);
    std::memcpy(expected.data() + at, field.data(), 20);
  }
  const int32_t free_after = fs_freesize();
  const std::vector<std::string> names = file_names();
  const FlashUse use = flash_use([] { fs_init(); });
  EXPECT_EQ(use.words + use.erases, 0u);
  EXPECT_EQ(fs_freesize(), free_after);
  EXPECT_EQ(file_names(), names);
  EXPECT_EQ(s.files_are(expected), "");
}

}  // namespace
}  // namespace storetest
