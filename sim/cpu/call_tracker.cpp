/*
 * Rebuilds the call stack from the stream of executed blocks and reports its changes to the
 * listeners. on_block first looks for a frame the block returns to, then turns a call left pending
 * by the previous block into a new frame, and last charges the block's costs. push and pop
 * announce each frame they add or remove, so listeners see properly nested calls, down to the
 * destructor.
 */
#include "sim/cpu/call_tracker.h"

namespace sim {

CallTracker::CallTracker(const ElfSymbols& symbols, std::vector<CallListener*> listeners)
    : symbols_(symbols), listeners_(std::move(listeners)) {
  frames_.reserve(kMaxDepth);
}

CallTracker::~CallTracker() {
  while (!frames_.empty()) pop();
}

void CallTracker::push(int fn, uint32_t ret, uint32_t sp) {
  int caller = frames_.empty() ? -1 : frames_.back().fn;
  frames_.push_back({fn, ret, sp, false, 0});
  for (CallListener* l : listeners_) l->enter(int(frames_.size()) - 1, fn, caller);
}

void CallTracker::pop() {
  int depth = int(frames_.size()) - 1;
  int caller = depth > 0 ? frames_[size_t(depth) - 1].fn : -1;
  for (CallListener* l : listeners_) l->leave(depth, frames_.back().fn, caller);
  frames_.pop_back();
}

// Returns from the frames down to the one that returns to addr at sp, if any does.
bool CallTracker::returns_to(uint32_t addr, uint32_t sp) {
  for (size_t i = frames_.size(); i-- > 0;) {
    if (frames_[i].ret != addr || sp < frames_[i].sp) continue;
    // An exception's frame gives back the pending call it interrupted; an ordinary frame holds
    // false, which clears it. on_block tests the result right after.
    call_pending_ = frames_[i].call_pending;
    call_return_ = frames_[i].call_return;
    while (frames_.size() > i) pop();
    // An interrupt taken just as a call returned resumes at the return address: both end here.
    while (!frames_.empty() && frames_.back().ret == addr && sp >= frames_.back().sp) pop();
    return true;
  }
  return false;
}

void CallTracker::on_block(uint32_t addr, uint32_t size, bool call, uint32_t sp,
                           uint64_t instructions, uint64_t cycles) {
  int fn = symbols_.find(addr);
  bool returned = returns_to(addr, sp);
  // After a calling block at 0x100 of 8 bytes, a next block at 0x108 means that no callee ran, so
  // nothing is entered.
  if (call_pending_ && addr != call_return_ && frames_.size() < kMaxDepth) {
    push(fn, call_return_, sp);
  } else if (frames_.empty()) {
    push(fn, kNoReturn, sp);
  } else if (frames_.back().fn != fn && !returned) {  // a tail call, or a jump out of the code
    // The copy outlives pop; its ret and sp let the new function return to the old one's caller.
    Frame f = frames_.back();
    pop();
    push(fn, f.ret, f.sp);
  }
  call_pending_ = call;
  call_return_ = addr + size;
  for (CallListener* l : listeners_) l->charge(fn, instructions, cycles);
}

void CallTracker::on_repeat(uint64_t instructions, uint64_t cycles) {
  int fn = frames_.empty() ? -1 : frames_.back().fn;
  for (CallListener* l : listeners_) l->charge(fn, instructions, cycles);
}

void CallTracker::on_exception(uint32_t handler, uint32_t resume, uint32_t sp) {
  if (frames_.size() >= kMaxDepth) return;
  Frame interrupted_state{0, 0, 0, call_pending_, call_return_};
  // Otherwise the handler's first block would count as the callee of the interrupted call.
  call_pending_ = false;
  push(symbols_.find(handler), resume, sp);
  frames_.back().call_pending = interrupted_state.call_pending;
  frames_.back().call_return = interrupted_state.call_return;
}

}  // namespace sim
