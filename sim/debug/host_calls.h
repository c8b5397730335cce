// The host build's firmware calls, followed for the trace. The firmware that boxreader links is
// compiled with -finstrument-functions: each of its functions calls the hooks here on entry and
// exit. While no HostCalls is alive, a hook costs one test of a pointer.
#pragma once
#include <cstdint>
#include <vector>
#include "sim/cpu/call_tracker.h"
#include "sim/cpu/elf_symbols.h"

namespace sim {

// The running program's functions, for HostCalls. Throws FileError as ElfSymbols::from_file.
ElfSymbols host_symbols();

// One boot's calls, for its lifetime (one at a time): the listener hears each entry and exit,
// and on the end of the boot the exits of the calls still open.
class HostCalls {
 public:
  HostCalls(const ElfSymbols& symbols, CallListener& listener);
  ~HostCalls();
  HostCalls(const HostCalls&) = delete;
  HostCalls& operator=(const HostCalls&) = delete;

  void enter(const void* fn);
  void leave();

 private:
  const ElfSymbols& symbols_;
  CallListener& listener_;
  uintptr_t bias_;           // where the program was loaded
  std::vector<int> frames_;  // the open calls' functions, outermost first
};

}  // namespace sim
