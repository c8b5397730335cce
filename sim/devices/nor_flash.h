// NOR flash chip on the board's 16-bit bus at address 0: an 8 MB part with 4 KB sectors and
// 64 KB blocks (the SST39VF6401B command set: unlock cycles at word addresses 0x555 and 0x2AA,
// 0x50 erases a 4 KB sector, 0x30 a 64 KB block, 0xA0 programs one word).
//
// The contents live in the FlashImage, as words in the processor's view. Command cycles are
// decoded through the board's interleaved data lines (processor bit 2i drives chip line i, bit
// 2i+1 chip line 8+i); data words go through the same wiring both ways and are stored as the
// processor wrote them. Only the chip's low byte (DQ7-DQ0) carries a command code, as on the part.
// A cycle that does not continue a command sequence returns the chip to read mode.
//
// Times (datasheet typical values, in virtual time): word program 7 us, 4 KB sector erase 18 ms,
// 64 KB block erase 18 ms. While an operation runs every read answers with the status word:
// DQ6 toggles on each read, DQ7 reads the complement of the programmed bit 7 (0 while erasing),
// the other lines read 0. The new contents appear when the operation completes. The chip raises
// no interrupt, so it is no timed device of the board: the first look at it from its end time on
// (a bus cycle, busy(), the contents through the board) finds the operation done.
//
// Programming only clears bits: the cell keeps old AND new. Writing to the chip while it is busy
// (other than the reset command to a step that never ends), at an odd address or beyond 8 MB is
// a firmware fault (std::logic_error).
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include "hw/memory_map.h"
#include "sim/board/device.h"
#include "sim/devices/flash_image.h"
#include "sim/board/stop.h"

namespace sim {

class NorFlash {
 public:
  static constexpr uint64_t kWordProgramNs = 7'000;
  static constexpr uint64_t kSectorEraseNs = 18'000'000;  // 4 KB
  static constexpr uint64_t kBlockEraseNs = 18'000'000;   // 64 KB
  static constexpr uint32_t kSectorSize = FLASH_SMALL_SECTOR_SIZE, kBlockSize = FLASH_SECTOR_SIZE;

  NorFlash(FlashImage& image, const uint64_t& now) : image_(image), now_(now) {}
  // Bus read: contents, or status while busy.
  uint16_t read(uint32_t offset) {
    if (offset >= FlashImage::kSize) out_of_range("read", offset);
    return busy() ? status() : word(offset & ~1u);
  }
  // Bus write: command cycles and data words.
  void write(uint32_t offset, uint16_t value) {
    if (offset >= FlashImage::kSize || (offset & 1)) out_of_range("write", offset);
    if (busy()) return write_while_busy(offset, value);
    if (cycle_ == Cycle::ProgramSetup) {  // the data word, unconverted
      cycle_ = Cycle::Read;
      return start_program(offset, value);
    }
    command(offset, uint8_t(gather(value)));  // only chip lines DQ7-DQ0 carry a command code
  }
  FlashImage& image() { return image_; }
  // Ends the operation under way if its time has come; every look at the chip does it first.
  void settle() {
    if (op_.kind != Op::None && now_ >= op_.done_at) finish();
  }
  bool busy() {
    settle();
    return op_.kind != Op::None;
  }
  // The time the operation under way ends (kNever for a step that never ends), 0 when idle.
  uint64_t busy_until() const { return op_.kind == Op::None ? 0 : op_.done_at; }

  // The board's data-line wiring: the word a chip line pattern takes on the processor's bus, and
  // back. Every command cycle crosses it, so each way spreads or gathers the bits in four steps.
  static constexpr uint16_t bus_word(uint16_t chip) {
    return uint16_t(spread(chip & 0xFF) | spread(chip >> 8) << 1);
  }
  static constexpr uint16_t chip_word(uint16_t bus) {
    return uint16_t(gather(bus) | gather(uint16_t(bus >> 1)) << 8);
  }

  // Counters since the board came up (steps = word programs + erases, in order).
  uint64_t words_programmed() const { return words_programmed_; }
  // Erases that cleared the 4 KB sector holding sector_offset: its own erases and those of the
  // 64 KB block around it.
  uint64_t erases(uint32_t sector_offset) const;
  uint64_t steps() const { return steps_; }
  // Word programs that asked for a 1 where the cell already held 0 (the word reads back as the
  // AND of old and new contents).
  uint64_t programs_over_zero() const { return programs_over_zero_; }

