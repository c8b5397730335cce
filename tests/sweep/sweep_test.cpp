// The power-loss sweep: a cut in the flash steps of the workload, a failing program step, a cut
// in the recovery after it, and a cut in the mount after a cut. The run prints how many points
// it tried.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <cstdio>
#include "store_fixture.h"
#include "sweep.h"
#include "workload.h"

namespace sweep {
namespace {

using ::testing::IsEmpty;

void report(const char* what, const Result& r) {
  std::printf("%s: %llu workload steps; %llu cut points, %llu failing steps, %llu cuts in their recovery, "
              "%llu cuts in a mount\n",
              what, (unsigned long long)r.steps, (unsigned long long)r.cut_points,
              (unsigned long long)r.fail_points, (unsigned long long)r.recovery_cut_points,
              (unsigned long long)r.mount_cut_points);
}

struct SweepTest : ::testing::Test {
  storetest::StoreFixture fixture;
  Workload w = prepare_store();
};

TEST_F(SweepTest, TheWorkloadRunsToItsEnd) {
  EXPECT_EQ(run_ops(w, 0, w.ops.size()), "");
  EXPECT_EQ(compare_store(w, w.states.back()), "");
}

TEST_F(SweepTest, APowerCutInAnyStepLosesNothingCompleted) {
  Plan plan;
  plan.cuts = plan.mount_cuts = true;
  plan.every_step = every_step_requested();
  const Result r = run_sweep(w, plan);
  report("power cuts", r);
  EXPECT_THAT(r.failures, IsEmpty());
  EXPECT_GT(r.cut_points, 0u);
  EXPECT_EQ(r.cut_points, r.planned_cuts);
}

TEST_F(SweepTest, AFailingProgramStepIsRecovered) {
  Plan plan;
  plan.fails = plan.recovery_cuts = true;
  plan.every_step = every_step_requested();
  const Result r = run_sweep(w, plan);
  report("failing steps", r);
  EXPECT_THAT(r.failures, IsEmpty());
  EXPECT_GT(r.fail_points, 0u);
  EXPECT_EQ(r.fail_points, r.planned_fails);
}

}  // namespace
}  // namespace sweep
