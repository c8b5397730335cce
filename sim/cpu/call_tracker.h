// Follows the firmware's calls from the blocks the emulated core runs, for the profile and the
// trace. A block after one that ended in a call enters the function it lies in; a block at the
// return address of a frame, with the stack back where that call left it, returns there (and
// from every frame above); an exception enters a frame that returns to the interrupted
// instruction; a branch into another function without a call is a tail call, which takes the
// place of the frame it leaves.
#pragma once
#include <cstdint>
#include <vector>
#include "sim/cpu/elf_symbols.h"

namespace sim {

// What the core tells the trackers of its code, as the blocks run.
class CoreObserver {
 public:
  virtual ~CoreObserver() = default;
  // The block [addr, addr + size) runs (ending in a call if call), at these costs.
  virtual void on_block(uint32_t addr, uint32_t size, bool call, uint32_t sp,
                        uint64_t instructions, uint64_t cycles) = 0;
  // Passes of a loop in the code running now, which the core skipped over at once.
  virtual void on_repeat(uint64_t instructions, uint64_t cycles) = 0;
  // An exception enters handler; it returns to resume, where sp is the interrupted stack.
  virtual void on_exception(uint32_t handler, uint32_t resume, uint32_t sp) = 0;
};

// Told of every change of the current function.
class CallListener {
 public:
  virtual ~CallListener() = default;
  // fn (an index in the symbols, or -1 outside them) entered at depth, called from caller.
  virtual void enter(int depth, int fn, int caller) = 0;
  virtual void leave(int depth, int fn, int caller) = 0;
  // The costs of a block of fn.
  virtual void charge(int fn, uint64_t instructions, uint64_t cycles) = 0;
};

class CallTracker : public CoreObserver {
 public:
  CallTracker(const ElfSymbols& symbols, std::vector<CallListener*> listeners);
  ~CallTracker() override;  // leaves every frame still open
  void on_block(uint32_t addr, uint32_t size, bool call, uint32_t sp, uint64_t instructions,
                uint64_t cycles) override;
  void on_repeat(uint64_t instructions, uint64_t cycles) override;
  void on_exception(uint32_t handler, uint32_t resume, uint32_t sp) override;

 private:
  static constexpr size_t kMaxDepth = 1024;  // deeper (a runaway recursion) calls become jumps
  static constexpr uint32_t kNoReturn = ~0u;
  struct Frame {
    int fn;
    uint32_t ret, sp;
    bool call_pending;  // the interrupted block had ended in a call
    uint32_t call_return;
  };
  void push(int fn, uint32_t ret, uint32_t sp);
  void pop();
  bool returns_to(uint32_t addr, uint32_t sp);

  const ElfSymbols& symbols_;
  std::vector<CallListener*> listeners_;
  std::vector<Frame> frames_;
  bool call_pending_ = false;
  uint32_t call_return_ = 0;
};

}  // namespace sim
