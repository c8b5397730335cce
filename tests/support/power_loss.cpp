#include "power_loss.h"
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <set>
#include <stdexcept>
#include "sim/board/board.h"
#include "sim/run/exit_forked.h"
#include "firmware_ram.h"
#include "hw/host/reset.h"

namespace powerloss {

namespace {

constexpr int kKeptFailures = 10;

// Shared by every process of a sweep.
struct Shared {
  std::atomic<uint64_t> points[kFaults];
  std::atomic<uint64_t> failures;
  uint64_t steps;
  char failure[kKeptFailures][600];
};
Shared* shared = nullptr;

void record_failure(const std::string& text) {
  const uint64_t i = shared->failures.fetch_add(1);
  if (i < kKeptFailures) std::snprintf(shared->failure[i], sizeof shared->failure[i], "%s", text.c_str());
}

std::string ending(int status) {
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return "";
  char text[80];
  std::snprintf(text, sizeof text, "a sweep process ended with status 0x%X", unsigned(status));
  return text;
}

// The worker's writes to the flash reach no other process (its children get theirs by copy on
// write), and the test's flash stays as it was. A sweep within a worker's check finds the flash
// private already.
const uint8_t* private_flash = nullptr;
void make_flash_private() {
  uint8_t* flash = sim::board().flash.image().data();
  if (flash == private_flash) return;
  private_flash = flash;
  const size_t size = sim::FlashImage::kSize;
  std::vector<uint8_t> copy(flash, flash + size);
  if (mmap(flash, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) == MAP_FAILED)
    throw std::runtime_error("cannot map a private flash");
  std::memcpy(flash, copy.data(), size);
}

double cpu_seconds_of_children() {
  rusage u{};
  getrusage(RUSAGE_CHILDREN, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// A sweep's process that has lost the one it reports to (a test stopped on its timeout) ends.
void end_with_parent() {
  prctl(PR_SET_PDEATHSIG, SIGKILL);
}

// Calls the check for one point, counts it and keeps what went wrong.
void check_point(const Check& check, const Point& point) {
  std::string problem;
  try {
    problem = check(point);
  } catch (const sim::Stop& stop) {
    problem = "the terminal stopped: " + stop.detail;
  } catch (const std::exception& e) {
    problem = std::string("the check failed: ") + e.what();
  } catch (...) {
    problem = "the check threw";
  }
  shared->points[int(point.fault)].fetch_add(1);
  if (!problem.empty())
    record_failure(std::string(fault_name(point.fault)) + " in step " + std::to_string(point.step) + ": " + problem);
}

// A power cut checked on top of the run, in its process: the check comes up as after the cut
// (fresh firmware RAM, a new board over the flash the cut left, the clock and the retained RAM
// going on), and then the run gets back its firmware RAM, its board, its clock and its flash as
// they were, and goes on into the step as if the power had stayed.
void check_cut_in_place(const Check& check, const Point& point) {
  sim::Board& run_board = sim::board();
  sim::FlashImage& image = run_board.flash.image();
  const test::FirmwareRamCopy ram;
  const sim::Persistent persistent = run_board.persistent();
  const int saved_errno = errno;
  image.take_snapshot();
  if (point.fault != Fault::BetweenSteps) run_board.flash.leave_partial_cut();
  test::reset_firmware_ram();
  {
    const std::unique_ptr<sim::Board> after_cut = std::make_unique<sim::Board>(run_board.persistent(), image);
    reset_registers();
    check_point(check, point);
  }
  image.restore_snapshot();
  run_board.persistent() = persistent;
  sim::set_board(&run_board);
  ram.restore();
  errno = saved_errno;
}

// One of the sweep's workers: it runs the run whole and checks the cuts at its share of the
// steps as they begin. A failing program step needs the rest of the run: the worker forks a
// child that goes on with that step failing and checks at the end.
class Worker {
 public:
  Worker(const Run& run, const Check& check, const Options& options, unsigned index, unsigned workers)
      : run_(run), check_(check), options_(options), index_(index), workers_(workers),
        base_(sim::board().flash.steps()) {}

  [[noreturn]] void work() {
    make_flash_private();
    sim::NorFlash& flash = sim::board().flash;
    flash.observe_steps([this](uint64_t step, bool erase) { on_step(step, erase); });
    const std::string problem = run();
    if (failing_) {  // a child whose step failed: the run ended with that failure
      if (problem.empty()) check_point(check_, failing_point_);
      else record_failure(std::string(fault_name(Fault::FailedWord)) + " in step " +
                          std::to_string(failing_point_.step) + ": the run: " + problem);
      sim::exit_forked(0);
    }
    flash.observe_steps({});
    reap_all();
    if (index_ == 0) {
      if (!problem.empty()) record_failure("the run: " + problem);
      shared->steps = flash.steps() - base_;
      if (options_.cuts) check_cut_in_place(check_, {shared->steps + 1, Fault::BetweenSteps});
    }
    sim::exit_forked(0);
  }

 private:
  std::string run() {
    try {
      return run_();
    } catch (const sim::Stop& stop) {
      return "the terminal stopped: " + stop.detail;
    } catch (const std::exception& e) {
      return std::string("the run failed: ") + e.what();
    }
  }

  void on_step(uint64_t step, bool erase) {
    const uint64_t s = step - base_;
    if (failing_ || (!erase && (s - 1) % options_.stride != 0)) return;
    if (selected_++ % workers_ != index_) return;
    if (options_.cuts) {
      check_cut_in_place(check_, {s, Fault::BetweenSteps});
      check_cut_in_place(check_, {s, erase ? Fault::PartialErase : Fault::PartialWord});
    }
    if (options_.fails && !erase) fork_failing({s, Fault::FailedWord});
  }

  // The child arms the failure for this very step and goes on with the run into it.
  void fork_failing(const Point& point) {
    while (children_.size() >= kChildrenAtOnce) reap_one();
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork");
    if (pid > 0) {
      children_.insert(pid);
      return;
    }
    end_with_parent();
    children_.clear();
    failing_ = true;
    failing_point_ = point;
    sim::board().flash.fail_program_step(1);
  }
  void reap_one() {
    int status = 0;
    const pid_t pid = wait(&status);
    if (pid < 0) return;
    children_.erase(pid);
    const std::string end = ending(status);
    if (!end.empty()) record_failure(end);
  }
  void reap_all() {
    while (!children_.empty()) reap_one();
  }
  static constexpr size_t kChildrenAtOnce = 2;
  const Run& run_;
  const Check& check_;
  Options options_;
  unsigned index_, workers_;
  uint64_t base_;
  uint64_t selected_ = 0;  // steps with points so far
  std::set<pid_t> children_;
  bool failing_ = false;
  Point failing_point_{};
};

// As many workers as the test was given processors: ctest passes its PROCESSORS in
// BOXREADER_SWEEP_WORKERS (two when run by hand without it), so that the sweeps share the
// machine with the tests beside them. A sweep within a sweep's check is part of one point, and
// has one.
unsigned worker_count() {
  if (shared) return 1;
  const char* given = std::getenv("BOXREADER_SWEEP_WORKERS");
  if (!given) return 2;
  char* end = nullptr;
  const unsigned long n = std::strtoul(given, &end, 10);
  if (*given == '\0' || *end != '\0' || n < 1 || n > 64)
    throw std::runtime_error(std::string("BOXREADER_SWEEP_WORKERS is not a count of 1 to 64: ") + given);
  return unsigned(n);
}

}  // namespace

const char* fault_name(Fault fault) {
  switch (fault) {
    case Fault::BetweenSteps: return "power cut between steps";
    case Fault::PartialWord: return "power cut in a word program";
    case Fault::PartialErase: return "power cut in an erase";
    case Fault::FailedWord: return "failing word program";
  }
  return "?";
}

uint64_t Report::total() const {
  uint64_t n = 0;
  for (uint64_t p : points) n += p;
  return n;
}

double Report::points_per_cpu_second() const { return cpu_seconds > 0 ? double(total()) / cpu_seconds : 0; }

std::string Report::summary() const {
  char text[400];
  std::snprintf(text, sizeof text,
                "%llu flash steps; points: %llu cuts between steps, %llu in a word program, %llu in an erase, "
                "%llu failing word programs (%llu in all) in %.1f CPU-seconds: %.0f points per CPU-second",
                (unsigned long long)steps, (unsigned long long)points[0], (unsigned long long)points[1],
                (unsigned long long)points[2], (unsigned long long)points[3], (unsigned long long)total(),
                cpu_seconds, points_per_cpu_second());
  return text;
}

Report sweep(const Run& run, const Check& check, const Options& options) {
  const unsigned workers = worker_count();
  void* memory = mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) throw std::runtime_error("cannot map the sweep's shared state");
  Shared* const outer = shared;  // a sweep within a check of another
  shared = new (memory) Shared();
  const double cpu_before = cpu_seconds_of_children();
  std::set<pid_t> pids;
  for (unsigned i = 0; i < workers; ++i) {
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0) {
      record_failure("cannot fork a sweep worker");
      break;
    }
    if (pid == 0) {
      end_with_parent();
      try {
        Worker(run, check, options, i, workers).work();
      } catch (const std::exception& e) {
        record_failure(std::string("the sweep failed: ") + e.what());
      }
      sim::exit_forked(0);
    }
    pids.insert(pid);
  }
  for (pid_t pid : pids) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    const std::string end = ending(status);
    if (!end.empty()) record_failure(end);
  }
  Report report;
  report.cpu_seconds = cpu_seconds_of_children() - cpu_before;
  report.steps = shared->steps;
  for (int i = 0; i < kFaults; ++i) report.points[size_t(i)] = shared->points[i];
  const uint64_t failures = shared->failures;
  for (uint64_t i = 0; i < std::min<uint64_t>(failures, kKeptFailures); ++i) report.failures.push_back(shared->failure[i]);
  if (failures > kKeptFailures) report.failures.push_back("... and " + std::to_string(failures - kKeptFailures) + " more");
  munmap(memory, sizeof(Shared));
  shared = outer;
  return report;
}

}  // namespace powerloss
