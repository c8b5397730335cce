#include "power_loss.h"
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <new>
#include <set>
#include <stdexcept>
#include <thread>
#include "sim/board.h"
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

// The driver's writes to the flash reach no other process (its children get theirs by copy on
// write), and the test's flash stays as it was.
void make_flash_private() {
  uint8_t* flash = sim::board().flash.image().data();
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

// After the power went: fresh firmware RAM and a board at rest over the flash as the cut left it.
void come_up_again() {
  sim::Board& before = sim::board();
  test::reset_firmware_ram();
  new sim::Board(before.persistent(), before.flash.image());  // the process ends with the check
  reset_registers();
}

[[noreturn]] void check_point(const Check& check, const Point& point) {
  std::string problem;
  try {
    if (point.cut()) come_up_again();
    problem = check(point);
  } catch (const sim::Stop& stop) {
    problem = "the terminal stopped: " + stop.detail;
  } catch (const std::exception& e) {
    problem = std::string("the check failed: ") + e.what();
  }
  shared->points[int(point.fault)].fetch_add(1);
  if (!problem.empty())
    record_failure(std::string(fault_name(point.fault)) + " in step " + std::to_string(point.step) + ": " + problem);
  std::fflush(nullptr);
  _exit(0);
}

// The driver's side: one child per point, so many of them at a time.
class Driver {
 public:
  Driver(const Options& options, unsigned parallel)
      : options_(options), parallel_(parallel), base_(sim::board().flash.steps()) {}

  // At the start of a step: a child for each fault that fits it. In the child, the fault is
  // armed for this very step and the run goes on into it.
  void on_step(uint64_t step, bool erase) {
    const uint64_t s = step - base_;
    if (!erase && (s - 1) % options_.stride != 0) return;
    if (!faulted_ && options_.cuts) fork_faulted({s, Fault::BetweenSteps});
    if (!faulted_ && options_.cuts) fork_faulted({s, erase ? Fault::PartialErase : Fault::PartialWord});
    if (!faulted_ && options_.fails && !erase) fork_faulted({s, Fault::FailedWord});
  }
  // In a child: the point it checks.
  const Point* point() const { return faulted_ ? &point_ : nullptr; }
  uint64_t steps() const { return sim::board().flash.steps() - base_; }
  void reap_all() {
    while (!children_.empty()) reap_one();
  }

 private:
  void fork_faulted(const Point& p) {
    while (children_.size() >= parallel_) reap_one();
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork");
    if (pid > 0) {
      children_.insert(pid);
      return;
    }
    children_.clear();
    faulted_ = true;
    point_ = p;
    sim::NorFlash& flash = sim::board().flash;
    if (p.fault == Fault::FailedWord)
      flash.fail_program_step(1);
    else
      flash.cut_power_after(1, p.fault == Fault::BetweenSteps ? sim::NorFlash::Cut::Before : sim::NorFlash::Cut::Partial);
  }
  void reap_one() {
    int status = 0;
    const pid_t pid = wait(&status);
    if (pid < 0) return;
    children_.erase(pid);
    const std::string end = ending(status);
    if (!end.empty()) record_failure(end);
  }

  Options options_;
  unsigned parallel_;
  uint64_t base_;
  std::set<pid_t> children_;
  bool faulted_ = false;
  Point point_{};
};

[[noreturn]] void drive(const Run& run, const Check& check, const Options& options) {
  make_flash_private();
  Driver driver(options, std::clamp(std::thread::hardware_concurrency() / 2, 2u, 8u));
  sim::NorFlash& flash = sim::board().flash;
  flash.observe_steps([&](uint64_t step, bool erase) { driver.on_step(step, erase); });
  std::string problem;
  try {
    problem = run();
  } catch (const sim::Stop& stop) {
    if (driver.point() && driver.point()->cut() && stop.reason == sim::Stop::PowerCut)
      check_point(check, *driver.point());
    problem = "the terminal stopped: " + stop.detail;
  } catch (const std::exception& e) {
    problem = std::string("the run failed: ") + e.what();
  }
  if (const Point* point = driver.point()) {
    const std::string at = std::string(fault_name(point->fault)) + " in step " + std::to_string(point->step) + ": ";
    if (point->cut()) record_failure(at + "the power did not go");
    else if (!problem.empty()) record_failure(at + "the run: " + problem);
    else check_point(check, *point);
    _exit(0);
  }
  flash.observe_steps({});
  if (!problem.empty()) record_failure("the run: " + problem);
  shared->steps = driver.steps();
  driver.reap_all();
  if (options.cuts) check_point(check, {shared->steps + 1, Fault::BetweenSteps});
  _exit(0);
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
  void* memory = mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) throw std::runtime_error("cannot map the sweep's shared state");
  Shared* const outer = shared;  // a sweep within a check of another
  shared = new (memory) Shared();
  const double cpu_before = cpu_seconds_of_children();
  std::fflush(nullptr);
  const pid_t driver = fork();
  if (driver < 0) throw std::runtime_error("fork");
  if (driver == 0) {
    try {
      drive(run, check, options);
    } catch (const std::exception& e) {
      record_failure(std::string("the sweep failed: ") + e.what());
    }
    _exit(0);
  }
  int status = 0;
  while (waitpid(driver, &status, 0) < 0) {
  }
  Report report;
  const std::string end = ending(status);
  if (!end.empty()) record_failure(end);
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
