// The log replay: records written by hand into the log of a saved store, and what the mount
// makes of them; the check of the free list's head.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <cstring>
#include <vector>
#include "store_fixture.h"

namespace storetest {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

struct ReplayCase {
  const char* what;
  std::vector<std::vector<uint8_t>> log;
  std::vector<std::string> files;  // after the mount
  bool saved;
};

TEST(StoreReplay, AppliesRecordsUpToTheFirstThatCannotBeTrusted) {
  const std::vector<uint8_t> unknown = {0x34, 0x12, 0, 0, 0, 0, 0, 0};
  const std::vector<uint8_t> half_type = {0x11, 0xFF & 0x7F};  // a type word cut while programmed
  const std::vector<uint8_t> truncate_free = {0x88, 0xFF, 2, 0, 0, 0, 0, 0, 0, 0};  // entry 2 to 0 bytes
  // 5 bytes at 0 of entry 2, into no block yet
  const std::vector<uint8_t> write_free = {0x22, 0xFF, 2, 0, 0, 0, 0, 0, 5, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0};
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
      {"a truncation of a free entry ends it",
       {create_record(1, "A"), truncate_free, create_record(3, "C")}, {"A"}, true},
      {"a write to a removed file's entry ends it",
       {create_record(1, "A"), create_record(2, "B"), remove_record(2), write_free, create_record(3, "C")}, {"A"}, true},
      {"a name of sixteen bytes", {create_record(4, "ABCDEFGHIJKLMNOPQ")}, {"ABCDEFGHIJKLMNOP"}, false},
  };
  for (const ReplayCase& c : cases) {
    SCOPED_TRACE(c.what);
    StoreFixture f;
    write_log(f.bytes(), c.log);
    fs_init();
    EXPECT_EQ(file_names(), c.files);
    EXPECT_EQ(peek16(f.bytes(), LOG_START) == 0xFFFF, c.saved) << "saved";
    EXPECT_THAT(store_problems(), IsEmpty());
    fs_init();
    EXPECT_EQ(file_names(), c.files) << "after a second mount";
  }
}

TEST(StoreReplay, ARemoveGivesTheFileSpaceBack) {
  StoreFixture f;
  int h = put_file("data.bin", pattern(3000));
  const int32_t free = fs_freesize();
  write_log(f.bytes(), {remove_record(uint16_t(h))});
  fs_init();
  EXPECT_THAT(file_names(), IsEmpty());
  EXPECT_EQ(fs_freesize(), free + 3 * 1024);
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

}  // namespace
}  // namespace storetest
