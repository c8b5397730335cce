// Following the firmware's calls from the blocks the core runs: calls and returns, a tail call,
// an interrupt, and an interrupt taken just as a call returns.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "sim/cpu/call_tracker.h"

namespace {

// Four functions of 0x100 bytes: A at 0x100, B at 0x200, C at 0x300, the handler H at 0x400.
const sim::ElfSymbols kSymbols({{0x100, 0x200, "A"}, {0x200, 0x300, "B"}, {0x300, 0x400, "C"},
                                {0x400, 0x500, "H"}});

// What the listener heard: "+B<A" enters B from A, "-B" leaves it; the costs by function.
struct Heard : sim::CallListener {
  void enter(int, int fn, int caller) override {
    log += "+" + name(fn) + (caller >= 0 ? "<" + name(caller) : "") + " ";
  }
  void leave(int, int fn, int) override { log += "-" + name(fn) + " "; }
  void charge(int fn, uint64_t instructions, uint64_t) override { cost[fn] += instructions; }
  static std::string name(int fn) { return fn < 0 ? "?" : kSymbols[fn].name; }
  std::string log;
  uint64_t cost[4] = {};
};

constexpr uint32_t kSp = 0x1000;
constexpr bool kCall = true, kNoCall = false;

TEST(CallTracker, CallsReturnsAndATailCall) {
  Heard heard;
  {
    sim::CallTracker t(kSymbols, {&heard});
    t.on_block(0x100, 8, kCall, kSp, 2, 4);       // A calls B; B returns to 0x108
    t.on_block(0x200, 8, kNoCall, kSp, 2, 4);     // B jumps into C: a tail call
    t.on_block(0x300, 4, kNoCall, kSp, 1, 3);     // C returns for B
    t.on_block(0x108, 4, kCall, kSp, 1, 3);       // back in A, which calls C
    t.on_block(0x300, 4, kNoCall, kSp, 1, 3);     // C
    t.on_block(0x10C, 4, kNoCall, kSp, 1, 3);
    t.on_repeat(10, 20);                          // a loop of A's, skipped over
  }
  EXPECT_EQ(heard.log, "+A +B<A -B +C<A -C +C<A -C -A ");
  EXPECT_EQ(heard.cost[0], 2u + 1 + 1 + 10);
  EXPECT_EQ(heard.cost[1], 2u);
  EXPECT_EQ(heard.cost[2], 2u);
}

TEST(CallTracker, InterruptsReturnWhereTheyCameIn) {
  Heard heard;
  sim::CallTracker t(kSymbols, {&heard});
  t.on_block(0x100, 8, kCall, kSp, 2, 4);  // A calls B
  // The interrupt comes just before B's first block: the call is still to come after it.
  t.on_exception(0x400, 0x200, kSp);
  t.on_block(0x400, 4, kNoCall, 0x2000, 1, 3);
  t.on_block(0x200, 8, kNoCall, kSp, 2, 4);  // the handler returned; B is entered
  // And one taken just as B returns: the handler's return ends B's call too.
  t.on_exception(0x400, 0x108, kSp);
  t.on_block(0x400, 4, kNoCall, 0x2000, 1, 3);
  t.on_block(0x108, 4, kNoCall, kSp, 1, 3);
  t.on_block(0x10C, 4, kNoCall, kSp, 1, 3);  // still in A: no tail call from B
  EXPECT_EQ(heard.log, "+A +H<A -H +B<A +H<B -H -B ");
}

TEST(CallTracker, ARecursiveCallReturnsAtItsOwnStackDepth) {
  Heard heard;
  sim::CallTracker t(kSymbols, {&heard});
  t.on_block(0x200, 8, kCall, kSp, 2, 4);       // B calls B, to return to 0x208
  t.on_block(0x200, 8, kNoCall, kSp, 2, 4);     // the inner B
  t.on_block(0x208, 4, kNoCall, kSp - 16, 1, 3);  // a loop in the inner B: deeper stack, no return
  t.on_block(0x208, 4, kNoCall, kSp, 1, 3);     // the return
  EXPECT_EQ(heard.log, "+B +B<B -B ");
}

}  // namespace
