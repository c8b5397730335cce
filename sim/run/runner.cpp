/*
 * Forks boots until one ends with something other than a restart, and returns its status. The
 * constructor places the state in a shared mapping, where parent and children see the same values.
 * In the child, boot() builds a board over that state, calls the reset entry and turns the Stop it
 * throws into a status; run() in the parent reads that status and forks again or returns.
 */
#include "sim/run/runner.h"
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <new>
#include <stdexcept>
#include "sim/run/exit_forked.h"

namespace sim {

struct Runner::Shared {
  Persistent persistent;
  RunState run;
};

namespace {

// Reaches run() as the child's exit status, so it must differ from 0, 1, 3 and 4, which end the
// run.
constexpr int kRestartStatus = 10;
constexpr uint64_t kKeyGapNs = 30000000;

}  // namespace

KeyRelease::KeyRelease(Keypad& keypad, RunState& run) : keypad_(keypad), run_(run) {}

uint64_t KeyRelease::next_event() const { return run_.held_mask ? run_.release_at : kNever; }

void KeyRelease::on_time(uint64_t now) {
  if (!run_.held_mask || now < run_.release_at) return;
  run_.held_mask = 0;
  keypad_.release_all();
}

void press_key(Board& board, RunState& run, Keypad::Key key, uint64_t ms) {
  board.keypad.press(key);
  run.held_mask = board.keypad.held_mask();
  // In nanoseconds: a 50 ms press at time 0 goes up at 50,000,000, and the next step waits until
  // 80,000,000.
  run.release_at = board.now() + ms * 1000000;
  // The finger stays off the keypad for a few scans before the next step, so that the same key
  // pressed twice is seen as two presses.
  run.busy_until = run.release_at + kKeyGapNs;
}

Runner::Runner(FlashImage& flash, std::function<void()> reset_entry)
    : flash_(flash), reset_entry_(std::move(reset_entry)) {
  // With a private mapping each child would write to its own copy, and a restart would find the
  // old values.
  void* p = mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::runtime_error("cannot map the run's shared state");
  shared_ = new (p) Shared;
  shared_->persistent.rtc_base_seconds = Rtc::host_now();
  int64_t days = shared_->persistent.rtc_base_seconds / 86400;
  // Day 0 gives 6, day 1 gives 7 and day 2 wraps to 1, so Monday is 1.
  shared_->persistent.rtc_weekday_base = uint8_t((days + 5) % 7 + 1);  // 2000-01-01: Saturday
}

Runner::~Runner() { munmap(shared_, sizeof(Shared)); }

Persistent& Runner::persistent() { return shared_->persistent; }
RunState& Runner::state() { return shared_->run; }

int Runner::run(Feeder& feeder) {
  for (;;) {
    // Output still buffered here would be copied into the child and written again when exit_forked
    // flushes.
    std::fflush(nullptr);
    pid_t child = fork();
    if (child < 0) throw std::runtime_error("cannot fork a boot of the firmware");
    if (child == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);  // a boot never outlives the run (a signal ended it)
      exit_forked(boot(feeder));
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
    }
    if (!WIFEXITED(status)) {  // the boot crashed: say how, for the one who debugs it
      std::fprintf(stderr, "boxreader: the boot died of signal %d (%s)%s\n", WTERMSIG(status),
                   strsignal(WTERMSIG(status)), WCOREDUMP(status) ? ", core dumped" : "");
      return 4;
    }
    if (WEXITSTATUS(status) != kRestartStatus) return WEXITSTATUS(status);
    ++shared_->run.boots;
  }
}

int Runner::boot(Feeder& feeder) {
  int status = 0;
  Stop::Reason stop_reason = Stop::ScriptDone;
  {
    Board board(shared_->persistent, flash_);
    KeyRelease release(board.keypad, shared_->run);
    board.add_device(release);
    // Keys held when the last boot ended are still down on the new board; release_at is kept too,
    // so KeyRelease lets them go on time.
    board.keypad.set_held_mask(shared_->run.held_mask);
    board.on_idle = [&] { feeder.on_idle(board, shared_->run); };
    feeder.on_boot(board, shared_->run);
    try {
      reset_entry_();
      status = 4;
    } catch (const Stop& stop) {
      stop_reason = stop.reason;
      switch (stop.reason) {
        case Stop::ScriptDone: status = 0; break;
        case Stop::Restart: status = kRestartStatus; break;
        case Stop::PowerCut:  // the RAM loses its contents with the power
          std::fill(std::begin(shared_->persistent.retained_ram),
                    std::end(shared_->persistent.retained_ram), uint8_t(0));
          status = kRestartStatus;
          break;
        case Stop::Hang:
          std::fprintf(stderr, "boxreader: %s\n", stop.detail.c_str());
          status = 3;
          break;
        case Stop::CheckFailed:  // the feeder has said what it expected and what it saw
          status = 1;
          break;
      }
    } catch (const std::exception& e) {
      std::fprintf(stderr, "boxreader: %s\n", e.what());
      status = 4;
    }
    // A boot that restarts skips on_end and leaves its reason for the next boot to read.
    if (status != kRestartStatus) feeder.on_end(board);
    else shared_->run.last_stop = uint32_t(stop_reason);
  }
  return status;
}

}  // namespace sim