  // Fault injection for tests: the power goes in the nth step from now (1 = the next one) and
  // the run stops with Stop::PowerCut; or the nth program step from now does not take (the word
  // keeps its old contents). 0 cancels.
  // A Partial cut leaves that step partly done: a program has cleared the lower half (rounded
  // down) of the bits it was to clear; an erase has reached the first half of its sector or
  // block, which reads erased, while the second half reads 0 (neither the old contents nor
  // erased). A Before cut goes just as the step is about to begin: every earlier step is whole.
  enum class Cut { Partial, Before };
  void cut_power_after(uint64_t n, Cut how = Cut::Partial) {
    cut_at_step_ = n ? steps_ + n : 0;
    cut_before_ = how == Cut::Before;
  }
  void fail_program_step(uint64_t n) { fail_at_program_ = n ? words_programmed_ + n : 0; }
  // The nth step from now never ends: the chip answers with its toggling status until a reset
  // command (0xF0) returns it to read mode, the cell or unit as it was. The nth erase from now
  // ends in time but does not take: the unit keeps its contents.
  void hang_step(uint64_t n) { hang_at_step_ = n ? steps_ + n : 0; }
  void fail_erase_step(uint64_t n) { fail_at_erase_ = n ? erases_ + n : 0; }

  // Called as each program or erase step begins, before the chip acts on it, with the step's
  // number (steps() once it has begun) and whether it is an erase. Faults armed from the call
  // for one step from now hit this very step.
  using StepObserver = std::function<void(uint64_t step, bool erase)>;
  void observe_steps(StepObserver observer) { observer_ = std::move(observer); }
  // For an observer: leaves in the image what a Partial cut of the step now beginning leaves,
  // while the step itself goes on as if the power had stayed (a check that branches off the run
  // puts the image back before it goes on).
  void leave_partial_cut() { leave_partial(pending_); }

 private:
  enum class Cycle { Read, Unlock1, Unlock2, ProgramSetup, EraseSetup, EraseUnlock1, EraseUnlock2 };
  struct Op {
    enum Kind { None, Program, Erase } kind = None;
    uint32_t offset = 0;   // word being programmed, or start of the erase unit
    uint32_t size = 0;     // erase unit in bytes
    uint16_t result = 0;   // the word's contents once programmed
    uint16_t status = 0;   // what reads return, DQ6 toggling on each (processor's bit order)
    uint64_t done_at = 0;  // kNever for a step that never ends by itself
  };

  static constexpr uint16_t kBusDq6 = 0x1000;  // the toggle bit, chip line 6, on the processor's bus

  // Bits 0-7 of x to the even bits, and the even bits of x back to bits 0-7.
  static constexpr uint16_t spread(uint32_t x) {
    x = (x | x << 4) & 0x0F0F;
    x = (x | x << 2) & 0x3333;
    return uint16_t((x | x << 1) & 0x5555);
  }
  static constexpr uint16_t gather(uint32_t x) {
    x &= 0x5555;
    x = (x | x >> 1) & 0x3333;
    x = (x | x >> 2) & 0x0F0F;
    return uint16_t((x | x >> 4) & 0x00FF);
  }
  struct Step {
    uint32_t offset;  // the word, or the start of the erase unit
    uint32_t size;    // 0 for a word program
    uint16_t clears;  // a word program's data: the bits it clears are its 0 bits
  };
  void command(uint32_t offset, uint8_t code);
  [[noreturn]] static void out_of_range(const char* access, uint32_t offset);
  void write_while_busy(uint32_t offset, uint16_t value);
  uint16_t status() {
    toggle_ = !toggle_;
    return toggle_ ? op_.status ^ kBusDq6 : op_.status;
  }
  void finish();
  void start_program(uint32_t offset, uint16_t data);
  void start_erase(uint32_t offset, uint32_t size, uint64_t ns);
  void begin_step(uint32_t offset, uint32_t size, uint16_t clears);
  void leave_partial(const Step& step);
  [[noreturn]] void power_cut(const char* what);
  uint16_t word(uint32_t offset) const {
    const uint8_t* d = image_.data() + offset;
    return uint16_t(d[0] | d[1] << 8);
  }
  void set_word(uint32_t offset, uint16_t value);

  FlashImage& image_;
  const uint64_t& now_;
  Cycle cycle_ = Cycle::Read;
  Op op_;
  bool toggle_ = false;
  uint64_t words_programmed_ = 0, steps_ = 0, programs_over_zero_ = 0;
  uint64_t cut_at_step_ = 0, fail_at_program_ = 0, hang_at_step_ = 0, fail_at_erase_ = 0, erases_ = 0;
  bool cut_before_ = false;
  StepObserver observer_;
  Step pending_{};
  std::array<uint64_t, FlashImage::kSize / kSectorSize> sector_erases_{};
};

}  // namespace sim
