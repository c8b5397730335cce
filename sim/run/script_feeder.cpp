#include "sim/run/script_feeder.h"
#include <unistd.h>
#include <cstdio>
#include "hw/memory_map.h"
#include "sim/run/png_writer.h"

namespace sim {

namespace {
constexpr uint32_t kFaultLink = 0x02000100;  // where a scripted exception is taken to come from
}  // namespace

ScriptFeeder::ScriptFeeder(std::vector<ScriptLine> lines, int out_fd, std::string png_at_end,
                           bool marked)
    : lines_(std::move(lines)), out_fd_(out_fd), png_at_end_(std::move(png_at_end)),
      marked_(marked) {}

namespace {

void write_all(int fd, const std::string& text) {
  for (size_t done = 0; done < text.size();) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n <= 0) break;
    done += size_t(n);
  }
}

// "line 12, 3.250 s": where in the script and when in virtual time a screen was seen.
std::string moment(const ScriptLine& l, uint64_t now_ns) {
  char s[64];
  std::snprintf(s, sizeof s, "line %d, %llu.%03llu s", l.line,
                static_cast<unsigned long long>(now_ns / 1000000000),
                static_cast<unsigned long long>(now_ns / 1000000 % 1000));
  return s;
}

bool matches(const ScriptLine& l, const std::vector<std::string>& rows) {
  if (l.kind == ScriptLine::ExpectRow) return rows[size_t(l.row)] == l.text;
  bool found = false;
  for (const auto& r : rows) found = found || r.find(l.text) != std::string::npos;
  return found == (l.kind == ScriptLine::Expect);
}

std::string what_failed(const ScriptLine& l) {
  switch (l.kind) {
    case ScriptLine::Expect: return "expected '" + l.text + "' on the screen";
    case ScriptLine::ExpectNot: return "expected no '" + l.text + "' on the screen";
    default: return "expected row " + std::to_string(l.row + 1) + " to read '" + l.text + "'";
  }
}

}  // namespace

std::vector<std::string> ScriptFeeder::screen(Board& board) {
  if (!reader_) reader_ = std::make_unique<ScreenReader>(board.flash_data() + FLASH_HANZI_FONT);
  return reader_->lines(board.lcd.frame());
}

void ScriptFeeder::print_screen(Board& board, const ScriptLine& l) {
  std::string text = marked_ ? "-- " + moment(l, board.now()) + "\n" : "";
  for (const auto& row : screen(board)) text += row + "\n";
  write_all(out_fd_, text);
}

void ScriptFeeder::check(Board& board, const ScriptLine& l) {
  std::vector<std::string> rows = screen(board);
  if (matches(l, rows)) return;
  std::string text = "boxreader: " + moment(l, board.now()) + ": " + what_failed(l) + "; it shows:\n";
  for (size_t r = 0; r < rows.size(); ++r) {
    char number[24];
    std::snprintf(number, sizeof number, "%2zu |", r + 1);
    text += number + rows[r] + "\n";
  }
  write_all(STDERR_FILENO, text);
  board.stop(Stop::CheckFailed);
}

namespace {
bool is_press(const ScriptLine& l) { return l.kind == ScriptLine::Key || l.kind == ScriptLine::Hold; }
}  // namespace

bool ScriptFeeder::may_run(const ScriptLine& l, const RunState& run, Moment m) {
  if (l.kind == ScriptLine::Wait) return true;  // a wait starts as soon as the step before ends
  if (l.kind == ScriptLine::RaiseFault) return m == Moment::Idle;  // the CPU must run to take it
  if (is_press(l)) return m != Moment::Busy;  // a stopped chip waits for a key too
  return m != Moment::Busy || run.timed;      // after a key, what it shows comes when it waits
}

void ScriptFeeder::step(Board& board, RunState& run, Moment m) {
  while (board.now() >= run.busy_until && run.next_line < lines_.size()) {
    const ScriptLine& l = lines_[run.next_line];
    if (!may_run(l, run, m)) return;
    ++run.next_line;
    if (on_step) on_step(l);
    // A step without time of its own ends where it runs, or at the end of the wait that brought
    // it on, so that the waits after it keep their exact times.
    bool timeless = l.kind != ScriptLine::Wait && !is_press(l);
    if (timeless && !run.timed) run.busy_until = board.now();
    switch (l.kind) {
      case ScriptLine::Screen: print_screen(board, l); break;
      case ScriptLine::Expect:
      case ScriptLine::ExpectNot:
      case ScriptLine::ExpectRow: check(board, l); break;
      case ScriptLine::Png: write_png(l.file, board.lcd.frame()); break;
      case ScriptLine::Clock: board.rtc.set_at(l.time, run.busy_until); break;
      case ScriptLine::TagIn: board.rc531.field().put(*l.tag); break;
      case ScriptLine::TagOut: board.rc531.field().clear(); break;
      case ScriptLine::Key:
      case ScriptLine::Hold:
        press_key(board, run, l.key, l.ms);
        run.timed = 0;
        break;
      case ScriptLine::Wait:
        run.busy_until += l.ms * 1000000;
        run.timed = 1;
        board.reschedule();
        break;
      case ScriptLine::RaiseFault:
        run.timed = 1;
        // The steps after it run on the clock. The host build's handler does not come back
        // here; an emulated core takes the exception when the feeder has returned.
        board.reschedule();
        board.raise_fault(l.fault, kFaultLink);
        return;
    }
  }
}

void ScriptFeeder::end_if_done(Board& board, const RunState& run) {
  if (board.now() >= run.busy_until && run.next_line >= lines_.size())
    board.stop(Stop::ScriptDone);
}

void ScriptFeeder::on_idle(Board& board, RunState& run) {
  step(board, run, Moment::Idle);
  end_if_done(board, run);
}

void ScriptFeeder::on_boot(Board& board, RunState& run) {
  clock_.board = &board;
  clock_.run = &run;
  board.add_device(clock_);
  // The tags stay on the reader across a restart: put back those the steps so far left there.
  for (uint32_t i = 0; i < run.next_line && i < lines_.size(); ++i) {
    if (lines_[i].kind == ScriptLine::TagIn) board.rc531.field().put(*lines_[i].tag);
    if (lines_[i].kind == ScriptLine::TagOut) board.rc531.field().clear();
  }
}

uint64_t ScriptFeeder::Clock::next_event() const {
  if (!run) return kNever;
  bool stopped = board->stopped();
  if (run->next_line >= feeder_.lines_.size()) return stopped ? run->busy_until : kNever;
  // A key step waits for the firmware to idle, or for the chip to stop; a wait and what follows
  // one go by the clock.
  return feeder_.may_run(feeder_.lines_[run->next_line], *run,
                         stopped ? Moment::Stopped : Moment::Busy)
             ? run->busy_until
             : kNever;
}

void ScriptFeeder::Clock::on_time(uint64_t now) {
  if (now < run->busy_until) return;
  bool stopped = board->stopped();
  feeder_.step(*board, *run, stopped ? Moment::Stopped : Moment::Busy);
  if (stopped) feeder_.end_if_done(*board, *run);  // a run may end asleep, as one that idles
}

void ScriptFeeder::on_end(Board& board) {
  if (!png_at_end_.empty()) write_png(png_at_end_, board.lcd.frame());
}

}  // namespace sim
