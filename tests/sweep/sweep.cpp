#include "sweep.h"
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <set>
#include <stdexcept>
#include <thread>
#include "board.h"
#include "store/filecore.h"

namespace sweep {

namespace {

constexpr size_t kFlashSize = sim::FlashImage::kSize;
constexpr uint64_t kMaxSteps = 1u << 18;
constexpr int kKeptFailures = 10;
constexpr int kMaxBuffers = 32;

// How the sampled runs choose their steps: the first and last steps of a run and of each
// operation, the middle of each operation (its data), the steps around each erase (where the
// marks, magics and records lie), and a spread over the long runs of word programs.
struct Sampling {
  uint64_t ends, before_erase, after_erase, spread;
  bool middles;
};
constexpr Sampling kCutSample{2, 4, 4, 499, true};
constexpr Sampling kFailSample{1, 2, 2, 1999, true};
// In a recovery: its first step, each erase and the step before it (a record's last word), the
// operation's last step.
constexpr Sampling kRecoverySample{1, 1, 0, ~0ull, false};
constexpr Sampling kMountSample{2, 1, 1, 2999, false};
// Which runs are cut again: one cut in so many has its mount cut, one failing step in so many
// its recovery.
constexpr uint64_t kMountCutEvery = 97, kMountCutEveryLong = 397;
constexpr uint64_t kRecoveryCutEvery = 4, kRecoveryCutEveryLong = 8;

// Shared by every process of a sweep.
struct Shared {
  std::atomic<uint64_t> cut_points, fail_points, recovery_cut_points, mount_cut_points, failures;
  std::atomic<uint8_t> buffer_busy[kMaxBuffers];
  uint64_t steps;
  bool too_many_steps;
  uint8_t erase[kMaxSteps + 1];  // from the dry run: 1 where step s is an erase
  uint16_t op[kMaxSteps + 1];    // from the dry run: the operation step s belongs to
  char failure[kKeptFailures][600];
};

// What a run hands to the mounting process: the flash left in one of the buffers.
struct Request {
  enum Kind : uint32_t { Cut, RecoveryCut, Final } kind;
  int32_t buffer;
  uint32_t op;         // the operation the cut fell in
  uint64_t step;       // the step the power went in
  uint64_t fail_step;  // the step that failed before, if any
};

// A step kind log written by a dry run, indexed from base + 1.
struct StepLog {
  uint8_t* erase = nullptr;
  uint16_t* op = nullptr;
  uint64_t base = 0, last = 0;
  bool overflow = false;
};

// This process's part in the sweep; a fork copies it and changes the role.
struct Process {
  enum Role { Driver, CutRun, FailRun, DryRun } role = Driver;
  const Workload* w = nullptr;
  Plan plan;
  Shared* shared = nullptr;
  uint8_t* buffers = nullptr;
  int buffer_count = 0;
  int request_fd = -1;
  unsigned parallel = 1;
  size_t op = 0;                    // the operation running
  std::vector<bool> cut_at, fail_at;  // the driver's choice, by step
  uint64_t cut_step = 0;              // a cut run: the step it loses its power in
  uint64_t fail_step = 0;             // a fail run: the step that fails
  size_t fail_op = 0;
  uint64_t fail_runs = 0;  // the driver's fail runs so far
  std::vector<bool> recovery_cut_at;  // a fail run: cuts by step from fail_step
  Request::Kind cut_kind = Request::Cut;
  StepLog* dry = nullptr;
  size_t dry_until_op = 0;
  std::set<pid_t> children;
};
Process g;

void record_failure(const std::string& text) {
  const uint64_t i = g.shared->failures.fetch_add(1);
  if (i < kKeptFailures) std::snprintf(g.shared->failure[i], sizeof g.shared->failure[0], "%s", text.c_str());
}

uint8_t* board_flash() { return sim::board().flash.image().data(); }

template <typename T>
T* map_shared(size_t bytes) {
  void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::runtime_error("cannot map shared memory");
  return static_cast<T*>(p);
}

// This process's writes to the flash reach no other process from here on (its children get
// theirs by copy on write). The contents are left as they are.
void make_flash_private() {
  uint8_t* flash = board_flash();
  std::vector<uint8_t> copy(flash, flash + kFlashSize);
  if (mmap(flash, kFlashSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) == MAP_FAILED)
    throw std::runtime_error("cannot map a private flash");
  std::memcpy(flash, copy.data(), kFlashSize);
}

std::string ending(int status) {
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return "";
  char text[80];
  std::snprintf(text, sizeof text, "a sweep process ended with status 0x%X", status);
  return text;
}

pid_t fork_process() {
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork");
  return pid;
}

void wait_for(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
  }
  const std::string end = ending(status);
  if (!end.empty()) record_failure(end);
}

// Waits for one child of this process (or all of them).
void reap_child() {
  int status = 0;
  const pid_t pid = wait(&status);
  if (pid < 0) return;
  g.children.erase(pid);
  const std::string end = ending(status);
  if (!end.empty()) record_failure(end);
}
void reap_all() {
  while (!g.children.empty()) reap_child();
}
pid_t fork_child(size_t limit) {
  while (g.children.size() >= limit) reap_child();
  const pid_t pid = fork_process();
  if (pid == 0)
    g.children.clear();
  else
    g.children.insert(pid);
  return pid;
}

// Calls back at the start of every flash step, with its number counted from the hook's start.
class StepHook : public sim::Device {
 public:
  explicit StepHook(std::function<void(uint64_t, bool)> on_step)
      : flash_(sim::board().flash), on_step_(std::move(on_step)), seen_(flash_.steps()), base_(seen_),
        erases_(seen_ - flash_.words_programmed()) {
    sim::board().add_device(*this);
  }
  uint64_t next_event() const override { return flash_.steps() != seen_ ? 0 : sim::kNever; }
  void on_time(uint64_t) override {
    if (flash_.steps() != seen_ + 1) record_failure("the step hook missed a step");
    seen_ = flash_.steps();
    const uint64_t erases = seen_ - flash_.words_programmed();
    const bool erase = erases != erases_;
    erases_ = erases;
    on_step_(seen_ - base_, erase);
  }
  uint64_t steps() const { return seen_ - base_; }

