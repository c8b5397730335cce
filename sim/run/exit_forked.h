// The end of a process forked to run a boot or a share of a test's work: _exit, so that the
// parent's exit handlers and buffered output do not run twice. In the coverage build it first
// writes out the counts of the lines the process ran, which gcov leaves to an exit handler.
#pragma once

namespace sim {

[[noreturn]] void exit_forked(int status);

}  // namespace sim
