// Feeds a run from a key script: each step starts when the CPU idles after the step before has
// run its time; the run ends when the firmware waits with no step left.
#pragma once
#include <memory>
#include <string>
#include <vector>
#include "runner.h"
#include "screen_reader.h"
#include "script.h"

namespace sim {

class ScriptFeeder : public Feeder {
 public:
  // Screens go to out_fd as 20 lines of UTF-8 text each; png_at_end: written when the run ends.
  ScriptFeeder(std::vector<ScriptLine> lines, int out_fd, std::string png_at_end = {});
  void on_idle(Board& board, RunState& run) override;
  void on_end(Board& board) override;

 private:
  void print_screen(Board& board);
  std::vector<ScriptLine> lines_;
  int out_fd_;
  std::string png_at_end_;
  std::unique_ptr<ScreenReader> reader_;
};

}  // namespace sim
