// A trace of what the terminal did, in the Chrome trace JSON format that Perfetto and
// Chromium's trace viewer open, in virtual time: the firmware's calls (entry and exit of its
// functions, from CallTracker on the image, from HostCalls in the host build), the devices'
// events, and the key script's steps as marks. Every boot of a run writes into the one file; it
// holds at most a bound of events and says at its end whether it was cut there.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>
#include "sim/cpu/call_tracker.h"
#include "sim/cpu/elf_symbols.h"
#include "sim/debug/shared_memory.h"

namespace sim {

class Board;
struct ScriptLine;

class Trace : public CallListener {
 public:
  static constexpr uint64_t kDefaultLimit = 1000000;
  // Throws std::runtime_error when the file cannot be written.
  Trace(const std::string& path, uint64_t limit, const ElfSymbols& symbols);
  ~Trace() override;  // ends the file
  Trace(const Trace&) = delete;
  Trace& operator=(const Trace&) = delete;

  // One boot on board, for its lifetime: its device events go into the trace.
  class Boot {
   public:
    Boot(Trace& trace, Board& board, uint32_t number);
    ~Boot();
    Boot(const Boot&) = delete;
    Boot& operator=(const Boot&) = delete;

   private:
    Trace& trace_;
  };
  void step(const ScriptLine& line);  // a key script's step runs

  void enter(int depth, int fn, int caller) override;
  void leave(int depth, int fn, int caller) override;
  void charge(int, uint64_t, uint64_t) override {}

 private:
  enum Track { kCalls = 1, kDevices = 2, kScript = 3 };
  bool room();  // whether one more event fits; the first that does not cuts the trace
  void event(const std::string& name, char phase, Track track, uint64_t ns,
             const std::string& extra = {});
  void device(const char* what);
  void end_programs();  // writes the run of flash programs seen last as one slice

  std::FILE* out_;
  uint64_t limit_;
  const ElfSymbols& symbols_;
  struct Shared {
    uint64_t events;
    bool cut;
  };
  SharedArray<Shared> shared_{1};
  Board* board_ = nullptr;
  std::vector<bool> opened_;  // by depth: whether the frame's entry is in the trace
  uint64_t programs_ = 0, programs_from_ = 0, programs_to_ = 0;  // the run of flash programs
};

}  // namespace sim
