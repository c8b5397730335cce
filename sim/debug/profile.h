// Where the image's time goes: executed instructions and estimated ARM7TDMI cycles per
// function, exclusive and through each call, over every boot of a run, written in the callgrind
// format that callgrind_annotate and KCachegrind read.
#pragma once
#include <cstdint>
#include <string>
#include "sim/cpu/call_tracker.h"
#include "sim/cpu/elf_symbols.h"
#include "sim/debug/shared_memory.h"

namespace sim {

class Profile : public CallListener {
 public:
  struct Cost {
    uint64_t instructions = 0, cycles = 0;
  };
  explicit Profile(const ElfSymbols& symbols);

  void enter(int depth, int fn, int caller) override;
  void leave(int depth, int fn, int caller) override;
  void charge(int fn, uint64_t instructions, uint64_t cycles) override;

  // The cost of fn's own instructions so far (fn -1: code outside the ELF's functions).
  const Cost& self(int fn) const { return self_[size_t(fn + 1)]; }
  std::string name(int fn) const;
  int functions() const { return symbols_.size(); }  // fn runs from -1 to functions() - 1
  const Cost& total() const { return total_; }        // of this boot
  // Throws std::runtime_error when the file cannot be written.
  void write(const std::string& path, const std::string& command) const;

 private:
  struct Edge {
    int32_t caller, callee;  // function + 1; callee 0 with calls 0: a free slot
    uint64_t calls;
    Cost inclusive;
  };
  static constexpr size_t kEdges = 1 << 14;
  Edge* edge(int caller, int callee);

  const ElfSymbols& symbols_;
  SharedArray<Cost> self_;
  SharedArray<Edge> edges_;
  SharedArray<uint64_t> lost_calls_;  // calls no free slot was left for
  // This boot's: the running total, and what it was as each open frame was entered.
  Cost total_;
  std::vector<Cost> entered_;
};

}  // namespace sim
