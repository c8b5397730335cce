// The power-loss engine of the tests: a run of firmware code on the current board, with the
// power lost in turn at every one of its flash steps, in every way the chip can lose it there,
// or with each of its program steps failing in turn.
//
// The run goes whole in each of a few worker processes, each over a private copy of the board's
// flash, and each worker checks its share of the steps. As a step begins, the worker checks the
// cuts there on top of the run, in its own process: the check comes up as after a power cut
// (fresh firmware RAM, a new board over the flash the cut left, the clock and the retained RAM
// going on); then the run gets back its RAM, board, clock and flash and goes on into the step.
// For a failing program step the worker forks a child that goes on with the run to its end with
// that step failing and calls the check there. When the run has ended, the check also sees the
// cut after its last step. The test's own board and flash are left as they were. A check may
// run a sweep of its own (a cut in the mount after a cut).
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace powerloss {

enum class Fault {
  BetweenSteps,  // power cut: every step before is whole, the one it falls before has not begun
  PartialWord,   // power cut in a word program: some of its bits are programmed
  PartialErase,  // power cut in an erase: half of the unit reads erased, the other half 0
  FailedWord,    // a word program that does not take; the power stays on
};
inline constexpr int kFaults = 4;
const char* fault_name(Fault fault);

struct Point {
  uint64_t step;  // the run's step the fault hits (1 = its first); a cut between steps falls
                  // before it, and one past the last step is the cut after the run
  Fault fault;
  bool cut() const { return fault != Fault::FailedWord; }
};

struct Options {
  bool cuts = true;     // the three kinds of power cut at every step
  bool fails = false;   // a failing word program at every program step
  uint64_t stride = 1;  // only every stride-th program step has its points; every erase has
};

struct Report {
  uint64_t steps = 0;                      // flash steps of the run
  std::array<uint64_t, kFaults> points{};  // points checked, by kind of fault
  double cpu_seconds = 0;                  // of every process of the sweep
  std::vector<std::string> failures;       // the first few
  uint64_t total() const;
  double points_per_cpu_second() const;
  std::string summary() const;  // the figures on one line
};

// The run returns "" or what went wrong in it; the check likewise, for one point. The check sees
// the run's state as it is when the power goes (or, after a failing step, at the end of the run)
// and leaves it as it found it: what it changes outside the firmware's RAM, the board and the
// flash would reach the rest of the run (a counter it adds to lives in shared memory, as the
// workers are processes). The run lets sim::Stop pass.
using Run = std::function<std::string()>;
using Check = std::function<std::string(const Point&)>;

Report sweep(const Run& run, const Check& check, const Options& options = {});

}  // namespace powerloss
