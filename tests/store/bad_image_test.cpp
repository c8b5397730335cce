// A flash image is outside input: a damaged allocation table or file list mounts without a
// crash, a hang or a read outside the flash, every file call stays in bounds, and the invariant
// check names what is wrong.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <cstring>
#include <functional>
#include <vector>
#include "store_fixture.h"

namespace storetest {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Every file call a program could make on every file of the store.
void exercise_every_file() {
  // Larger than any file the tests write, so a read is bounded by what the store knows of the file
  // and not by the buffer.
  std::vector<uint8_t> buf(70000);
  FileInfoRecord records[FILE_COUNT];
  GetFileInfo(records);
  for (int h = 0; h < FILE_COUNT; ++h) {
    const FileEntry& e = k_Flist[h];
    if (e.name[0] == 0) continue;
    char name[FILE_NAME_SIZE + 1] = {};
    // A damaged entry may have no terminator, so the name is copied into a zeroed buffer one byte
    // longer.
    std::memcpy(name, e.name, FILE_NAME_SIZE);
    int handle = s_open(name, 1, {e.owner, e.kind});
    if (handle < 0) continue;
    // Has to end even when the chain loops, so the store must stop by itself; a hang here is a
    // failure.
    while (fs_read(handle, buf.data(), int32_t(buf.size())) > 0) {
    }
    // Positions at the start, on both sides of byte 1024, and beyond the end of the files written
    // here.
    for (int32_t at : {0, 1, 1023, 1024, 1025, 5000}) {
      fs_seek(handle, at, 0);
      fs_read(handle, buf.data(), 3000);
      fs_seek(handle, -1, 1);
      fs_read(handle, buf.data(), 1);
    }
    fs_seek(handle, 0, 2);
    fs_feof(handle);
    uint8_t record[32];
    File_inf_get(handle, record);
    fs_close(handle);
  }
  // Creating and removing come last because they change the store. The removal goes over every
  // handle, including unused ones and those that didn't open.
  fs_open("new file", 3);
  for (int h = 0; h < FILE_COUNT; ++h) s_removeId(h);
}

// One way to spoil a sound store, with a piece of text that the invariant check must then report.
struct Damage {
  const char* what;
  std::function<void(int a, int b)> apply;  // on the RAM state of files a and b, then saved
  const char* reported;
};

// Follows n links from the first block, so 0 gives the first and 2 the last of a chain of three.
// It checks nothing and is meant for a chain that is still whole.
uint16_t block_of(int handle, int n) {
  uint16_t b = k_Flist[handle].first_block;
  while (n-- > 0) b = k_FAT[b];
  return b;
}

// A has 3000 bytes in three blocks and B has 1500, so entries may name blocks 0 to 2 of A. Each
// entry works out its block numbers before it overwrites anything. Names clash regardless of case:
// "a" written over B is reported against A.
const Damage kDamages[] = {
    {"a chain that loops", [](int a, int) { k_FAT[block_of(a, 2)] = block_of(a, 0); },
     "the chain comes back to block"},
    {"a chain that loops onto itself", [](int a, int) { k_FAT[block_of(a, 0)] = block_of(a, 0); },
     "the chain comes back to block"},
    {"a next block of 6144", [](int a, int) { k_FAT[block_of(a, 1)] = 6144; },
     "block number 6144 is out of range"},
    {"a first block of 7000", [](int a, int) { k_Flist[a].first_block = 7000; },
     "block number 7000 is out of range"},
    {"a size longer than the chain", [](int a, int) { k_Flist[a].size = 10 * 1024; },
     "is longer than its chain of 3 blocks"},
    {"a size of 4 GB", [](int a, int) { k_Flist[a].size = 0xFFFFFFFF; }, "is longer than its chain"},
    {"two files sharing a block", [](int a, int b) { k_FAT[block_of(b, 0)] = block_of(a, 1); },
     "also belongs to file A"},
    {"a file chain running into the free list",
     [](int a, int) { k_FAT[block_of(a, 2)] = k_FreeBlockPtr; }, "also belongs to the free list"},
    {"a free list that loops", [](int, int) { k_FAT[k_FAT[k_FreeBlockPtr]] = k_FreeBlockPtr; },
     "free list: the chain comes back"},
    {"a free head out of range", [](int, int) { k_FreeBlockPtr = 9999; },
     "free list: block number 9999 is out of range"},
    {"a free count too high", [](int, int) { k_FreeBlockNum += 5; }, "but the count says"},
    {"a garbage count too low", [](int a, int) { k_FAT[block_of(a, 2)] = BLOCK_GARBAGE; },
     "garbage: 1 blocks, but the count says 0"},
    {"a lost block", [](int a, int) { k_FAT[block_of(a, 1)] = BLOCK_NONE; }, "neither free, garbage nor"},
    {"an exchange address inside a sector", [](int, int) { k_ExchangeAddr = 0x200400; },
     "exchange sector address 0x200400"},
    {"an exchange address beyond the flash", [](int, int) { k_ExchangeAddr = 0xFFFFFFFF; },
     "is not a data sector"},
    {"a file in the exchange sector", [](int a, int) { k_Flist[a].first_block = 3; },
     "lies in the exchange sector"},
    {"names that clash", [](int, int b) { std::memcpy(k_Flist[b].name, "a", 2); },
     "have the same name and owner"},
    {"a name without a terminator",
     [](int, int b) {
       // Fills the name to its last byte. The impossible size is there to get the file reported,
       // so that the check has to print a name without a terminator.
       std::memset(k_Flist[b].name, 'N', 16);
       k_Flist[b].size = 99999;
     },
     "file NNNNNNNNNNNNNNNN: size 99999"},
    {"an erased file list", [](int, int) { std::memset(k_Flist, 0xFF, sizeof k_Flist); },
     "is longer than its chain of 0 blocks"},
    {"an erased allocation table", [](int, int) { std::memset(k_FAT, 0xFF, sizeof k_FAT); },
     "free list: 1 blocks"},
};

// The damage is made in RAM, saved to flash and mounted again, so it reaches the store the way an
// image from outside would.
TEST(StoreBadImage, MountsStaysInBoundsAndIsReported) {
  for (const Damage& d : kDamages) {
    SCOPED_TRACE(d.what);
    // A new store for each entry, so that no damage carries over into the next.
    StoreFixture f;
    int a = put_file("A", pattern(3000));
    int b = put_file("B", pattern(1500));
    d.apply(a, b);
    s_SaveFAT();
    fs_init();
    std::vector<std::string> problems = store_problems();
    std::string all;
    for (const std::string& p : problems) all += p + "\n";
    // One damage can break several rules, so the text need only occur somewhere in the joined
    // report.
    EXPECT_THAT(all, HasSubstr(d.reported));
    exercise_every_file();
  }
}

TEST(StoreBadImage, BytesAfterTheEndOfAFileAreReported) {
  StoreFixture f;
  int a = put_file("A", pattern(1500));
  // The link of the first block leads to the second. With blocks of 1024 bytes the file ends at
  // 476 there, so offset 600 lies behind it.
  f.bytes()[FLASH_DATA + k_FAT[k_Flist[a].first_block] * BLOCK_SIZE + 600] = 0;
  EXPECT_THAT(store_problems(), ::testing::ElementsAre(HasSubstr("file A: bytes after its end in block")));
}

TEST(StoreBadImage, AFreeBlockThatIsNotErasedIsReported) {
  StoreFixture f;
  f.bytes()[FLASH_DATA + 100 * BLOCK_SIZE + 5] = 0x12;
  // The whole list is compared, so the check may report this block once and nothing else.
  EXPECT_THAT(store_problems(), ::testing::ElementsAre("free list: block 100 is not erased"));
}

TEST(StoreBadImage, ARandomlyDamagedImageStaysInBounds) {
  // Bytes of both FAT images and of the log overwritten at random places, many times over.
  uint32_t x = 12345;
  // A fixed seed makes every run the same, and unsigned overflow simply wraps. x carries on from
  // round to round, so each round does different damage.
  auto next = [&] { return x = x * 1103515245u + 12345u; };
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    StoreFixture f;
    put_file("A", pattern(3000));
    put_file("B", pattern(1500));
    ASSERT_GE(fs_open("C", 3), 0);
    for (int i = 0; i < 200; ++i) {
      uint32_t r = next();
      // Areas 0 and 1 are the two FAT images, 2 is the log, where only the first 0x200 bytes are
      // hit. The shift drops the low bits, which repeat quickly in such a generator.
      uint32_t area = r % 3, at = (next() >> 8) % (area == 2 ? 0x200 : FAT_IMAGE_BYTES);
      uint32_t base = area == 0 ? FLASH_FAT_A : area == 1 ? FLASH_FAT_B : LOG_START;
      f.bytes()[base + (area == 2 ? at : FAT_EXCHANGE + at % (FAT_IMAGE_BYTES - 8))] = uint8_t(next() >> 16);
    }
    fs_init();
    // What it reports depends on the damage and is ignored; that the call returns is the test.
    store_problems();
    exercise_every_file();
  }
}

}  // namespace
}  // namespace storetest