 private:
  sim::NorFlash& flash_;
  std::function<void(uint64_t, bool)> on_step_;
  uint64_t seen_, base_, erases_;
};

void log_step(StepLog& log, uint64_t step, bool erase) {
  const uint64_t i = step - log.base;
  if (step <= log.base || i > kMaxSteps) {
    log.overflow = true;
    return;
  }
  log.erase[i] = erase;
  if (log.op) log.op[i] = uint16_t(g.op);
  log.last = step;
}

// Marks the steps of first..last (logged from log.base + 1) that a sampled run cuts or fails.
std::vector<bool> choose(const StepLog& log, uint64_t first, uint64_t last, Sampling s, bool every,
                         bool programs_only) {
  std::vector<bool> chosen(last + 2, false);
  auto erase_at = [&](uint64_t k) { return log.erase[k - log.base] != 0; };
  auto op_at = [&](uint64_t k) { return log.op ? log.op[k - log.base] : 0; };
  auto mark = [&](uint64_t from, uint64_t to) {
    for (uint64_t k = std::max(from, first); k <= std::min(to, last); ++k) chosen[k] = true;
  };
  if (every) {
    mark(first, last);
  } else {
    mark(first, first + s.ends - 1);
    mark(last + 1 - std::min(last, s.ends), last);
    uint64_t op_start = first;
    for (uint64_t k = first; k <= last; ++k) {
      if ((k - first) % s.spread == s.spread / 2) chosen[k] = true;
      if (erase_at(k)) mark(k - std::min(k, s.before_erase), k + s.after_erase);
      if (k > first && op_at(k) != op_at(k - 1)) {
        mark(k - std::min(k, s.ends), k + s.ends - 1);
        if (s.middles) chosen[(op_start + k) / 2] = true;
        op_start = k;
      }
    }
  }
  if (programs_only)
    for (uint64_t k = first; k <= last; ++k) chosen[k] = chosen[k] && !erase_at(k);
  return chosen;
}

// The flash of this process into a free buffer, handed to the mounting process.
void hand_over(Request::Kind kind) {
  int buffer = -1;
  while (buffer < 0) {
    for (int i = 0; i < g.buffer_count && buffer < 0; ++i) {
      uint8_t expected = 0;
      if (g.shared->buffer_busy[i].compare_exchange_strong(expected, 1)) buffer = i;
    }
    if (buffer < 0) usleep(200);
  }
  std::memcpy(g.buffers + size_t(buffer) * kFlashSize, board_flash(), kFlashSize);
  const Request r{kind, buffer, uint32_t(g.op), g.cut_step, g.fail_step};
  if (write(g.request_fd, &r, sizeof r) != sizeof r) record_failure("cannot hand a flash over");
}

void spawn_cut(uint64_t step, Request::Kind kind, size_t limit) {
  if (fork_child(limit) != 0) return;
  g.role = Process::CutRun;
  g.cut_kind = kind;
  g.cut_step = step;
  sim::board().flash.cut_power_after(1);
}

// A fail run learns the steps of the recovery from a dry run of its own, up to the end of the
// operation, and cuts a sample of them.
void plan_recovery_cuts() {
  StepLog* log = map_shared<StepLog>(sizeof(StepLog));
  uint8_t* erase = map_shared<uint8_t>(kMaxSteps + 1);
  *log = StepLog{erase, nullptr, g.fail_step - 1, 0, false};
  const pid_t dry = fork_process();
  if (dry == 0) {  // goes on with the run it was forked from, as far as the operation's end
    g.role = Process::DryRun;
    g.dry = log;
    g.dry_until_op = g.fail_op;
    g.children.clear();
    return;
  }
  wait_for(dry);
  if (log->overflow) record_failure("a recovery has too many steps for the sweep");
  if (log->last > g.fail_step)
    g.recovery_cut_at = choose(*log, g.fail_step + 1, log->last, kRecoverySample, false, false);
  munmap(erase, kMaxSteps + 1);
  munmap(log, sizeof(StepLog));
}

void spawn_fail(uint64_t step) {
  const uint64_t every = g.plan.every_step ? kRecoveryCutEveryLong : kRecoveryCutEvery;
  const bool cut_recovery = g.plan.recovery_cuts && g.fail_runs++ % every == 0;
  if (fork_child(g.parallel) != 0) return;
  g.role = Process::FailRun;
  g.fail_step = step;
  g.fail_op = g.op;
  if (cut_recovery) plan_recovery_cuts();
  sim::board().flash.fail_program_step(1);
}

void on_step(uint64_t step, bool erase) {
  const uint64_t next = step + 1;
  switch (g.role) {
    case Process::DryRun: log_step(*g.dry, step, erase); break;
    case Process::Driver:
      if (next < g.cut_at.size() && g.cut_at[next]) spawn_cut(next, Request::Cut, g.parallel);
      if (g.role == Process::Driver && next < g.fail_at.size() && g.fail_at[next]) spawn_fail(next);
      break;
    case Process::FailRun:
      if (next < g.recovery_cut_at.size() && g.recovery_cut_at[next] && g.op == g.fail_op)
        spawn_cut(next, Request::RecoveryCut, 2);
      break;
    case Process::CutRun: break;
  }
}

std::string run_context() {
  std::string text;
  if (g.fail_step) text += "fail in step " + std::to_string(g.fail_step) + ", ";
  if (g.role == Process::CutRun) text += "cut in step " + std::to_string(g.cut_step) + ", ";
  return text;
}

// Where every run ends: a cut run hands its flash over, a fail run checks the end and hands it
// over to be mounted.
void run_workload(size_t from) {
  const Workload& w = *g.w;
  bool ok = true;
  try {
    for (size_t i = from; i < w.ops.size() && ok; ++i) {
      g.op = i;
      const std::string problem = run_op(w.ops[i]);
      if (!problem.empty()) {
        record_failure(run_context() + "operation " + std::to_string(i) + ", " + problem);
        ok = false;
      }
      if (g.role == Process::DryRun && i >= g.dry_until_op) break;
    }
  } catch (const sim::Stop& stop) {
    if (g.role == Process::CutRun && stop.reason == sim::Stop::PowerCut) {
      hand_over(g.cut_kind);
      _exit(0);
    }
    record_failure(run_context() + w.ops[g.op].text() + ": the terminal stopped: " + stop.detail);
    ok = false;
  }
  switch (g.role) {
    case Process::Driver: reap_all(); return;
    case Process::CutRun: record_failure(run_context() + "the power did not go"); _exit(0);
    case Process::DryRun: _exit(0);
    case Process::FailRun:
      if (ok) {
        const std::string problem = compare_store(w, w.states.back());
        if (!problem.empty()) record_failure(run_context() + "at the end: " + problem);
        g.cut_step = 0;
        hand_over(Request::Final);
      }
      reap_all();
      _exit(0);
  }
}

// After a cut in the operation op: the store holds the files from before it or from after it,
// and the workload goes on from there to the expected end.
std::string mount_after_cut(size_t op) {
  const Workload& w = *g.w;
  fs_init();
  const std::string before = compare_store(w, w.states[op]);
  size_t from = op;
  if (!before.empty()) {
    if (!compare_store(w, w.states[op + 1]).empty())
      return "after the mount, neither before nor after " + w.ops[op].text() + ": " + before;
    from = op + 1;
  }
  std::string problem = run_ops(w, from, w.ops.size());
  if (!problem.empty()) return "going on from operation " + std::to_string(from) + ": " + problem;
  problem = compare_store(w, w.states.back());
  if (!problem.empty()) return "at the end of the workload: " + problem;
  fs_init();
  problem = compare_store(w, w.states.back());
  return problem.empty() ? "" : "mounted again at the end: " + problem;
}

// A guarded check in a mounting process: a stop of the terminal is a failure too.
std::string guarded(const std::function<std::string()>& check) {
  try {
    return check();
  } catch (const sim::Stop& stop) {
    return "the terminal stopped: " + stop.detail;
  } catch (const std::exception& e) {
    return std::string("the check failed: ") + e.what();
  }
}

// Cuts in a sample of the steps of the mount that follows a cut, each mounted again in a fresh
// process (this one has not mounted yet, so its children's RAM is as fresh as its own).
void cut_the_mount(const Request& r, const std::string& context) {
  StepLog* log = map_shared<StepLog>(sizeof(StepLog));
  uint8_t* erase = map_shared<uint8_t>(kMaxSteps + 1);
  uint8_t* left = map_shared<uint8_t>(kFlashSize);
  *log = StepLog{erase, nullptr, 0, 0, false};
  const pid_t dry = fork_process();
  if (dry == 0) {
    g.role = Process::DryRun;
    g.dry = log;
    new StepHook(on_step);
    guarded([] {
      fs_init();
      return "";
    });
    _exit(0);
  }
  wait_for(dry);
  if (log->last == 0) return;  // a mount that programs nothing
  const std::vector<bool> chosen = choose(*log, 1, log->last, kMountSample, false, false);
  for (uint64_t m = 1; m <= log->last; ++m) {
    if (!chosen[m]) continue;
    const pid_t cut = fork_process();
    if (cut == 0) {
      sim::board().flash.cut_power_after(m);
      try {
        fs_init();
      } catch (const sim::Stop& stop) {
        if (stop.reason != sim::Stop::PowerCut) _exit(1);
        std::memcpy(left, board_flash(), kFlashSize);
        _exit(0);
      }
      _exit(1);
    }
    wait_for(cut);
    const pid_t mount = fork_process();
    if (mount == 0) {
      std::memcpy(board_flash(), left, kFlashSize);
      const std::string problem = guarded([&] { return mount_after_cut(r.op); });
      if (!problem.empty())
        record_failure(context + "cut again in step " + std::to_string(m) + " of the mount: " + problem);
      _exit(0);
    }
    wait_for(mount);
    g.shared->mount_cut_points.fetch_add(1);
  }
  munmap(left, kFlashSize);
  munmap(erase, kMaxSteps + 1);
  munmap(log, sizeof(StepLog));
}

// In a process forked from the test before the workload: mounts one flash handed over and
// checks it.
int mount_request(const Request& r) {
  const Workload& w = *g.w;
  if (mmap(board_flash(), kFlashSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) ==
      MAP_FAILED)
    _exit(2);
  std::memcpy(board_flash(), g.buffers + size_t(r.buffer) * kFlashSize, kFlashSize);
  g.shared->buffer_busy[r.buffer] = 0;
  std::string context;
  if (r.fail_step) context += "fail in step " + std::to_string(r.fail_step) + ", ";
  if (r.kind != Request::Final) context += "cut in step " + std::to_string(r.step) + " during " + w.ops[r.op].text();
  context += ": ";
  std::string problem;
  switch (r.kind) {
    case Request::Final:
      problem = guarded([&] {
        fs_init();
        return compare_store(w, w.states.back());
      });
      g.shared->fail_points.fetch_add(1);
      break;
    case Request::Cut:
      if (g.plan.mount_cuts && r.step % (g.plan.every_step ? kMountCutEveryLong : kMountCutEvery) == 0)
        cut_the_mount(r, context);
      problem = guarded([&] { return mount_after_cut(r.op); });
      g.shared->cut_points.fetch_add(1);
      break;
    case Request::RecoveryCut:
      problem = guarded([&] { return mount_after_cut(r.op); });
      g.shared->recovery_cut_points.fetch_add(1);
      break;
  }
  if (!problem.empty()) record_failure(context + problem);
  return 0;
}

// The test process serves the requests: one fresh process per flash handed over.
void serve(int requests) {
  Request r;
  while (read(requests, &r, sizeof r) == sizeof r) {
    if (fork_child(g.parallel + 1) == 0) {  // the driver is a child too
      close(requests);
      _exit(mount_request(r));
    }
  }
  reap_all();
}

// A run of the whole workload that only logs its steps.
void dry_run() {
  StepLog* log = map_shared<StepLog>(sizeof(StepLog));
  *log = StepLog{g.shared->erase, g.shared->op, 0, 0, false};
  const pid_t dry = fork_process();
  if (dry == 0) {
    make_flash_private();
    g.role = Process::DryRun;
    g.dry = log;
    g.dry_until_op = g.w->ops.size();
    new StepHook(on_step);
    run_workload(0);
    _exit(0);
  }
  wait_for(dry);
  g.shared->steps = log->last;
  g.shared->too_many_steps = log->overflow;
  munmap(log, sizeof(StepLog));
}

}  // namespace

