#include "power_cut.h"
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <thread>
#include "board.h"
#include "store/filecore.h"

namespace storetest {

namespace {

constexpr size_t kFlashSize = sim::FlashImage::kSize;
constexpr int kKeptFailures = 8;
constexpr uint64_t kNearErase = 12, kEnds = 12, kSpread = 199;
constexpr uint64_t kQuit = ~0ull;

// Shared by every process of a sweep; the counters are updated atomically, since the mounts of
// several cuts run at once.
struct Shared {
  uint64_t steps, cuts, recreated, failures;
  char failure[kKeptFailures][400];
  uint8_t erase_step[1 << 16];  // from the dry run: 1 where the step is an erase
  bool too_many_steps;
};

void count(uint64_t& counter) { __atomic_add_fetch(&counter, 1, __ATOMIC_SEQ_CST); }

void record_failure(Shared& s, const std::string& text) {
  uint64_t i = __atomic_fetch_add(&s.failures, 1, __ATOMIC_SEQ_CST);
  if (i < kKeptFailures) std::snprintf(s.failure[i], sizeof s.failure[0], "%s", text.c_str());
}

uint8_t* board_flash() { return sim::board().flash.image().data(); }

// A forked process sees a shared mapping only as it touches it, page by page: one call maps all
// of it (where the kernel offers that).
void prefault(uint8_t* flash) { madvise(flash, kFlashSize, MADV_POPULATE_WRITE); }

// Gives this process its own copy of the board's flash at the same address, so that its writes
// reach no other process (its children get theirs by copy on write).
void make_flash_private() {
  uint8_t* flash = board_flash();
  std::vector<uint8_t> copy(flash, flash + kFlashSize);
  if (mmap(flash, kFlashSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) ==
      MAP_FAILED)
    throw std::runtime_error("cannot map a private flash");
  std::memcpy(flash, copy.data(), kFlashSize);
}

// Waits for a child and says how it ended, "" for a normal exit.
std::string ending(int status, const char* who) {
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return "";
  char text[100];
  std::snprintf(text, sizeof text, "%s ended with status 0x%X", who, status);
  return text;
}
std::string wait_child(pid_t child, const char* who) {
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
  }
  return ending(status, who);
}

// Calls back at the start of every flash step.
class StepHook : public sim::Device {
 public:
  explicit StepHook(std::function<void(uint64_t step, bool erase)> on_step)
      : flash_(sim::board().flash), on_step_(std::move(on_step)),
        base_(flash_.steps()), seen_(base_), erases_(base_ - flash_.words_programmed()) {}
  uint64_t next_event() const override { return flash_.steps() != seen_ ? 0 : sim::kNever; }
  void on_time(uint64_t) override {
    seen_ = flash_.steps();
    uint64_t erases = seen_ - flash_.words_programmed();
    bool erase = erases != erases_;
    erases_ = erases;
    on_step_(seen_ - base_, erase);
  }
  void stop() { on_step_ = [](uint64_t, bool) {}; }

 private:
  sim::NorFlash& flash_;
  std::function<void(uint64_t, bool)> on_step_;
  uint64_t base_, seen_, erases_;
};

// Stops a mount that has begun to create a new store: nothing else erases two data sectors.
class CreationStop : public sim::Device {
 public:
  struct Creating {};
  CreationStop() : flash_(sim::board().flash), first_(erases(0)), second_(erases(1)) {}
  uint64_t next_event() const override {
    return erases(0) > first_ && erases(1) > second_ ? 0 : sim::kNever;
  }
  void on_time(uint64_t) override { throw Creating{}; }

