// Feeds a run from a key script. A key step starts when the firmware next waits (the CPU idles,
// or the chip is in stop mode) after the step before has run its time. A wait starts as soon as
// the step before has run its time, busy or not, and the screens, pictures, clock settings and
// tag steps after a wait or a fault run on the clock; after a key they wait for the firmware.
// The run ends when the firmware waits, or the chip stops, with no step left.
#pragma once
#include <memory>
#include <string>
#include <vector>
#include "sim/board/device.h"
#include "sim/run/runner.h"
#include "sim/run/screen_reader.h"
#include "sim/run/script.h"

namespace sim {

class ScriptFeeder : public Feeder {
 public:
  // Screens go to out_fd as 20 lines of UTF-8 text each, after a mark line naming the script
  // line and the virtual time when marked; png_at_end: written when the run ends. A failed
  // expect line prints itself and the screen on standard error and ends the run with
  // Stop::CheckFailed.
  ScriptFeeder(std::vector<ScriptLine> lines, int out_fd, std::string png_at_end = {},
               bool marked = false);
  void on_idle(Board& board, RunState& run) override;
  void on_boot(Board& board, RunState& run) override;
  void on_end(Board& board) override;
  std::function<void(const ScriptLine&)> on_step;  // told of each step as it runs

 private:
  // Where the firmware is when a step comes due.
  enum class Moment { Busy, Idle, Stopped };
  static bool may_run(const ScriptLine& l, const RunState& run, Moment m);
  void step(Board& board, RunState& run, Moment m);  // runs the steps that are due
  void end_if_done(Board& board, const RunState& run);
  std::vector<std::string> screen(Board& board);
  void print_screen(Board& board, const ScriptLine& l);
  void check(Board& board, const ScriptLine& l);

  // Brings the script on when a step's time is up, idle or not.
  class Clock : public Device {
   public:
    explicit Clock(ScriptFeeder& feeder) : feeder_(feeder) {}
    uint64_t next_event() const override;
    void on_time(uint64_t now) override;
    bool runs_in_stop() const override { return true; }
    Board* board = nullptr;
    RunState* run = nullptr;

   private:
    ScriptFeeder& feeder_;
  };
  Clock clock_{*this};
  std::vector<ScriptLine> lines_;
  int out_fd_;
  std::string png_at_end_;
  bool marked_;
  std::unique_ptr<ScreenReader> reader_;
};

}  // namespace sim
