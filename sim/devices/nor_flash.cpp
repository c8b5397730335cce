/*
 * Turns bus writes into timed program and erase steps on the flash image. The header's write()
 * sends each cycle to command(), start_program() or write_while_busy(), depending on whether a
 * step is under way and where the sequence in cycle_ stands. Both start functions first pass
 * through begin_step(), which numbers the step and calls the observer, then record the work in
 * op_. The image changes only when settle() finds the end time reached and calls finish(), or when
 * a power cut leaves a step half done.
 */
#include "sim/devices/nor_flash.h"
#include <bit>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include "sim/common/hex.h"

namespace sim {

namespace {

constexpr uint32_t kUnlockAddr0 = 0x555, kUnlockAddr1 = 0x2AA;  // word addresses, bits A10-A0
constexpr uint8_t kUnlock0 = 0xAA, kUnlock1 = 0x55, kProgram = 0xA0, kEraseSetup = 0x80,
                  kBlockErase = 0x30, kSectorErase = 0x50, kReset = 0xF0;
constexpr uint16_t kBusDq7 = NorFlash::bus_word(0x80);  // chip line DQ7 on the processor's bus
static_assert(NorFlash::bus_word(0x40) == 0x1000);

// The lower half (rounded down) of the set bits of mask.
uint16_t lower_half_of_bits(uint16_t mask) {
  uint16_t part = 0;
  for (int n = std::popcount(mask) / 2; n > 0; --n) {
    // ANDing with the negated value isolates the lowest set bit. Mask 0x00B0 has three bits, so
    // one is taken and the result is 0x0010; a mask with one bit or none gives 0.
    uint16_t lowest = mask & uint16_t(-mask);
    part |= lowest;
    mask &= uint16_t(~lowest);
  }
  return part;
}

}  // namespace

void NorFlash::set_word(uint32_t offset, uint16_t value) {
  // The image is told of a change before its bytes are touched, here as in leave_partial() and
  // finish().
  image_.note_change(offset, 2);
  uint8_t* d = image_.data() + offset;
  d[0] = uint8_t(value);
  d[1] = uint8_t(value >> 8);
}

void NorFlash::out_of_range(const char* access, uint32_t offset) {
  throw std::logic_error(std::string("flash ") + access + " at " + hex(offset, 6) +
                         (offset >= FlashImage::kSize ? ": beyond 8 MB" : ": not a word of the chip"));
}

void NorFlash::write_while_busy(uint32_t offset, uint16_t value) {
  // Only a reset sent to a step that never ends gets through. Clearing op_ without finish() leaves
  // the old contents in place.
  if (op_.done_at != kNever || uint8_t(gather(value)) != kReset)
    throw std::logic_error("flash written at " + hex(offset, 6) + " while it is busy");
  op_ = {};
  cycle_ = Cycle::Read;
}

void NorFlash::command(uint32_t offset, uint8_t code) {
  // Byte offset 0xAAA becomes word address 0x555; higher address bits are ignored, so 0x1AAA
  // unlocks too.
  const uint32_t addr = (offset >> 1) & 0x7FF;
  const Cycle from = cycle_;
  cycle_ = Cycle::Read;  // anything that does not continue a sequence ends it
  switch (from) {
    case Cycle::Read:
      if (code == kUnlock0 && addr == kUnlockAddr0) cycle_ = Cycle::Unlock1;
      break;
    case Cycle::Unlock1:
      if (code == kUnlock1 && addr == kUnlockAddr1) cycle_ = Cycle::Unlock2;
      break;
    case Cycle::Unlock2:
      if (code == kProgram && addr == kUnlockAddr0) cycle_ = Cycle::ProgramSetup;
      if (code == kEraseSetup && addr == kUnlockAddr0) cycle_ = Cycle::EraseSetup;
      break;
    case Cycle::EraseSetup:
      if (code == kUnlock0 && addr == kUnlockAddr0) cycle_ = Cycle::EraseUnlock1;
      break;
    case Cycle::EraseUnlock1:
      if (code == kUnlock1 && addr == kUnlockAddr1) cycle_ = Cycle::EraseUnlock2;
      break;
    case Cycle::EraseUnlock2:
      // The last cycle's address picks the unit: masking rounds it down to the unit's start, which
      // needs sizes that are powers of two.
      if (code == kBlockErase) start_erase(offset & ~(kBlockSize - 1), kBlockSize, kBlockEraseNs);
      if (code == kSectorErase)
        start_erase(offset & ~(kSectorSize - 1), kSectorSize, kSectorEraseNs);
      break;
    case Cycle::ProgramSetup:
      break;  // handled in write()
  }
}

// The step's fields go in one by one: a struct built on the stack and copied whole stalls the
// copy on every word.
void NorFlash::begin_step(uint32_t offset, uint32_t size, uint16_t clears) {
  pending_.offset = offset;
  pending_.size = size;
  pending_.clears = clears;
  // The observer runs before steps_ goes up, so a cut it arms with n = 1 matches this step.
  // pending_ is already filled for leave_partial_cut().
  if (observer_) observer_(steps_ + 1, size != 0);
  ++steps_;
  if (steps_ == cut_at_step_ && cut_before_) power_cut("between two steps");
}

void NorFlash::leave_partial(const Step& step) {
  if (step.size) {
    image_.note_change(step.offset, step.size);
    std::memset(image_.data() + step.offset, 0xFF, step.size / 2);
    std::memset(image_.data() + step.offset + step.size / 2, 0x00, step.size / 2);
    return;
  }
  const uint16_t old = word(step.offset);
  // With old 0xFFFF and data 0xFF00, eight bits are due to clear; the lower four go, leaving
  // 0xFFF0.
  set_word(step.offset, uint16_t(old & ~lower_half_of_bits(uint16_t(old & ~step.clears))));
}

void NorFlash::start_program(uint32_t offset, uint16_t data) {
  begin_step(offset, 0, data);
  ++words_programmed_;
  const uint16_t old = word(offset);
  if (data & ~old) ++programs_over_zero_;
  const bool takes = words_programmed_ != fail_at_program_;
  const uint16_t result = takes ? uint16_t(old & data) : old;
  if (steps_ == cut_at_step_) {
    // A program that does not take has nothing to clear, hence data 0xFFFF.
    leave_partial({offset, 0, takes ? data : uint16_t(0xFFFF)});
    power_cut("while programming a word");
  }
  // Data polling: DQ7 reads the complement of the bit being programmed.
  const uint16_t status = uint16_t(~data & kBusDq7);
  op_ = {Op::Program, offset, 0, result, status, steps_ == hang_at_step_ ? kNever : now_ + kWordProgramNs};
}

void NorFlash::start_erase(uint32_t offset, uint32_t size, uint64_t ns) {
  begin_step(offset, size, 0);
  for (uint32_t s = offset; s < offset + size; s += kSectorSize) ++sector_erases_[s / kSectorSize];
  if (steps_ == cut_at_step_) {
    leave_partial({offset, size, 0});
    power_cut("while erasing");
  }
  const bool takes = ++erases_ != fail_at_erase_;
  // DQ7 reads 0 while erasing; an erase that does not take ends as one of no size.
  op_ = {Op::Erase, offset, takes ? size : 0, 0, 0, steps_ == hang_at_step_ ? kNever : now_ + ns};
}

void NorFlash::finish() {
  if (op_.kind == Op::Program) set_word(op_.offset, op_.result);
  else {
    image_.note_change(op_.offset, op_.size);
    std::memset(image_.data() + op_.offset, 0xFF, op_.size);
  }
  op_ = {};
}

void NorFlash::power_cut(const char* what) {
  // Disarming makes the cut fire once. op_ needs no reset, since both start functions throw before
  // they fill it.
  cut_at_step_ = 0;
  cut_before_ = false;
  cycle_ = Cycle::Read;
  throw Stop{Stop::PowerCut, std::string("power cut ") + what};
}

uint64_t NorFlash::erases(uint32_t sector_offset) const {
  return sector_offset < FlashImage::kSize ? sector_erases_[sector_offset / kSectorSize] : 0;
}

}  // namespace sim
