// Positioning walks the allocation chain on from a block it knows instead of from the first
// block: every way of arriving at a position leaves the same place, a walk over records costs
// a step per block crossed, and a change of the chain leaves no stale block to walk from.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <cstring>
#include <functional>
#include <vector>
#include "store_fixture.h"

namespace storetest {
namespace {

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
  bool operator==(const Place&) const = default;
};
Place place_of(int h, uint32_t p) {
  const uint32_t index = p == 0 ? 0 : (p - 1) / BLOCK_SIZE;
  return {p, chain_block(h, index), index ? chain_block(h, index - 1) : BLOCK_NONE,
          uint16_t(p - index * BLOCK_SIZE)};
}
Place place_now(int h) {
  const OpenFile& f = k_Fstatus[h];
  return {f.position, f.current_block, f.previous_block, f.offset};
}
std::ostream& operator<<(std::ostream& os, const Place& p) {
  return os << "position " << p.position << " block " << p.current << " after " << p.previous << " offset "
            << p.offset;
}

uint8_t byte_at_position(int h) {
  uint8_t b = 0;
  EXPECT_EQ(fs_read(h, &b, 1), 1);
  return b;
}

TEST(StoreSeekWalk, EveryWayToAPositionLeavesThePlaceAWalkFromTheFirstBlockGives) {
  StoreFixture f;
  const std::vector<uint8_t> data = pattern(5000, 5);
  const int h = put_file("data.bin", data);
  ASSERT_EQ(fs_open("data.bin", 1), h);
  const uint32_t positions[] = {0, 1, 1023, 1024, 1025, 2047, 2048, 2049, 3072, 4096, 4999, 5000};
  // Ways of arriving at `from` that leave different blocks known: a seek, reads from the start
  // across the blocks, and a seek past it followed by a step back.
  const std::vector<std::pair<const char*, std::function<void(uint32_t)>>> arrivals = {
      {"seek", [&](uint32_t from) { ASSERT_EQ(fs_seek(h, int32_t(from), 0), 0); }},
      {"reads",
       [&](uint32_t from) {
         ASSERT_EQ(fs_seek(h, 0, 0), 0);
         std::vector<uint8_t> buf(700);
         for (uint32_t left = from; left > 0;) {
           const int32_t n = fs_read(h, buf.data(), int32_t(std::min<uint32_t>(left, 700)));
           ASSERT_GT(n, 0);
           left -= uint32_t(n);
         }
       }},
      {"step back", [&](uint32_t from) {
         ASSERT_EQ(fs_seek(h, int32_t(std::min<uint32_t>(from + 1500, 5000)), 0), 0);
         ASSERT_EQ(fs_seek(h, int32_t(from) - int32_t(std::min<uint32_t>(from + 1500, 5000)), 1), 0);
       }}};
  for (const auto& [how, arrive] : arrivals)
    for (uint32_t from : positions)
      for (uint32_t to : positions)
        for (uint8_t origin : {0, 1, 2}) {
          SCOPED_TRACE(testing::Message() << how << " to " << from << ", then to " << to << " from origin "
                                          << int(origin));
          arrive(from);
          const Place before = place_now(h);
          const int32_t offset = origin == 0 ? int32_t(to) : origin == 1 ? int32_t(to - from) : int32_t(to) - 5000;
          ASSERT_EQ(fs_seek(h, offset, origin), 0);
          // A relative move inside the block only moves the offset; every other seek is exact.
          const int64_t in_block = int64_t(before.offset) + offset;
          const Place expected = origin == 1 && in_block >= 0 && in_block <= BLOCK_SIZE
                                     ? Place{to, before.current, before.previous, uint16_t(in_block)}
                                     : place_of(h, to);
          ASSERT_EQ(place_now(h), expected);
          if (to < data.size()) ASSERT_EQ(byte_at_position(h), data[to]);
        }
}

TEST(StoreSeekWalk, AWalkOverRecordsTakesAFewStepsPerBlock) {
  StoreFixture f;
  constexpr uint32_t kRecord = 302, kRecords = 200, kBlocks = (kRecord * kRecords + BLOCK_SIZE - 1) / BLOCK_SIZE;
  std::vector<uint8_t> data = pattern(kRecord * kRecords, 9);
  const int h = put_file("table.dbf", data);
  ASSERT_EQ(fs_open("table.dbf", 1), h);
  const uint32_t before = k_ChainSteps;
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
  EXPECT_LE(k_ChainSteps - before, 4 * kBlocks);
  EXPECT_EQ(read_all(h), data);
}

struct Change {
  const char* what;
  uint32_t mark_at, ahead_at;  // positions visited in turn: the first block is left for the second
  std::function<void(int h, std::vector<uint8_t>& data)> change;
  uint32_t back_to;  // a position in the block left
};

TEST(StoreSeekWalk, AChangedChainLeavesNoStaleBlockToWalkFrom) {
  const Change changes[] = {
      {"a write replaces the block left", 1500, 2500,
       [](int h, std::vector<uint8_t>& data) {
         ASSERT_EQ(fs_seek(h, 1100, 0), 0);
         const std::vector<uint8_t> written(2000, 0xA5);
         ASSERT_EQ(fs_write(h, written.data(), 2000), 2000);
         std::copy(written.begin(), written.end(), data.begin() + 1100);
       },
       1500},
      {"a truncation replaces the block left", 2500, 3500,
       [](int h, std::vector<uint8_t>& data) {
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
    ASSERT_EQ(fs_seek(h, int32_t(c.back_to), 0), 0);
    EXPECT_EQ(place_now(h), place_of(h, c.back_to));
    EXPECT_EQ(byte_at_position(h), data[c.back_to]);
    EXPECT_EQ(read_all(h), data);
    EXPECT_THAT(store_problems(), testing::IsEmpty());
  }
}

}  // namespace
}  // namespace storetest
