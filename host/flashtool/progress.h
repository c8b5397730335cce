// A progress line for long work: "importing dfk.dbf  42%" on standard error, redrawn a few
// times a second; when the work ends the line stays with the figure it reached, so that the
// screen keeps what was done. Only on a terminal: output that goes to a file or a pipe (a
// script's, a test's) never holds it.
#pragma once
#include <chrono>
#include <cstdint>
#include <string>

class Progress {
 public:
  Progress(std::string what, uint64_t total);
  ~Progress();
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  void set(uint64_t done);  // done of total

 private:
  void draw(uint64_t done);

  const bool on_terminal_;
  const std::string what_;
  const uint64_t total_;
  uint64_t done_ = 0;
  std::chrono::steady_clock::time_point drawn_;
};
