// Runs the firmware on the simulated board, one boot after another. Each boot runs in a forked
// child, so a restart gives the firmware fresh RAM; flash, virtual time, the real-time clock,
// the retained RAM area and the run's own progress live in shared memory and go on.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include "sim/board/board.h"

namespace sim {

// The part of a run that must survive a restart.
struct RunState {
  uint32_t next_line = 0;     // next script line
  uint64_t busy_until = 0;    // the current script step ends here (virtual ns)
  uint64_t release_at = 0;    // held keys go up here
  uint32_t held_mask = 0;     // keys held down (Keypad bits)
  uint32_t timed = 0;         // the step before was a wait or a fault: the next runs on the clock
  uint32_t boots = 0;
  uint32_t last_stop = 0;     // the Stop::Reason that ended the boot before this one
};

// Feeds a run with input at the moments the CPU idles; ends it by calling Board::stop.
class Feeder {
 public:
  virtual ~Feeder() = default;
  virtual void on_idle(Board& board, RunState& run) = 0;
  virtual void on_boot(Board& board, RunState& run) {
    (void)board;
    (void)run;
  }
  virtual void on_end(Board& board) { (void)board; }  // last look at the board before it goes
};

// Lets held keys go at their time, also while the chip sleeps.
class KeyRelease : public Device {
 public:
  KeyRelease(Keypad& keypad, RunState& run);
  uint64_t next_event() const override;
  void on_time(uint64_t now) override;
  bool runs_in_stop() const override { return true; }

 private:
  Keypad& keypad_;
  RunState& run_;
};

// Presses a key now and lets it go after ms, as a finger would.
void press_key(Board& board, RunState& run, Keypad::Key key, uint64_t ms);

class Runner {
 public:
  Runner(FlashImage& flash, std::function<void()> reset_entry);
  ~Runner();
  Runner(const Runner&) = delete;
  Runner& operator=(const Runner&) = delete;

  Persistent& persistent();
  RunState& state();
  // Boots until the feeder ends the run. 0: the feeder ended it; 1: a check of the feeder's
  // failed; 3: the firmware hung;
  // 4: the firmware did something the board does not allow (the message says what).
  int run(Feeder& feeder);

 private:
  int boot(Feeder& feeder);
  struct Shared;
  Shared* shared_;
  FlashImage& flash_;
  std::function<void()> reset_entry_;
};

}  // namespace sim
