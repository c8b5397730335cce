// The power-loss sweep: the workload runs once, and at each chosen flash step a forked copy of
// the run loses its power there, or has that program step fail and goes on. The flash a cut
// leaves is mounted in a process forked from the test before the workload began, whose firmware
// RAM never saw the cut, and checked there: the store's invariants hold, every operation
// completed before the cut is there with its bytes, the interrupted one is there wholly or not
// at all, and the rest of the workload then runs to the expected end.
#pragma once
#include <cstdint>
#include <string>
#include <vector>
#include "workload.h"

namespace sweep {

struct Plan {
  bool cuts = false;           // a power cut in the workload's steps
  bool fails = false;          // a program step of the workload that does not take
  bool recovery_cuts = false;  // with fails: a power cut in a sample of the recovery's steps
  bool mount_cuts = false;     // with cuts: a second cut in a sample of the repairing mount's
  bool every_step = false;     // every step (every program step for fails) rather than a sample
};

struct Result {
  uint64_t steps = 0;                // flash steps of the workload
  uint64_t planned_cuts = 0, planned_fails = 0;  // the steps chosen for them
  uint64_t cut_points = 0;           // cuts in the workload's steps, mounted and checked
  uint64_t fail_points = 0;          // failing program steps, run to the end and mounted
  uint64_t recovery_cut_points = 0;  // cuts after a failing step, in the same operation
  uint64_t mount_cut_points = 0;     // cuts in the mount after a cut
  std::vector<std::string> failures;  // the first few
};

// Runs the sweep on the current board, whose mounted store prepare_store() made.
Result run_sweep(const Workload& w, const Plan& plan);

// Whether the environment asks for every step (BOXREADER_EVERY_STEP=1), as the long test does.
bool every_step_requested();

}  // namespace sweep
