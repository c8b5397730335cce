// Long use: a table rewritten in place, field by field, for thousands of readings in a store with
// little room left keeps working, as long as free and garbage blocks suffice.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <cstring>
#include "write_support.h"

namespace storetest {
namespace {

using ::testing::IsEmpty;

TEST(StoreLongUse, ATableRewrittenInPlaceThousandsOfTimesKeepsItsBytesAndTheInvariants) {
  StoreFixture f;
  // All but the last two sectors hold a file that stays as it is; the tables, the free blocks
  // and the garbage share those two and the exchange sector.
  put_file("FILLER", pattern(93 * SECTOR_BLOCKS * BLOCK_SIZE, 9));
  std::vector<uint8_t> table = pattern(10000, 1), boxes = pattern(3000, 2);
  const int t = put_file("DFK.DBF", table);
  const int b = put_file("BXK.DBF", boxes);
  ASSERT_EQ(fs_freesize(), 114 * 1024) << "115 free blocks, no garbage";
  fs_open("DFK.DBF", 1);
  fs_open("BXK.DBF", 1);
  const uint64_t erases = sim::board().flash.steps() - sim::board().flash.words_programmed();
  uint32_t x = 12345;
  auto next = [&](uint32_t n) {
    x = x * 1103515245u + 12345u;
    return (x >> 8) % n;
  };
  constexpr int kReadings = 1500;
  for (int i = 0; i < kReadings; ++i) {
    // A reading: three fields of a meter record, two of its box record.
    for (int field = 0; field < 5; ++field) {
      std::vector<uint8_t>& file = field < 3 ? table : boxes;
      const int handle = field < 3 ? t : b;
      const uint32_t length = 1 + next(12), at = next(uint32_t(file.size()) - length);
      const std::vector<uint8_t> bytes = pattern(length, uint8_t(i + field));
      ASSERT_EQ(write_at(handle, at, bytes), int32_t(length)) << "reading " << i << ", errno " << errno;
      std::memcpy(file.data() + at, bytes.data(), length);
    }
    if (i % 250 == 249) {
      ASSERT_THAT(store_problems(), IsEmpty()) << "after reading " << i;
      ASSERT_EQ(read_all(t), table);
    }
  }
  const uint64_t recycled = sim::board().flash.steps() - sim::board().flash.words_programmed() - erases;
  EXPECT_GT(recycled, 50u) << "the garbage was recycled again and again";
  fs_init();
  EXPECT_EQ(read_all(fs_open("DFK.DBF", 1)), table);
  EXPECT_EQ(read_all(fs_open("BXK.DBF", 1)), boxes);
  EXPECT_THAT(store_problems(), IsEmpty());
}

}  // namespace
}  // namespace storetest