bool every_step_requested() {
  const char* e = std::getenv("BOXREADER_EVERY_STEP");
  return e && std::strcmp(e, "1") == 0;
}

Result run_sweep(const Workload& w, const Plan& plan) {
  g = Process{};
  g.w = &w;
  g.plan = plan;
  g.parallel = std::clamp(std::thread::hardware_concurrency(), 2u, 16u);
  g.buffer_count = std::min<int>(kMaxBuffers, int(2 * g.parallel));
  g.shared = new (map_shared<Shared>(sizeof(Shared))) Shared();
  g.buffers = map_shared<uint8_t>(size_t(g.buffer_count) * kFlashSize);

  dry_run();
  Result result;
  result.steps = g.shared->steps;
  if (g.shared->too_many_steps) throw std::runtime_error("the workload has too many steps for the sweep");
  StepLog log{g.shared->erase, g.shared->op, 0, result.steps, false};
  if (plan.cuts) g.cut_at = choose(log, 1, result.steps, kCutSample, plan.every_step, false);
  if (plan.fails) g.fail_at = choose(log, 1, result.steps, kFailSample, plan.every_step, true);
  result.planned_cuts = uint64_t(std::count(g.cut_at.begin(), g.cut_at.end(), true));
  result.planned_fails = uint64_t(std::count(g.fail_at.begin(), g.fail_at.end(), true));

  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("pipe");
  if (fork_child(1) == 0) {
    close(fds[0]);
    g.request_fd = fds[1];
    make_flash_private();
    new StepHook(on_step);
    on_step(0, false);  // a cut or failure in the first step: the run forked here goes on too
    run_workload(0);
    _exit(0);
  }
  close(fds[1]);
  serve(fds[0]);
  close(fds[0]);

  result.cut_points = g.shared->cut_points;
  result.fail_points = g.shared->fail_points;
  result.recovery_cut_points = g.shared->recovery_cut_points;
  result.mount_cut_points = g.shared->mount_cut_points;
  const uint64_t failures = g.shared->failures;
  for (uint64_t i = 0; i < std::min<uint64_t>(failures, kKeptFailures); ++i)
    result.failures.push_back(g.shared->failure[i]);
  if (failures > kKeptFailures) result.failures.push_back("... and " + std::to_string(failures - kKeptFailures) + " more");
  munmap(g.buffers, size_t(g.buffer_count) * kFlashSize);
  munmap(g.shared, sizeof(Shared));
  return result;
}

}  // namespace sweep