 private:
  uint64_t erases(int sector) const {
    return flash_.erases(FLASH_DATA + uint32_t(sector) * FLASH_SECTOR_SIZE);
  }
  sim::NorFlash& flash_;
  uint64_t first_, second_;
};

// Where one cut is mounted: a shared flash of its own, and a server process forked before the
// operation runs, whose board works on that flash. For each request the server forks a child,
// which mounts and verifies.
class MountSlot {
 public:
  MountSlot(Shared& shared, const Verify& verify, const std::vector<std::unique_ptr<MountSlot>>& others)
      : shared_(shared) {
    void* region = mmap(nullptr, kFlashSize, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    int requests[2], acks[2];
    if (region == MAP_FAILED || pipe(requests) != 0 || pipe(acks) != 0)
      throw std::runtime_error("cannot set up a mount slot");
    flash_ = static_cast<uint8_t*>(region);
    std::fflush(nullptr);
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork");
    if (pid_ == 0) {
      for (const auto& other : others) other->close_ends();
      close(requests[1]);
      close(acks[0]);
      // The board's flash becomes this slot's flash.
      if (mremap(flash_, 0, kFlashSize, MREMAP_MAYMOVE | MREMAP_FIXED, board_flash()) == MAP_FAILED)
        _exit(2);
      serve(requests[0], acks[1], verify);
      _exit(0);
    }
    close(requests[0]);
    close(acks[1]);
    request_fd_ = requests[1];
    ack_fd_ = acks[0];
  }
  ~MountSlot() {
    uint64_t quit = kQuit;
    if (write(request_fd_, &quit, sizeof quit) != sizeof quit) record_failure(shared_, "a mount server is gone");
    std::string end = wait_child(pid_, "a mount server");
    if (!end.empty()) record_failure(shared_, end);
    close_ends();
    munmap(flash_, kFlashSize);
  }
  MountSlot(const MountSlot&) = delete;
  MountSlot& operator=(const MountSlot&) = delete;

  // In the process that holds the flash to mount; returns when the mount is verified.
  void mount(uint64_t step) {
    prefault(flash_);
    std::memcpy(flash_, board_flash(), kFlashSize);
    char ack;
    if (write(request_fd_, &step, sizeof step) != sizeof step || read(ack_fd_, &ack, 1) != 1)
      throw std::runtime_error("a mount server does not answer");
  }

 private:
  void close_ends() {
    close(request_fd_);
    close(ack_fd_);
  }

  void serve(int requests, int acks, const Verify& verify) {
    for (uint64_t step; read(requests, &step, sizeof step) == sizeof step && step != kQuit;) {
      std::fflush(nullptr);
      pid_t child = fork();
      if (child == 0) _exit(mount_and_verify(step, verify));
      std::string end = wait_child(child, "the mount");
      if (!end.empty()) record_failure(shared_, "step " + std::to_string(step) + ": " + end);
      char ack = 1;
      if (write(acks, &ack, 1) != 1) _exit(1);
    }
  }

  int mount_and_verify(uint64_t step, const Verify& verify) {
    std::string problem;
    AfterCut after{step, false};
    try {
      prefault(board_flash());
      CreationStop creation;
      sim::board().add_device(creation);
      try {
        fs_init();
      } catch (const CreationStop::Creating&) {
        after.recreated = true;
      }
      problem = verify(after);
    } catch (const sim::Stop& stop) {
      problem = "the mount stopped the terminal: " + stop.detail;
    } catch (const std::exception& e) {
      problem = std::string("the mount failed: ") + e.what();
    }
    count(shared_.cuts);
    if (after.recreated) count(shared_.recreated);
    if (!problem.empty()) record_failure(shared_, "step " + std::to_string(step) + ": " + problem);
    return 0;
  }

  Shared& shared_;
  uint8_t* flash_;
  pid_t pid_;
  int request_fd_ = -1, ack_fd_ = -1;
};

using Slots = std::vector<std::unique_ptr<MountSlot>>;

// Which steps to cut, from the kinds of the steps the dry run saw.
std::vector<bool> choose_steps(const Shared& s, bool every_step) {
  uint64_t n = s.steps;
  std::vector<bool> cut(n + 1, every_step);
  cut[0] = false;
  if (every_step) return cut;
  for (uint64_t k = 1; k <= n; ++k) {
    if (k <= kEnds || k + kEnds > n || k % kSpread == 0) cut[k] = true;
    if (s.erase_step[k])
      for (uint64_t j = k > kNearErase ? k - kNearErase : 1; j <= std::min(n, k + kNearErase); ++j) cut[j] = true;
  }
  return cut;
}

// The operation run once whole in a child, to count and classify its steps.
void dry_run(Shared& s, const std::function<void()>& op) {
  std::fflush(nullptr);
  pid_t child = fork();
  if (child == 0) {
    make_flash_private();
    StepHook hook([&](uint64_t step, bool erase) {
      if (step < sizeof s.erase_step)
        s.erase_step[step] = erase;
      else
        s.too_many_steps = true;
      s.steps = step;
    });
    sim::board().add_device(hook);
    op();
    hook.stop();
    _exit(0);
  }
  std::string end = wait_child(child, "the dry run");
  if (!end.empty()) throw std::runtime_error(end);
  if (s.too_many_steps) throw std::runtime_error("the operation has too many steps for a sweep");
}

// In a child: the operation, forking at each chosen step a child that lets the power go in it
// and has the flash mounted; as many of them at once as there are slots.
void drive(Shared& s, Slots& slots, const std::function<void()>& op, const std::vector<bool>& cut) {
  make_flash_private();
  struct Run {
    pid_t pid = 0;
    uint64_t step = 0;
  };
  std::vector<Run> runs(slots.size());
  auto reap = [&](Run& r, int status) {
    std::string end = ending(status, "a cut run");
    if (!end.empty()) record_failure(s, "step " + std::to_string(r.step) + ": " + end);
    r.pid = 0;
  };
  auto free_slot = [&]() -> size_t {
    for (;;) {
      for (size_t i = 0; i < runs.size(); ++i)
        if (!runs[i].pid) return i;
      int status = 0;
      pid_t done = waitpid(-1, &status, 0);
      for (Run& r : runs)
        if (r.pid == done) reap(r, status);
    }
  };
  bool in_cut_child = false;
  size_t my_slot = 0;
  uint64_t my_step = 0;
  auto fork_cut = [&](uint64_t step) {
    size_t slot = free_slot();
    std::fflush(nullptr);
    pid_t child = fork();
    if (child == 0) {
      in_cut_child = true;
      my_slot = slot;
      my_step = step;
      sim::board().flash.cut_power_after(1);
      return;
    }
    runs[slot] = {child, step};
  };
  StepHook hook([&](uint64_t step, bool) {
    if (!in_cut_child && step + 1 < cut.size() && cut[step + 1]) fork_cut(step + 1);
  });
  sim::board().add_device(hook);
  if (cut.size() > 1 && cut[1]) fork_cut(1);
  try {
    op();
  } catch (const sim::Stop& stop) {
    if (!in_cut_child || stop.reason != sim::Stop::PowerCut) {
      record_failure(s, "step " + std::to_string(my_step) + ": the operation stopped: " + stop.detail);
      _exit(0);
    }
  }
  hook.stop();
  if (in_cut_child) {
    slots[my_slot]->mount(my_step);
    _exit(0);
  }
  for (Run& r : runs)
    if (r.pid) reap(r, [&] {
        int status = 0;
        waitpid(r.pid, &status, 0);
        return status;
      }());
  slots[0]->mount(0);  // the operation complete
}

}  // namespace

bool every_step_requested() {
  const char* e = std::getenv("BOXREADER_EVERY_STEP");
  return e && std::strcmp(e, "1") == 0;
}

SweepResult sweep_power_cuts(const std::function<void()>& op, const Verify& verify, bool every_step) {
  void* p = mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::runtime_error("cannot map the sweep's shared state");
  Shared& s = *new (p) Shared{};
  SweepResult result;
  try {
    dry_run(s, op);
    std::vector<bool> cut = choose_steps(s, every_step);
    Slots slots;
    unsigned parallel = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
    for (unsigned i = 0; i < parallel; ++i) slots.push_back(std::make_unique<MountSlot>(s, verify, slots));
    std::fflush(nullptr);
    pid_t driver = fork();
    if (driver == 0) {
      try {
        drive(s, slots, op, cut);
      } catch (const std::exception& e) {
        record_failure(s, std::string("the sweep failed: ") + e.what());
      }
      _exit(0);
    }
    std::string end = wait_child(driver, "the driver");
    if (!end.empty()) record_failure(s, end);
    slots.clear();
  } catch (...) {
    munmap(p, sizeof(Shared));
    throw;
  }
  result.steps = s.steps;
  result.cuts = s.cuts;
  result.recreated = s.recreated;
  for (uint64_t i = 0; i < std::min<uint64_t>(s.failures, kKeptFailures); ++i) result.failures.push_back(s.failure[i]);
  if (s.failures > kKeptFailures) result.failures.push_back("... " + std::to_string(s.failures - kKeptFailures) + " more");
  munmap(p, sizeof(Shared));
  return result;
}

}  // namespace storetest
