/*
 * Draws a percentage line on standard error, limiting redraws from set() to one per 100 ms.
 */
#include "progress.h"
#include <unistd.h>
#include <cstdio>

namespace {

constexpr auto kRedraw = std::chrono::milliseconds(100);

}  // namespace

Progress::Progress(std::string what, uint64_t total)
    : on_terminal_(isatty(STDERR_FILENO) == 1), what_(std::move(what)), total_(total) {
  draw(0);
}

// Draws once more, since set() may have skipped the last figure, and ends the line so that later
// messages start on their own.
Progress::~Progress() {
  draw(done_);
  if (on_terminal_) std::fputc('\n', stderr);
}

void Progress::set(uint64_t done) {
  done_ = done;
  if (std::chrono::steady_clock::now() - drawn_ >= kRedraw) draw(done);
}

void Progress::draw(uint64_t done) {
  if (!on_terminal_) return;
  // Capped at 100 when done exceeds the total; a total of 0 shows 0 instead of dividing by it.
  const unsigned percent = total_ ? unsigned((done < total_ ? done : total_) * 100 / total_) : 0;
  std::fprintf(stderr, "\r%s %3u%%\033[K", what_.c_str(), percent);
  std::fflush(stderr);
  drawn_ = std::chrono::steady_clock::now();
}
