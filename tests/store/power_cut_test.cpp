// Power cuts in the flash steps of a creation and of a save: the next mount finds a store that
// can be trusted, holding the same files, or a new store where creation repeats.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <vector>
#include "firmware_ram.h"
#include "power_loss.h"
#include "store_fixture.h"

namespace storetest {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// What the mount after one cut found.
struct AfterCut {
  uint64_t step;   // the step (1 = the operation's first) the power went in; 0: no cut
  bool recreated;  // the mount set out to create a new store (it is stopped there)
};
using Verify = std::function<std::string(const AfterCut&)>;

// Stops a mount that has begun to create a new store: nothing else erases two data sectors.
class CreationStop : public sim::Device {
 public:
  struct Creating {};
  CreationStop() : flash_(sim::board().flash), first_(erases(0)), second_(erases(1)) {}
  uint64_t next_event() const override { return erases(0) > first_ && erases(1) > second_ ? 0 : sim::kNever; }
  void on_time(uint64_t) override { throw Creating{}; }

 private:
  uint64_t erases(int sector) const { return flash_.erases(FLASH_DATA + uint32_t(sector) * FLASH_SECTOR_SIZE); }
  sim::NorFlash& flash_;
  uint64_t first_, second_;
};

// Sampled runs check every so many steps; BOXREADER_EVERY_STEP=1 (the long test) asks for all.
constexpr uint64_t kSampleStride = 97;
bool every_step_requested() {
  const char* e = std::getenv("BOXREADER_EVERY_STEP");
  return e && std::strcmp(e, "1") == 0;
}

struct SweepResult {
  uint64_t steps = 0, cuts = 0, recreated = 0;
  std::vector<std::string> failures;
};

// Cuts the power in the steps of op, mounts after each cut (stopping a mount that creates a
// new store) and verifies; also after op has run whole.
SweepResult sweep_power_cuts(const std::function<void()>& op, const Verify& verify, bool every_step) {
  // The count of mounts that created anew, kept where every check's process adds to it.
  void* memory = mmap(nullptr, sizeof(std::atomic<uint64_t>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  EXPECT_NE(memory, MAP_FAILED);
  auto* recreated = new (memory) std::atomic<uint64_t>(0);
  bool whole = false;
  powerloss::Options options;
  options.stride = every_step ? 1 : kSampleStride;
  const powerloss::Report r = powerloss::sweep(
      [&] {
        op();
        whole = true;
        return std::string();
      },
      [&](const powerloss::Point& p) {
        AfterCut after{whole ? 0 : p.step, false};
        CreationStop creation;
        sim::board().add_device(creation);
        try {
          fs_init();
        } catch (const CreationStop::Creating&) {
          after.recreated = true;
          recreated->fetch_add(1);
        }
        return verify(after);
      },
      options);
  SweepResult result{r.steps, r.total(), recreated->load(), r.failures};
  munmap(memory, sizeof(std::atomic<uint64_t>));
  return result;
}

std::string first_problem() {
  std::vector<std::string> p = store_problems();
  return p.empty() ? "" : p.front();
}

std::string joined(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& n : names) text += n + " ";
  return text;
}

void report(const SweepResult& r) {
  std::printf("%llu steps, %llu cuts mounted, %llu of them creating anew\n",
              static_cast<unsigned long long>(r.steps), static_cast<unsigned long long>(r.cuts),
              static_cast<unsigned long long>(r.recreated));
}

TEST(StorePowerCut, DuringCreationTheStoreIsCreatedAgainOrFound) {
  BlankFixture f;
  SweepResult r = sweep_power_cuts(
      [] { fs_init(); },
      [](const AfterCut& after) -> std::string {
        if (after.recreated) return after.step == 0 ? "a complete store was created again" : "";
        if (k_FreeBlockNum != 6080 || k_UsedBlockNum != 0 || k_ExchangeAddr != FLASH_DATA ||
            !file_names().empty())
          return "the mount found a store that is not new";
        return first_problem();
      },
      every_step_requested());
  report(r);
  EXPECT_THAT(r.failures, IsEmpty());
  EXPECT_GT(r.steps, 18000u);
  EXPECT_GT(r.recreated, 0u);
  EXPECT_LT(r.recreated, r.cuts) << "cuts in the closing log reset find the new store";
}

// The flash a power cut in step n of op leaves; the board's flash is put back as it was, and
// the firmware RAM as a fresh boot finds it.
std::vector<uint8_t> flash_after_cut(const std::function<void()>& op, uint64_t n) {
  uint8_t* flash = sim::board().flash.image().data();
  const std::vector<uint8_t> before(flash, flash + sim::FlashImage::kSize);
  sim::board().flash.cut_power_after(n);
  try {
    op();
  } catch (const sim::Stop&) {
  }
  std::vector<uint8_t> image(flash, flash + sim::FlashImage::kSize);
  std::memcpy(flash, before.data(), before.size());
  test::reset_firmware_ram();
  return image;
}

TEST(StorePowerCut, ACreationAfterACutMakesTheSameNewStore) {
  BlankFixture reference;
  fs_init();
  std::vector<uint8_t> store(reference.bytes() + FLASH_FAT_A, reference.bytes() + sim::FlashImage::kSize);
  for (uint64_t n : {1u, 3u, 5u, 60u, 101u, 5000u, 9400u, 15000u, 18450u}) {
    SCOPED_TRACE(n);
    BlankFixture f;
    std::vector<uint8_t> cut = flash_after_cut([] { fs_init(); }, n);
    std::memcpy(f.bytes(), cut.data(), cut.size());
    fs_init();
    EXPECT_EQ(std::memcmp(f.bytes() + FLASH_FAT_A, store.data(), store.size()), 0);
    EXPECT_EQ(first_problem(), "");
  }
}

// A store with files saved in both images, and changes since in the log.
struct StoreWithLog {
  StoreFixture fixture;
  std::vector<std::string> names;
  uint16_t free_count, garbage_count;
  StoreWithLog() {
    put_file("KEPT", pattern(3000, 1));
    put_file("GONE", pattern(1500, 2));
    put_file("SHORT", pattern(10, 3));
    fs_open("NEW", 3);
    fs_remove("GONE");
    names = file_names();
    free_count = k_FreeBlockNum;
    garbage_count = k_UsedBlockNum;
  }
  std::string same_files(std::vector<std::string> expected) const {
    if (file_names() != expected) return "files " + joined(file_names()) + "instead of " + joined(expected);
    if (read_all(fs_open("KEPT", 1)) != pattern(3000, 1) || read_all(fs_open("SHORT", 1)) != pattern(10, 3))
      return "the contents changed";
    if (k_FreeBlockNum != free_count || k_UsedBlockNum != garbage_count) return "the counts changed";
    return first_problem();
  }
};

TEST(StorePowerCut, DuringASaveTheNextMountKeepsEveryFile) {
  StoreWithLog s;
  ASSERT_THAT(s.names, ElementsAre("KEPT", "SHORT", "NEW"));
  SweepResult r = sweep_power_cuts(
      [] { s_SaveFAT(); },
      [&](const AfterCut& after) { return after.recreated ? "the store was created anew" : s.same_files(s.names); },
      every_step_requested());
  report(r);
  EXPECT_THAT(r.failures, IsEmpty());
  EXPECT_GT(r.steps, 18000u);
}

TEST(StorePowerCut, ARenameIsWholeOrNotAtAll) {
  StoreWithLog s;
  int h = fs_fexist("SHORT");
  std::vector<std::string> renamed = {"KEPT", "RENAMED", "NEW"};
  SweepResult r = sweep_power_cuts(
      [&] { fs_rename(h, "renamed", kApp); },
      [&](const AfterCut& after) -> std::string {
        if (after.recreated) return "the store was created anew";
        if (file_names() == renamed) {
          if (after.step == 0) return "";
          if (read_all(fs_open("RENAMED", 1)) != pattern(10, 3)) return "the renamed file changed";
          return k_FreeBlockNum == s.free_count ? first_problem() : "the counts changed";
        }
        return after.step == 0 ? "the complete rename is lost" : s.same_files(s.names);
      },
      every_step_requested());
  report(r);
  EXPECT_THAT(r.failures, IsEmpty());
}

TEST(StorePowerCut, ACreateOrARemoveIsWholeOrNotAtAll) {
  StoreWithLog s;
  std::vector<std::string> created = {"KEPT", "CREATED", "SHORT", "NEW"};  // in the free entry 1
  std::vector<std::string> removed = {"KEPT", "NEW"};
  uint16_t short_blocks_garbage = uint16_t(s.garbage_count + 1);
  SweepResult create = sweep_power_cuts(
      [] { fs_open("CREATED", 3); },
      [&](const AfterCut& after) -> std::string {
        if (file_names() == created) return first_problem();
        return after.step == 0 ? "the complete create is lost" : s.same_files(s.names);
      },
      true);
  report(create);
  EXPECT_THAT(create.failures, IsEmpty());
  EXPECT_EQ(create.steps, 12u) << "one record of 12 words";
  SweepResult remove = sweep_power_cuts(
      [] { fs_remove("SHORT"); },
      [&](const AfterCut& after) -> std::string {
        if (file_names() == removed)
          return k_UsedBlockNum == short_blocks_garbage ? first_problem() : "the blocks are not garbage";
        return after.step == 0 ? "the complete remove is lost" : s.same_files(s.names);
      },
      true);
  report(remove);
  EXPECT_THAT(remove.failures, IsEmpty());
  EXPECT_EQ(remove.steps, 3u);
}

// A mount that repairs the store writes flash too; a cut in it is repaired by the next mount.
TEST(StorePowerCut, AMountThatRepairsCanItselfBeCut) {
  struct Case {
    const char* what;
    std::function<void(uint8_t*)> damage;
  } cases[] = {
      {"copying image A to image B",
       [](uint8_t* f) {
         poke16(f, LOG_SAVE_STATE, 0);
         f[FLASH_FAT_B] = 0;
       }},
      {"saving after a log that ends in an unknown record",
       [](uint8_t* f) { poke16(f, k_LogPtr, 0x1234); }},
      {"resetting an interrupted log reset", [](uint8_t* f) { poke16(f, LOG_RESET_WORD, 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StoreWithLog s;
    s_SaveFAT();  // the log's changes now lie in both images too
    c.damage(s.fixture.bytes());
    SweepResult r = sweep_power_cuts(
        [] { fs_init(); },
        [&](const AfterCut& after) { return after.recreated ? "the store was created anew" : s.same_files(s.names); },
        every_step_requested());
    report(r);
    EXPECT_THAT(r.failures, IsEmpty());
    EXPECT_GT(r.steps, 0u);
  }
}

}  // namespace
}  // namespace storetest
