/*
 * Plays script steps when the board idles and writes screens as text or pictures. The position in
 * the script and the time until which it must wait live in RunState, while the feeder holds the
 * steps and a ScreenReader built on first use.
 */
#include "script_feeder.h"
#include <unistd.h>
#include "png_writer.h"

namespace sim {

namespace {
constexpr uint32_t kFaultLink = 0x02000100;  // where a scripted exception is taken to come from
constexpr uint32_t kHanziFont = 0x30000;
}  // namespace

ScriptFeeder::ScriptFeeder(std::vector<ScriptLine> lines, int out_fd, std::string png_at_end)
    : lines_(std::move(lines)), out_fd_(out_fd), png_at_end_(std::move(png_at_end)) {}

void ScriptFeeder::print_screen(Board& board) {
  if (!reader_) reader_ = std::make_unique<ScreenReader>(board.flash_data() + kHanziFont);
  std::string text = reader_->text(board.lcd.frame());
  for (size_t done = 0; done < text.size();) {
    // write() may take only part of the text, so the loop goes on from what was taken.
    ssize_t n = ::write(out_fd_, text.data() + done, text.size() - done);
    if (n <= 0) break;
    done += size_t(n);
  }
}

void ScriptFeeder::on_idle(Board& board, RunState& run) {
  if (board.now() < run.busy_until) return;
  while (run.next_line < lines_.size()) {
    // The index moves on before the step runs, so a step that returns from here is not repeated at
    // the next idle.
    const ScriptLine& l = lines_[run.next_line++];
    switch (l.kind) {
      case ScriptLine::Screen: print_screen(board); break;
      case ScriptLine::Png: write_png(l.file, board.lcd.frame()); break;
      case ScriptLine::Clock: board.rtc.set(l.time); break;
      case ScriptLine::Key:
      case ScriptLine::Hold: press_key(board, run, l.key, l.ms); return;
      case ScriptLine::Wait: run.busy_until = board.now() + l.ms * 1000000; return;
      case ScriptLine::RaiseFault: board.raise_fault(l.fault, kFaultLink); return;
    }
  }
  board.stop(Stop::ScriptDone);
}

void ScriptFeeder::on_end(Board& board) {
  if (!png_at_end_.empty()) write_png(png_at_end_, board.lcd.frame());
}

}  // namespace sim
