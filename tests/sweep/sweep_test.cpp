// The power-loss sweep of the store: the workload with the power cut at its flash steps in every
// way, and with its program steps failing. After a cut the store mounts, holds
// the files from before or from after the operation under way, and the workload goes on from
// there to the expected end. The run prints its figures.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include "hw/hw.h"
#include "power_loss.h"
#include "store/flash.h"
#include "store/filecore.h"
#include "store_fixture.h"
#include "workload.h"

namespace sweep {
namespace {

using ::testing::IsEmpty;

// The default run checks every step; the sanitizers' build, some five times slower, every so
// many program steps (and every erase), and BOXREADER_EVERY_STEP=1 (the long test) asks it for
// every step too. Of the steps checked, one in so many also has a spread of cuts in its mount,
// and one in so many goes on with the rest of the workload; every point mounts and checks. A
// failing step runs the rest of the workload, hence its wider spacing.
#if defined(__SANITIZE_ADDRESS__)
constexpr uint64_t kCutStride = 127, kMountCutEvery = 499, kGoOnEvery = 97, kFailStride = 1009;
#else
constexpr uint64_t kCutStride = 1, kMountCutEvery = 1499, kGoOnEvery = 997, kFailStride = 307;
#endif
constexpr uint64_t kMountCutStride = 997;

struct SweepTest : ::testing::Test {
  storetest::StoreFixture fixture;
  Workload w = prepare_store();
  size_t op = 0;  // the operation under way, as a check sees it

  powerloss::Run workload() {
    return [this] {
      for (op = 0; op < w.ops.size(); ++op) {
        std::string problem = run_op(w.ops[op]);
        if (!problem.empty()) return "operation " + std::to_string(op) + ", " + problem;
      }
      return std::string();
    };
  }

  // The store after a mount holds the files from before operation op or from after it; with
  // go_on, the rest of the workload then runs to the expected end.
  std::string mounted_as_expected(bool go_on) {
    fs_init();
    if (const std::string broken = store_broken(w); !broken.empty()) return "after the mount, " + broken;
    size_t from = op;
    const Files files = store_files();
    const std::string before = files_differ(files, w.states[op]);
    if (!before.empty()) {
      if (op == w.ops.size() || !files_differ(files, w.states[op + 1]).empty())
        return "after the mount, neither before nor after " + w.ops[op].text() + ": " + before;
      from = op + 1;
    }
    if (!go_on) return "";
    std::string problem = run_ops(w, from, w.ops.size());
    if (!problem.empty()) return "going on from operation " + std::to_string(from) + ": " + problem;
    problem = compare_store(w, w.states.back());
    if (!problem.empty()) return "at the end of the workload: " + problem;
    fs_init();
    problem = compare_store(w, w.states.back());
    return problem.empty() ? "" : "mounted again at the end: " + problem;
  }

  // Cuts in a spread of the steps of the mount after this cut; each mounted again on fresh RAM.
  std::string mount_cut_again() {
    powerloss::Options spread;
    spread.stride = kMountCutStride;
    const powerloss::Report r = powerloss::sweep(
        [] {
          fs_init();
          return std::string();
        },
        [this](const powerloss::Point&) { return mounted_as_expected(false); }, spread);
    return r.failures.empty() ? "" : "cut again in the mount: " + r.failures.front();
  }
};

uint64_t stride(uint64_t sampled) {
  const char* e = std::getenv("BOXREADER_EVERY_STEP");
  return e && std::strcmp(e, "1") == 0 ? 1 : sampled;
}

void report(const powerloss::Report& r) { std::printf("%s\n", r.summary().c_str()); }

TEST_F(SweepTest, TheWorkloadRunsToItsEnd) {
  EXPECT_EQ(workload()(), "");
  EXPECT_EQ(compare_store(w, w.states.back()), "");
}

TEST_F(SweepTest, AWordOfTheLargeFileChangedByTheChipIsSeen) {
  const uint32_t inside = FLASH_DATA + 50 * FLASH_SECTOR_SIZE + 0x602;  // well inside the large file
  ASSERT_NE(*reinterpret_cast<const uint16_t*>(hw::flash_ptr(inside)), 0);
  ASSERT_EQ(compare_store(w, w.states[0]), "");
  word_program(0, inside);
  EXPECT_EQ(compare_store(w, w.states[0]), "the large file changed");
}

TEST_F(SweepTest, APowerCutAtAnyStepLosesNothingCompleted) {
  powerloss::Options options;
  options.stride = stride(kCutStride);
  const powerloss::Report r = powerloss::sweep(workload(), [&](const powerloss::Point& p) {
    const uint64_t checked = (p.step - 1) / options.stride;  // the steps checked before this one
    if (checked % kMountCutEvery == kMountCutEvery / 2) {
      std::string problem = mount_cut_again();
      if (!problem.empty()) return problem;
    }
    return mounted_as_expected(checked % kGoOnEvery == 0);
  }, options);
  report(r);
  EXPECT_THAT(r.failures, IsEmpty());
  EXPECT_GT(r.steps, 60000u);
  EXPECT_EQ(r.points[0], r.points[1] + r.points[2] + 1) << "before each step checked and after the last";
  EXPECT_GE(r.points[1] + r.points[2], (r.steps + options.stride - 1) / options.stride) << "each step sampled";
  EXPECT_GT(r.points[2], 0u) << "every erase";
}

TEST_F(SweepTest, AFailingProgramStepIsRecovered) {
  powerloss::Options fails;
  fails.cuts = false;
  fails.fails = true;
  fails.stride = stride(kFailStride);
  const powerloss::Report r = powerloss::sweep(workload(), [this](const powerloss::Point&) {
    const std::string problem = compare_store(w, w.states.back());
    if (!problem.empty()) return "at the end: " + problem;
    fs_init();
    return compare_store(w, w.states.back());
  }, fails);
  report(r);
  EXPECT_THAT(r.failures, IsEmpty());
  EXPECT_GT(r.points[3], 60000u / fails.stride);
}

}  // namespace
}  // namespace sweep
