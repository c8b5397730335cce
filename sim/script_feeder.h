// Feeds a run from a key script. A step starts when the firmware next waits (the CPU idles)
// after the step before has run its time; after a wait or a fault, the screens, pictures, clock
// settings and waits that follow start at the wait's end even while the firmware is busy. The
// run ends when the firmware waits with no step left.
#pragma once
#include <memory>
#include <string>
#include <vector>
#include "device.h"
#include "runner.h"
#include "screen_reader.h"
#include "script.h"

namespace sim {

class ScriptFeeder : public Feeder {
 public:
  // Screens go to out_fd as 20 lines of UTF-8 text each; png_at_end: written when the run ends.
  ScriptFeeder(std::vector<ScriptLine> lines, int out_fd, std::string png_at_end = {});
  void on_idle(Board& board, RunState& run) override;
  void on_boot(Board& board, RunState& run) override;
  void on_end(Board& board) override;

 private:
  // Runs the steps that are due; key and fault steps only when the firmware idles.
  void step(Board& board, RunState& run, bool idle);
  void print_screen(Board& board);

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
  std::unique_ptr<ScreenReader> reader_;
};

}  // namespace sim
