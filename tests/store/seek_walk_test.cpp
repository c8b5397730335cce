// Positioning walks the allocation chain on from a block it knows instead of from the first
// block: a walk over records costs a few steps per block crossed. Where the walk leaves a
// position is checked with the store's RAM layout.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <cstring>
#include <vector>
#include "store_fixture.h"

namespace storetest {
namespace {

TEST(StoreSeekWalk, AWalkOverRecordsTakesAFewStepsPerBlock) {
  StoreFixture f;
  constexpr uint32_t kRecord = 302, kRecords = 200, kBlocks = (kRecord * kRecords + BLOCK_SIZE - 1) / BLOCK_SIZE;
  std::vector<uint8_t> data = pattern(kRecord * kRecords, 9);
  const int h = put_file("table.dbf", data);
  ASSERT_EQ(fs_open("table.dbf", 1), h);
  const uint32_t before = store::chain_steps;
  // Fields of each record out of their order, as the screens read them, and a field written as
  // a reading is stored: the walk goes back across a block boundary whenever a record straddles
  // one.
  for (uint32_t r = 0; r < kRecords; ++r) {
    const uint32_t at = r * kRecord;
    for (uint32_t field : {250u, 1u, 290u, 40u}) {
      uint8_t b[4];
      ASSERT_EQ(fs_seek(h, int32_t(at + field), 0), 0);
      ASSERT_EQ(fs_read(h, b, 4), 4);
      ASSERT_EQ(std::memcmp(b, data.data() + at + field, 4), 0) << r << " " << field;
      if (field != 290) continue;
      data[at + 200] = uint8_t(r);
      ASSERT_EQ(fs_seek(h, int32_t(at + 200), 0), 0);
      ASSERT_EQ(fs_write(h, &data[at + 200], 1), 1);
    }
  }
  // Each boundary is crossed forward once, and at most a few times more by the record that
  // straddles it (its fields go back and forth across it); walks from the first block would take
  // some thirty steps per field here, and more the longer the file.
  EXPECT_LE(store::chain_steps - before, 4 * kBlocks);
  EXPECT_EQ(read_all(h), data);
  // A look at the file's head before each record: the walk on from there starts from the block
  // the file last left, a step or two, not from its first block, some thirty.
  const uint32_t after_writes = store::chain_steps;
  for (uint32_t r = 0; r < kRecords; ++r) {
    uint8_t b[4];
    for (uint32_t at : {4u, r * kRecord + 1, r * kRecord + 290}) {
      ASSERT_EQ(fs_seek(h, int32_t(at), 0), 0);
      ASSERT_EQ(fs_read(h, b, 4), 4);
      ASSERT_EQ(std::memcmp(b, data.data() + at, 4), 0) << r << " " << at;
    }
  }
  EXPECT_LE(store::chain_steps - after_writes, 2 * kRecords) << store::chain_steps - after_writes;
}

}  // namespace
}  // namespace storetest
