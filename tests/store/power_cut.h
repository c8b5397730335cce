// Power cuts in the flash steps of an operation. Each cut runs in a forked child; the flash it
// leaves is mounted in a process forked before the operation began, whose firmware RAM never
// saw the cut, and is checked there.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace storetest {

// What the mount after one cut found.
struct AfterCut {
  uint64_t step;   // the step (1 = the operation's first) the power went in; 0: no cut
  bool recreated;  // the mount set out to create a new store (it is stopped there)
};
// Runs in the mounting process after the mount: "" or what is wrong.
using Verify = std::function<std::string(const AfterCut&)>;

struct SweepResult {
  uint64_t steps = 0;  // flash steps of the operation
  uint64_t cuts = 0;   // cuts made and mounted
  uint64_t recreated = 0;
  std::vector<std::string> failures;  // the first few
};

// Cuts the power in every flash step of op on the current board, or in a sample: the steps
// near every erase (where the marks and magics lie), the first and last steps, and a spread of
// the long runs of word programs between them. After the last cut, the operation also runs
// whole and is mounted. The board and its flash are left as they were.
SweepResult sweep_power_cuts(const std::function<void()>& op, const Verify& verify, bool every_step);

// Whether the environment asks for every step (BOXREADER_EVERY_STEP=1), as the long test does.
bool every_step_requested();

}  // namespace storetest
