/*
 * Prints a command's closing line, timed on the steady clock so that a change of system time
 * cannot skew it.
 */
#include "summary.h"
#include <chrono>

namespace {
const auto started = std::chrono::steady_clock::now();  // the program's start
}  // namespace

void print_summary(std::FILE* to, const std::string& what) {
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
  std::fprintf(to, "flashtool: %s in %.2f s\n", what.c_str(), took.count());
}
