// Mounting: creation on blank flash, the choice between the FAT images, interrupted saves and
// log resets, and which mounts replay or save.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <algorithm>
#include <cstring>
#include <functional>
#include "store/filecore_internal.h"
#include "store_fixture.h"
#include "term/lcd.h"

namespace storetest {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Image B's reserved bytes are erased by every save; a test marks them to see whether one ran.
constexpr uint32_t kImageBReserved = FLASH_FAT_B + 0x4812;

// Only the first halfword is read. Records are laid from LOG_START on and begin with a type word,
// so 0xFFFF there means no record has been written; stray bytes further on go unnoticed.
bool log_empty(const uint8_t* flash) { return peek16(flash, LOG_START) == 0xFFFF; }

// Whether flash holds only 0xFF bytes from address for n bytes.
bool erased(const uint8_t* flash, uint32_t address, uint32_t n) {
  return std::all_of(flash + address, flash + address + n, [](uint8_t b) { return b == 0xFF; });
}

TEST(StoreMount, BlankFlashCreatesAnEmptyStore) {
  BlankFixture f;
  fs_init();
  EXPECT_THAT(file_names(), IsEmpty());
  EXPECT_EQ(fs_freesize(), 6079 * 1024);
  const uint8_t* flash = f.bytes();
  EXPECT_EQ(std::memcmp(flash + FLASH_FAT_A, "FFAT_V20", 8), 0);
  EXPECT_EQ(std::memcmp(flash + FLASH_FAT_B, "FFAT_V20", 8), 0);
  EXPECT_EQ(std::memcmp(flash + LOG_MAGIC_ADDR, "FLOG_V20", 8), 0);
  EXPECT_TRUE(erased(flash, FLASH_LOG, LOG_MAGIC_ADDR - FLASH_LOG)) << "the log and its header";
  // The 8-byte magics were checked above, so the comparison starts after them; together these
  // checks show that both images agree over FAT_IMAGE_BYTES.
  EXPECT_EQ(std::memcmp(flash + FLASH_FAT_A + 8, flash + FLASH_FAT_B + 8, FAT_IMAGE_BYTES - 8), 0);
  EXPECT_THAT(store_problems(), IsEmpty());
}

TEST(StoreMount, CreationGivesTheScreenBack) {
  BlankFixture f;
  lcd_goto_dot_xy(0, 0);
  scr_printf("before");
  uint32_t before[800];
  std::memcpy(before, sLcdBuf, sizeof before);
  fs_init();
  EXPECT_EQ(std::memcmp(before, sLcdBuf, sizeof before), 0);
}

TEST(StoreMount, CreationWipesAnOldStore) {
  StoreFixture f;
  put_file("old.dbf", pattern(3000));
  // The fixture's store is valid at this point. The mark alone, stored straight into the flash
  // bytes, has to make the mount start over and drop old.dbf.
  std::memcpy(f.bytes() + LOG_CREATION_MARK, "INITFILE", 8);
  fs_init();
  EXPECT_THAT(file_names(), IsEmpty());
  EXPECT_EQ(fs_freesize(), 6079 * 1024);
  EXPECT_THAT(store_problems(), IsEmpty());
}

// A store with KEPT saved in both images and LOGGED created since, in the log only; then the
// flash is left as a power loss (or damage) would leave it, and mounted.
struct ImageCase {
  const char* what;
  // Runs while the RAM tables still describe both files, which write_image_a_from_ram() relies on.
  std::function<void(uint8_t* flash)> damage;
  std::vector<std::string> files;  // after the mount
};

// Makes image A newer than image B: the RAM tables already list LOGGED, which B lacks. The erase
// comes first because programming NOR flash can only clear bits. The return type is void because
// ASSERT_TRUE requires it.
void write_image_a_from_ram() {
  s_EraseSector(FLASH_FAT_A);
  ASSERT_TRUE(store::write_image(FLASH_FAT_A));
}

const ImageCase kImageCases[] = {
    {"nothing damaged: image B and the log", [](uint8_t*) {}, {"KEPT", "LOGGED"}},
    {"image A damaged while a save runs: image B and the log",
     [](uint8_t* f) {
       f[FLASH_FAT_A] = 0;
       // Together with the broken magic this looks like power lost while A was being rewritten, so
       // B and the log must supply both files.
       poke16(f, LOG_SAVE_STATE, 0x55AA);
     },
     {"KEPT", "LOGGED"}},
    {"image A damaged, no save running: image B, A rebuilt from it",
     [](uint8_t* f) { f[FLASH_FAT_A] = 0; }, {"KEPT", "LOGGED"}},
    {"both images damaged during a save: a new store",
     [](uint8_t* f) {
       // With both magics broken there is no base to replay the log onto, so LOGGED is expected to
       // vanish along with KEPT.
       f[FLASH_FAT_A] = f[FLASH_FAT_B] = 0;
       poke16(f, LOG_SAVE_STATE, 0x55AA);
     },
     {}},
    {"the creation mark: a new store",
     [](uint8_t* f) { std::memcpy(f + LOG_CREATION_MARK, "INITFILE", 8); }, {}},
    {"log magic damaged: image B without the log",
     [](uint8_t* f) { f[LOG_MAGIC_ADDR + 3] = 0; }, {"KEPT"}},
    {"log reset begun: image B without the log", [](uint8_t* f) { poke16(f, LOG_RESET_WORD, 0); },
     {"KEPT"}},
    {"image A complete, image B being copied: A copied to B",
     [](uint8_t* f) {
       write_image_a_from_ram();
       poke16(f, LOG_SAVE_STATE, 0);
       // Byte 100 lies behind the 8-byte magic, so B still looks valid at its start. The
       // save-state word, 0 here, is what tells the mount to prefer A.
       f[FLASH_FAT_B + 100] = 0;  // a half-written copy
     },
     {"KEPT", "LOGGED"}},
    {"image A complete, its copy to B lost: A copied to B",
     [](uint8_t* f) {
       write_image_a_from_ram();
       poke16(f, LOG_SAVE_STATE, 0);
       f[FLASH_FAT_B] = 0;
     },
     {"KEPT", "LOGGED"}},
    {"image B damaged, no save running: B rebuilt from A, the log replayed",
     [](uint8_t* f) { f[FLASH_FAT_B] = 0; }, {"KEPT", "LOGGED"}},
    {"save interrupted after image A's magic, image B damaged: A, the save finished",
     [](uint8_t* f) {
       write_image_a_from_ram();
       poke16(f, LOG_SAVE_STATE, 0x55AA);
       // A is complete but the state word still says 0x55AA, as if power failed between the end of
       // A and the change of state.
       f[FLASH_FAT_B + 3] = 0;
     },
     {"KEPT", "LOGGED"}},
    {"save-state at done but image A invalid: image B is kept",
     [](uint8_t* f) {
       f[FLASH_FAT_A] = 0;
       // The state claims that A is finished while its magic is broken. The mount has to check A
       // itself and fall back to B, which holds KEPT alone.
       poke16(f, LOG_SAVE_STATE, 0);
     },
     {"KEPT"}},
    {"log reset begun while image A is invalid: image B, saved to both images",
     [](uint8_t* f) {
       f[FLASH_FAT_A] = 0;
       poke16(f, LOG_SAVE_STATE, 0x55AA);
       // Without this word the flash would match the earlier case of A damaged during a save,
       // which keeps LOGGED. A reset that has begun makes the log unusable, so B's contents are
       // all that remains.
       poke16(f, LOG_RESET_WORD, 0);
     },
     {"KEPT"}},
};

TEST(StoreMount, ChoosesWhatEachFlashStateHolds) {
  for (const ImageCase& c : kImageCases) {
    SCOPED_TRACE(c.what);
    StoreFixture f;
    put_file("KEPT", pattern(2500));
    ASSERT_GE(fs_open("LOGGED", 3), 0);
    c.damage(f.bytes());
    fs_init();
    EXPECT_EQ(file_names(), c.files);
    EXPECT_THAT(store_problems(), IsEmpty());
    if (!c.files.empty()) EXPECT_EQ(read_all(fs_open("KEPT", 1)), pattern(2500));
    // Whatever the mount repaired holds at the next start too.
    for (int h = 0; h < FILE_COUNT; ++h) fs_close(h);
    // No damage is applied between the two mounts, so this one depends on what the first left in
    // flash.
    fs_init();
    EXPECT_EQ(file_names(), c.files) << "after a second mount";
  }
}

// Damage of one FAT image while the other survives: the mount loads the whole one, rebuilds the
// other from it and replays the log onto it; nothing is lost.
struct ImageDamage {
  const char* what;
  std::function<void(uint8_t* image, int kept)> apply;
};

// The offset is relative to the start of an image, so it serves A and B alike. Handle 2, for
// example, gives FAT_FILES + 2 * sizeof(FileEntry).
uint32_t entry_offset(int handle) { return FAT_FILES + uint32_t(handle) * sizeof(FileEntry); }

// Most entries flip bits with XOR, which changes a byte whatever it holds; storing a constant
// could leave it as it was.
const ImageDamage kImageDamages[] = {
    {"erased", [](uint8_t* i, int) { std::memset(i, 0xFF, FLASH_SECTOR_SIZE); }},
    {"zeroed", [](uint8_t* i, int) { std::memset(i, 0x00, FLASH_SECTOR_SIZE); }},
    {"a byte of its magic", [](uint8_t* i, int) { i[5] ^= 0x01; }},
    {"a byte of its exchange address", [](uint8_t* i, int) { i[FAT_EXCHANGE + 2] ^= 0x01; }},
    {"a byte of its free count", [](uint8_t* i, int) { i[FAT_COUNTERS] ^= 0x01; }},
    {"a byte of its garbage count", [](uint8_t* i, int) { i[FAT_COUNTERS + 2] ^= 0x01; }},
    {"a byte of its free head", [](uint8_t* i, int) { i[FAT_COUNTERS + 4] ^= 0x01; }},
    {"a chain entry of a file",
     [](uint8_t* i, int kept) { i[FAT_TABLE + 2 * k_Flist[kept].first_block] ^= 0x01; }},
    {"an entry of the free list", [](uint8_t* i, int) { i[FAT_TABLE + 2 * k_FreeBlockPtr + 1] = 0x20; }},
    {"a file's first block", [](uint8_t* i, int kept) { i[entry_offset(kept) + 18] ^= 0x40; }},
    {"a file's size", [](uint8_t* i, int kept) { i[entry_offset(kept) + 21] ^= 0x10; }},
    {"a free block left out of the free list, counted out",
     [](uint8_t* i, int) {
       // Unlinks the head block and lowers the count to match. With head 10, next block 11 and
       // count 100, the image ends up with head 11 and count 99. List and count still agree, so
       // the damage shows only if block 10 is missed.
       const uint16_t head = peek16(i, FAT_COUNTERS + 4);
       poke16(i, FAT_COUNTERS + 4, peek16(i, FAT_TABLE + 2u * head));
       poke16(i, FAT_COUNTERS, uint16_t(peek16(i, FAT_COUNTERS) - 1));
     }},
};

TEST(StoreMount, OneWholeImageKeepsEveryFile) {
  // Two images, with and without log records, and twelve kinds of damage make 48 runs, each on a
  // fresh fixture.
  for (uint32_t damaged : {FLASH_FAT_A, FLASH_FAT_B})
    for (bool logged : {false, true})
      for (const ImageDamage& d : kImageDamages) {
        SCOPED_TRACE(std::string(damaged == FLASH_FAT_A ? "image A: " : "image B: ") + d.what +
                     (logged ? ", records in the log" : ", empty log"));
        StoreFixture f;
        const int kept = put_file("KEPT", pattern(2500));
        std::vector<std::string> names = {"KEPT"};
        if (logged) {
          const int h = fs_open("LOGGED", 3);
          ASSERT_GE(h, 0);
          ASSERT_EQ(fs_write(h, pattern(700, 2).data(), 700), 700);
          fs_close(h);
          names.push_back("LOGGED");
        }
        d.apply(f.bytes() + damaged, kept);
        // Guards the test itself: if the damage went undetected, the checks after the mount would
        // say nothing about rebuilding.
        ASSERT_NE(store::image_state(damaged), store::ImageState::Whole) << "the damage is seen";
        fs_init();
        EXPECT_EQ(file_names(), names);
        EXPECT_THAT(store_problems(), IsEmpty());
        EXPECT_EQ(read_all(fs_open("KEPT", 1)), pattern(2500));
        if (logged) EXPECT_EQ(read_all(fs_open("LOGGED", 1)), pattern(700, 2));
        EXPECT_TRUE(store::image_state(FLASH_FAT_A) == store::ImageState::Whole &&
                    store::image_state(FLASH_FAT_B) == store::ImageState::Whole) << "both rebuilt";
        EXPECT_EQ(std::memcmp(f.bytes() + FLASH_FAT_A, f.bytes() + FLASH_FAT_B, FAT_IMAGE_BYTES), 0);
        for (int h = 0; h < FILE_COUNT; ++h) fs_close(h);
        fs_init();
        EXPECT_EQ(file_names(), names) << "after a second mount";
      }
}

// Log records a mount cannot read, or refuses although they were written whole, are lost, but the
// blocks their writes programmed are still counted free in image B: they must become garbage, or
// the next writes would program over them.
TEST(StoreMount, BlocksWrittenByDroppedRecordsAreNotWrittenAgain) {
  const struct {
    const char* what;
    std::function<void(uint8_t*)> damage;
  } cases[] = {
      {"the log's magic", [](uint8_t* f) { f[LOG_MAGIC_ADDR + 1] ^= 0xFF; }},
      {"the type word of the first record", [](uint8_t* f) { f[LOG_START + 1] = 0x77; }},
      {"the first record's handle past the file table", [](uint8_t* f) { poke16(f, LOG_START + 2, FILE_COUNT); }},
      {"the first record made an exchange of the sector just past the flash",
       [](uint8_t* f) {
         // The record is well formed, but FLASH_SIZE is the first address past the end, so the
         // replay has to refuse it by its value.
         const ExchangeRecord exchange{LOG_EXCHANGE, FLASH_SIZE, 0x0000};
         std::memcpy(f + LOG_START, &exchange, sizeof exchange);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    StoreFixture f;
    put_file("KEPT", pattern(2500));
    const int h = fs_open("KEPT", 1);
    // The different pattern seed and the greater length make this content distinguishable from the
    // 2500 bytes of the last save.
    ASSERT_EQ(fs_write(h, pattern(3000, 7).data(), 3000), 3000);  // fresh blocks, in the log only
    fs_close(h);
    c.damage(f.bytes());
    fs_init();
    EXPECT_EQ(read_all(fs_open("KEPT", 1)), pattern(2500)) << "the state of the last save";
    EXPECT_THAT(store_problems(), IsEmpty());
    const int n = fs_open("NEXT", 3);
    // Takes new blocks after the records were dropped. Had the mount left the programmed blocks in
    // the free list, this data would land on cells whose cleared bits cannot be set again, and the
    // read below would differ.
    ASSERT_EQ(fs_write(n, pattern(6000, 9).data(), 6000), 6000);
    fs_close(n);
    EXPECT_EQ(read_all(fs_open("NEXT", 1)), pattern(6000, 9));
    EXPECT_THAT(store_problems(), IsEmpty());
  }
}

TEST(StoreMount, AnEmptyLogIsNeitherReplayedNorSaved) {
  StoreFixture f;
  put_file("KEPT", pattern(10));
  // A zero byte survives as long as B's sector is not erased; a save would turn it back into 0xFF.
  f.bytes()[kImageBReserved] = 0;
  fs_init();
  EXPECT_EQ(f.bytes()[kImageBReserved], 0) << "a save rewrote image B";
  EXPECT_THAT(file_names(), ElementsAre("KEPT"));
  ASSERT_GE(fs_open("NEXT", 3), 0);
  EXPECT_EQ(peek16(f.bytes(), LOG_START), LOG_CREATE) << "the next record opens the log";
}

TEST(StoreMount, AShortReplayIsNotSaved) {
  StoreFixture f;
  ASSERT_GE(fs_open("LOGGED", 3), 0);
  f.bytes()[kImageBReserved] = 0;
  fs_init();
  EXPECT_EQ(f.bytes()[kImageBReserved], 0) << "a save rewrote image B";
  EXPECT_THAT(file_names(), ElementsAre("LOGGED"));
  EXPECT_EQ(fs_feof(0), -1) << "no file is open after the mount";
  ASSERT_GE(fs_open("NEXT", 3), 0);
  // The replayed create record takes 24 bytes, so the next one starts at LOG_START + 24. Starting
  // at LOG_START again would program over it.
  EXPECT_EQ(peek16(f.bytes(), LOG_START + 24), LOG_CREATE) << "new records follow the replayed one";
}

TEST(StoreMount, ALongReplayIsSaved) {
  StoreFixture f;
  // Create and remove records until the log holds more than 2457 words.
  int pairs = 0;
  // k_LogPtr is a byte address, hence the factor 2: the loop ends 4920 bytes into the log, just
  // above the 2457-word mark. Removing TEMP each time keeps the file table from filling up.
  while (k_LogPtr < LOG_START + 2 * 2460) {
    ASSERT_GE(fs_open("TEMP", 3), 0);
    ASSERT_EQ(fs_close(fs_fexist("TEMP")), 0);
    ASSERT_EQ(fs_remove("TEMP"), 0);
    ++pairs;
  }
  ASSERT_GE(fs_open("LAST", 3), 0);
  // The records must still be in the log when the mount runs; had they been saved before, there
  // would be no long replay to test.
  ASSERT_LT(k_LogPtr, LOG_SAVE_LIMIT);
  fs_init();
  EXPECT_THAT(file_names(), ElementsAre("LAST"));
  EXPECT_TRUE(log_empty(f.bytes())) << pairs << " pairs replayed, then saved";
  // The log is empty now, so LAST has to come from the saved images.
  fs_init();
  EXPECT_THAT(file_names(), ElementsAre("LAST"));
}

TEST(StoreMount, AFileCreatedInTheLogIsListedWithTheReplaysDate) {
  StoreFixture f;
  int h = fs_open("LOGGED", 3);
  ASSERT_GE(h, 0);
  // The clock is set after the file was created, so the date found below can only come from the
  // replay.
  f.board->rtc.set({2011, 12, 31, 23, 59, 30});
  fs_init();
  uint8_t record[32];
  ASSERT_EQ(File_inf_get(h, record), h);
  // Day and month are BCD, 31 being stored as 0x31, while the year is plain binary: 2011 gives 11,
  // not 0x11.
  EXPECT_EQ(record[22], 0x31);  // day
  EXPECT_EQ(record[23], 0x12);  // month
  EXPECT_EQ(record[24], 11);    // year
}

TEST(StoreMount, ALogAreaThatIsNotErasedIsSaved) {
  for (bool with_record : {false, true}) {
    SCOPED_TRACE(with_record ? "after a replay" : "empty log");
    StoreFixture f;
    if (with_record) ASSERT_GE(fs_open("LOGGED", 3), 0);
    // Offset 0x800 is 2048 bytes into the log, well past a single 24-byte record. The first free
    // halfword still reads as erased, so the mount must examine the area beyond it to find this
    // byte.
    f.bytes()[LOG_START + 0x800] = 0x12;  // would lie under the next records
    fs_init();
    EXPECT_TRUE(erased(f.bytes(), LOG_START, LOG_MAGIC_ADDR - LOG_START));
    // The save that clears the log must keep what was replayed: LOGGED is still listed although
    // its record is gone.
    EXPECT_EQ(file_names().size(), with_record ? 1u : 0u);
  }
}

}  // namespace
}  // namespace storetest
