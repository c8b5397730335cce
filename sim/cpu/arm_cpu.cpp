/*
 * Runs the firmware image on Unicorn's ARM core, with RAM mapped directly and the flash chip,
 * registers and link device reached through callbacks into the board. As each block is entered its
 * instructions are counted and turned into virtual time, and then a pending fault or interrupt is
 * taken in its place. Callbacks run inside the emulator, so what they throw is held in failure_
 * and thrown again by emulate(), which every run and call goes through. Loops that only wait are
 * skipped up to the next device event. The debugger's hooks are added by debug().
 */
#include "sim/cpu/arm_cpu.h"
#include <unicorn/unicorn.h>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>
#include "hw/memory_map.h"
#include "sim/cpu/arm_timing.h"
#include "sim/common/hex.h"

namespace sim {

namespace {

constexpr uint32_t kRegisterBase = 0x01C00000, kRegisterSize = 0x00400000;
constexpr uint32_t kLinkBase = 0x04000000, kCacheTagBase = 0x10000000, kFarSize = 0x10000;
constexpr uint32_t kStackFill = 0xA5A5A5A5;
constexpr uint32_t kCallReturn = 0x02000004;  // header word 1: never executed, ends a call
constexpr uint32_t kIrqMask = 0x80, kThumb = 0x20, kModeMask = 0x1F;

// The stacks the reset handler sets up, highest first; the user stack grows down to the image.
struct StackArea {
  const char* mode;
  uint32_t top, size;
};
// Each top less its size is the next top: 0x0207FC00 - 3840 = 0x0207ED00. The size of 0 tells
// stack_use() to measure down to the end of the image instead.
constexpr StackArea kStacks[] = {
    {"FIQ", 0x0207FC00, 3840},        {"IRQ", 0x0207ED00, 4352},
    {"abort", 0x0207DC00, 4352},      {"undefined", 0x0207CB00, 4352},
    {"supervisor", 0x0207BA00, 4352}, {"system", 0x0207A900, 0},
};

void check(uc_err err, const char* what) {
  if (err != UC_ERR_OK) throw std::runtime_error(std::string(what) + ": " + uc_strerror(err));
}

// Whether an ARM instruction word writes memory (STR, STRB, STRH, STM, SWP).
bool is_store(uint32_t insn) {
  if ((insn >> 28) == 0xF) return false;
  uint32_t op = (insn >> 25) & 7;
  bool load = insn & (1u << 20);
  // A register-offset form with bit 4 set is not a transfer at all, so it must not count as a
  // store.
  if (op == 2 || op == 3) return !load && !(op == 3 && (insn & 0x10));  // single transfer
  if (op == 4) return !load;                                         // block transfer
  // Bits 7 and 4 both set mark multiplies, swaps and halfword transfers. With bits 6 and 5 clear
  // only multiplies and swaps are left, and the mask picks out the swaps, leaving the byte bit
  // free.
  if (op == 0 && (insn & 0x90) == 0x90) {
    if ((insn & 0x60) == 0) return (insn & 0x0FB00FF0) == 0x01000090;  // SWP, SWPB
    return !load;                                                       // STRH
  }
  return false;
}

constexpr int kStateRegs[17] = {
    UC_ARM_REG_R0, UC_ARM_REG_R1, UC_ARM_REG_R2,  UC_ARM_REG_R3,  UC_ARM_REG_R4,  UC_ARM_REG_R5,
    UC_ARM_REG_R6, UC_ARM_REG_R7, UC_ARM_REG_R8,  UC_ARM_REG_R9,  UC_ARM_REG_R10, UC_ARM_REG_R11,
    UC_ARM_REG_R12, UC_ARM_REG_SP, UC_ARM_REG_LR, UC_ARM_REG_PC, UC_ARM_REG_CPSR};

}  // namespace

// The emulator keeps pointers to this object, to ram_'s storage and to the entries of windows_, so
// none of them may move while uc_ is open. The image's end is rounded up to 8 bytes: 0x02012345
// becomes 0x02012348.
ArmCpu::ArmCpu(Board& board, const ArmImage& image)
    : board_(board), ram_(RAM_SIZE, 0), image_end_((image.bss_end + 7) & ~7u) {
  check(uc_open(UC_ARCH_ARM, UC_MODE_ARM, &uc_), "cannot start the ARM emulator");
  check(uc_ctl_set_cpu_model(uc_, UC_CPU_ARM_TI925T), "no ARMv4T core in the emulator");
  check(uc_mem_map_ptr(uc_, RAM_BASE, RAM_SIZE, UC_PROT_ALL, ram_.data()), "RAM");
  check(uc_mmio_map(uc_, 0, FLASH_SIZE, flash_read, this, flash_write, this), "flash");
  windows_ = {Window{this, kRegisterBase}, Window{this, kLinkBase}, Window{this, kCacheTagBase}};
  constexpr uint32_t kSizes[] = {kRegisterSize, kFarSize, kFarSize};
  for (int i = 0; i < 3; ++i)
    check(uc_mmio_map(uc_, windows_[i].base, kSizes[i], window_read, &windows_[i], window_write,
                      &windows_[i]),
          "bus window");
  // A hook whose first address (1) is above its last (0) applies to all addresses.
  uc_hook hook;
  check(uc_hook_add(uc_, &hook, UC_HOOK_BLOCK, reinterpret_cast<void*>(on_block), this, 1, 0),
        "block hook");
  check(uc_hook_add(uc_, &hook, UC_HOOK_INTR, reinterpret_cast<void*>(on_interrupt), this, 1, 0),
        "exception hook");

  // The loader places the image; the rest of RAM is filled so that stack use can be measured.
  for (size_t i = 0; i + 4 <= ram_.size(); i += 4) std::memcpy(&ram_[i], &kStackFill, 4);
  // These copies come after the fill, which would overwrite them. The vector table is zeroed
  // rather than left filled, because exception() takes a zero entry to mean that no handler is
  // installed.
  std::memcpy(&ram_[image.load - RAM_BASE], image.bytes.data(), image.bytes.size());
  std::memcpy(&ram_[RAM_RETAINED - RAM_BASE], board_.retained_ram(), RAM_RETAINED_SIZE);
  std::memset(&ram_[RAM_VECTORS - RAM_BASE], 0, RAM_VECTORS_SIZE);
  board_.map_ram_at(ram_.data(), RAM_BASE, RAM_SIZE);
  board_.attach(this);
  // Supervisor mode, IRQ and FIQ masked, as after reset.
  set_reg(UC_ARM_REG_CPSR, 0xD3);
}

ArmCpu::~ArmCpu() {
  board_.attach(nullptr);
  uc_close(uc_);
}

uint32_t ArmCpu::reg(int id) const {
  uint32_t v = 0;
  uc_reg_read(uc_, id, &v);
  return v;
}

void ArmCpu::set_reg(int id, uint32_t v) { uc_reg_write(uc_, id, &v); }

uint32_t ArmCpu::ram_word(uint32_t addr) const {
  uint32_t v = 0;
  // Comparing the offset with RAM_SIZE - 4 keeps the whole word inside RAM without an addition
  // that could wrap. Addresses elsewhere read as 0.
  if (addr >= RAM_BASE && addr - RAM_BASE <= RAM_SIZE - 4)
    std::memcpy(&v, &ram_[addr - RAM_BASE], 4);
  return v;
}

bool ArmCpu::irq_masked() const { return reg(UC_ARM_REG_CPSR) & kIrqMask; }

// Only notes the fault. block() enters the handler when the next block starts, and a second fault
// raised before then replaces the first.
void ArmCpu::raise_fault(Fault kind, uint32_t link) { fault_ = {true, kind, link}; }

// C++ exceptions must not unwind through the emulator's C frames. The first one is kept and the
// emulator asked to stop; callbacks that still arrive do nothing until emulate() has taken it out
// of failure_.
template <typename F>
void ArmCpu::guarded(F&& f) {
  if (failure_) return;  // the run is over; the emulator is on its way out
  try {
    f();
  } catch (...) {
    failure_ = std::current_exception();
    uc_emu_stop(uc_);
  }
}

// Ends only by an exception, normally the board's Stop, since emulate() with an end address of 0
// has no point at which to return.
void ArmCpu::run() {
  emulate(uint32_t(RAM_BASE), 0);
  throw std::logic_error("the image left the emulator without a stop");
}

// Runs from the start of RAM until the CPU first idles. The replaced on_idle throws a Stop, which
// travels through guarded() and emulate() to the catch below; a Stop for another reason goes on to
// the caller.
void ArmCpu::run_to_idle() {
  auto previous = board_.on_idle;
  board_.on_idle = [this] { board_.stop(Stop::ScriptDone); };
  try {
    emulate(uint32_t(RAM_BASE), 0);
  } catch (const Stop& s) {
    board_.on_idle = previous;
    if (s.reason != Stop::ScriptDone) throw;
  }
}

// Runs one firmware function on the present memory and puts the core's registers back afterwards;
// what the function changed in RAM or devices stays. The arguments go into registers from r0 up,
// so only the four that the ARM calling convention passes that way will do.
uint32_t ArmCpu::call(uint32_t addr, std::initializer_list<uint32_t> args) {
  std::array<uint32_t, 17> saved;
  for (int i = 0; i < 17; ++i) saved[i] = reg(kStateRegs[i]);
  // Written before SP and LR, which are banked by mode: set earlier, they could land in another
  // mode's registers.
  set_reg(UC_ARM_REG_CPSR, 0xDF);  // system mode, interrupts masked: the function alone
  int r = UC_ARM_REG_R0;
  for (uint32_t a : args) set_reg(r++, a);
  // Leaves 64 bytes below the interrupted stack pointer and aligns to 8 as the calling convention
  // asks: 0x0207A8F4 gives 0x0207A8B0.
  set_reg(UC_ARM_REG_SP, (saved[13] - 64) & ~7u);
  set_reg(UC_ARM_REG_LR, kCallReturn);
  emulate(addr, kCallReturn);
  uint32_t result = reg(UC_ARM_REG_R0);
  for (int i = 0; i < 17; ++i) set_reg(kStateRegs[i], saved[i]);
  return result;
}

void ArmCpu::emulate(uint32_t pc, uint32_t until) {
  for (;;) {
    // Each start runs until the end address, an error or a stop from a callback. The rest of the
    // loop tells these apart and picks up again at the core's pc.
    uc_err err = uc_emu_start(uc_, pc, until ? until : 0xFFFFFFFFu, 0, 0);
    sync();
    // Copied out before anything below can throw, so the board has the retained area however the
    // run ends.
    std::memcpy(board_.retained_ram(), &ram_[RAM_RETAINED - RAM_BASE], RAM_RETAINED_SIZE);
    // The exchange empties failure_, as guarded() would otherwise ignore each callback of a later
    // run.
    if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
    pc = reg(UC_ARM_REG_PC);
    if (err == UC_ERR_OK) {
      if (until && pc == until) return;
      continue;  // stopped to take an exception: go on where it left the core
    }
    if (pc == 0) board_.stop(Stop::Restart, "jump to the loader");
    if (err == UC_ERR_INSN_INVALID || err == UC_ERR_EXCEPTION) {
      // The undefined instruction at pc: the loader's vector enters the handler.
      if (gdb_) debug_stop(pc, gdb_signal::kIll);
      exception(mode::kUndefined, hw::fault_slot(Fault::Undefined), pc + 4);
      pc = reg(UC_ARM_REG_PC);
      continue;
    }
    if (gdb_) debug_stop(pc, gdb_signal::kSegv);  // GDB may look before the run ends
    throw std::runtime_error("the image ran away: " + std::string(uc_strerror(err)) + " at " +
                             hex(pc));
  }
}

void ArmCpu::exception(uint32_t mode, uint32_t slot, uint32_t link) {
  // Looked up before any core state changes, so a missing handler is reported with the core as it
  // was.
  uint32_t handler = ram_word(slot);
  if (handler == 0)
    throw std::logic_error("the interrupt pointer table has no handler at " + hex(slot));
  uint32_t cpsr = reg(UC_ARM_REG_CPSR);
  if (observer_) {  // IRQ returns to link - 4; a fault's handler does not return
    uint32_t resume = mode == mode::kIrq ? link - 4 : ~0u;
    observer_->on_exception(handler, resume, reg(UC_ARM_REG_SP));
  }
  // The mode's own stack pointer and link register come in with the mode.
  set_reg(UC_ARM_REG_CPSR, (cpsr & ~(kModeMask | kThumb)) | mode | kIrqMask);
  set_reg(UC_ARM_REG_SPSR, cpsr);
  set_reg(UC_ARM_REG_LR, link);
  set_reg(UC_ARM_REG_PC, handler);
  // The handler may change memory or devices, so a poll sampled before it proves nothing about the
  // loop afterwards.
  poll_.valid = false;
}

void ArmCpu::on_block(Engine*, uint64_t addr, uint32_t size, void* self) {
  auto* cpu = static_cast<ArmCpu*>(self);
  cpu->guarded([&] { cpu->block(uint32_t(addr), size); });
}

// Called before the block executes. A fault comes ahead of an interrupt, and either replaces the
// block, whose instructions are then taken off the count because they will be counted when it does
// run.
void ArmCpu::block(uint32_t addr, uint32_t size) {
  uint32_t n = size / 4;
  instructions_ += n;
  unsynced_ += n;
  // Remembers the blocks entered since the last bus access for stores_since_access(). The count
  // stops one past the array's size, which marks that some blocks were not kept.
  if (since_count_ < since_access_.size()) since_access_[since_count_] = {addr, size};
  if (since_count_ <= since_access_.size()) ++since_count_;
  // Charging the time first lets device events that fall due raise their interrupts before the
  // check below.
  sync();
  if (fault_.pending) {
    static constexpr uint32_t kModes[] = {0, mode::kUndefined, mode::kSupervisor, mode::kAbort,
                                          mode::kAbort};
    fault_.pending = false;
    instructions_ -= n;  // the block does not run now
    if (gdb_) debug_stop(addr, fault_.kind == Fault::Undefined ? gdb_signal::kIll
                               : fault_.kind == Fault::Swi     ? gdb_signal::kTrap
                                                               : gdb_signal::kSegv);
    exception(kModes[int(fault_.kind)], hw::fault_slot(fault_.kind), fault_.link);
    return;
  }
  int source = board_.intc.deliverable();
  if (source >= 0 && !irq_masked()) {
    instructions_ -= n;
    // The interrupted instruction is at addr; the handler returns to link - 4.
    exception(mode::kIrq, hw::irq_slot(hw::Irq(source)), addr + 4);
    return;
  }
  if (observer_) observe_block(addr, size);
  // Eight bytes are two ARM instructions, the length of the count-down loop.
  if (size == 8) skip_count_down(addr);
}

const ArmCpu::BlockInfo& ArmCpu::info(uint32_t addr, uint32_t size) {
  // The key holds the address in its upper half and the size in its lower: 8 bytes at 0x02000100
  // give 0x0200010000000008. Entries stay valid only while the code does not change, so
  // write_memory() clears them.
  auto [it, added] = blocks_.try_emplace(uint64_t(addr) << 32 | size);
  if (added) {
    uint32_t cycles = 0;
    for (uint32_t a = addr; a < addr + size; a += 4) cycles += arm7tdmi_cycles(ram_word(a));
    bool call = size >= 8 && ends_in_call(ram_word(addr + size - 8), ram_word(addr + size - 4));
    it->second = {cycles, call || (size == 4 && ends_in_call(0, ram_word(addr)))};
  }
  return it->second;
}

void ArmCpu::observe_block(uint32_t addr, uint32_t size) {
  const BlockInfo& b = info(addr, size);
  // Kept in step with what the observer is told, so that fast_forward_poll() can take the cycles
  // of one pass as a difference.
  observed_cycles_ += b.cycles;
  observer_->on_block(addr, size, b.call, reg(UC_ARM_REG_SP), size / 4, b.cycles);
}

void ArmCpu::skip_count_down(uint32_t addr) {
  // The empty count-down loop "1: subs rN, rN, #1; bcs 1b" computes nothing but time: when it
  // ends before the next device event, run all its passes at once.
  uint32_t subs = ram_word(addr), bcs = ram_word(addr + 4);
  uint32_t rn = (subs >> 16) & 0xF;
  // Accepts subs by 1 with the same source and destination, r0 to r12, so SP, LR and pc are left
  // out. The branch goes back three words from its own address plus 8: addr + 4 + 8 - 12 = addr.
  if ((subs & 0xFFF0F000) != 0xE2500000 || ((subs >> 12) & 0xF) != rn || (subs & 0xFFF) != 1 ||
      bcs != 0x2AFFFFFD || rn > 12)
    return;
  uint32_t count = reg(UC_ARM_REG_R0 + int(rn));
  // A count of 3 takes 4 passes: 3, 2 and 1 subtract without a borrow, so bcs loops, and 0 - 1
  // borrows and ends it.
  uint64_t passes = uint64_t(count) + 1;  // from count down past zero
  uint64_t ns = ((2 * passes * ns_per_instruction_) + ns_fraction_) >> 32;
  // A loop that would reach the event runs this pass normally. The test is made again at each
  // pass, so the remainder can be skipped once the event is behind.
  if (board_.now() + ns >= board_.next_event()) return;
  instructions_ += 2 * passes - 2;  // the block's own pass is counted already
  if (observer_) {
    uint64_t cycles = (passes - 1) * info(addr, 8).cycles;
    observed_cycles_ += cycles;
    observer_->on_repeat(2 * passes - 2, cycles);
  }
  unsynced_ += 2 * passes - 2;
  // From here the core is left as the last pass would leave it: the counter at -1, the flags of 0
  // - 1, and pc after the loop.
  set_reg(UC_ARM_REG_R0 + int(rn), 0xFFFFFFFFu);
  constexpr uint32_t kFlags = 0xF0000000, kNegative = 0x80000000;  // 0 - 1: N, no carry
  set_reg(UC_ARM_REG_CPSR, (reg(UC_ARM_REG_CPSR) & ~kFlags) | kNegative);
  set_reg(UC_ARM_REG_PC, addr + 8);
  sync();
}

void ArmCpu::sync() {
  if (!unsynced_) return;
  uint64_t mclk = board_.mclk();
  if (mclk != mclk_) {  // nanoseconds per instruction in 32.32 fixed point: no division per block
    mclk_ = mclk;
    // At 64 MHz an instruction costs 31.25 ns: one charges 31 and leaves 0.25 in ns_fraction_, and
    // four charge exactly 125. The shifted constant, 2000000000 << 32, still fits in 64 unsigned
    // bits.
    ns_per_instruction_ = (kCyclesPerInstruction * 1000000000ull << 32) / mclk;
  }
  uint64_t fixed = unsynced_ * ns_per_instruction_ + ns_fraction_;
  unsynced_ = 0;
  ns_fraction_ = fixed & 0xFFFFFFFFu;
  board_.elapse(fixed >> 32);
}

void ArmCpu::on_interrupt(Engine*, uint32_t intno, void* self) {
  auto* cpu = static_cast<ArmCpu*>(self);
  cpu->guarded([&] {
    constexpr uint32_t kSwi = 2;
    if (intno != kSwi) throw std::runtime_error("processor exception " + std::to_string(intno));
    // The emulator reports a software interrupt with pc past the instruction; the loader's
    // vector enters the handler in supervisor mode.
    if (cpu->gdb_) cpu->debug_stop(cpu->reg(UC_ARM_REG_PC) - 4, gdb_signal::kTrap);
    cpu->exception(mode::kSupervisor, hw::fault_slot(Fault::Swi), cpu->reg(UC_ARM_REG_PC));
  });
}

// A store between two reads means that the loop changes memory, which equal registers would not
// show, so its passes cannot be taken as alike.
bool ArmCpu::stores_since_access() const {
  if (since_count_ > since_access_.size()) return true;  // too long a loop to tell
  for (unsigned i = 0; i < since_count_; ++i) {
    const Block& b = since_access_[i];
    for (uint32_t a = b.addr; a < b.addr + b.size; a += 4)
      if (is_store(ram_word(a))) return true;
  }
  return false;
}

// Compares this read with the last one to recognise a polling loop. Only steady registers qualify,
// because others can change between events.
void ArmCpu::fast_forward_poll(uint32_t addr, uint32_t value) {
  if (!board_.steady(addr)) {
    poll_.valid = false;
    return;
  }
  std::array<uint32_t, 17> regs;
  for (int i = 0; i < 17; ++i) regs[i] = reg(kStateRegs[i]);
  // The same read with the same core state and value, no store in between: the loop will read
  // the same value again and again until a device event changes the register. Let time jump
  // over the passes that end before the next event.
  if (poll_.valid && poll_.addr == addr && poll_.value == value && poll_.regs == regs &&
      board_.peek(addr) == value && !stores_since_access()) {
    uint64_t now = board_.now(), pass_ns = now - poll_.ns;
    uint64_t pass_instructions = instructions_ - poll_.instructions;
    uint64_t next = board_.next_event();
    // With no event to come, the register keeps its value and the loop would never end, so the run
    // is stopped as a hang.
    if (next == kNever) board_.stop(Stop::Hang, "the CPU polls a register nothing will change");
    if (next > now && pass_ns > 0) {
      // Rounded down to whole passes: with 1000 ns to the event and 300 ns a pass, 3 passes or 900
      // ns are skipped and the last 100 ns are run normally.
      uint64_t passes = (next - now) / pass_ns;
      instructions_ += passes * pass_instructions;
      if (observer_) {
        uint64_t cycles = passes * (observed_cycles_ - poll_.cycles);
        observed_cycles_ += cycles;
        observer_->on_repeat(passes * pass_instructions, cycles);
      }
      board_.elapse(passes * pass_ns);
    }
  }
  // Sampled after the jump, so the next pass is timed by itself and not with the skipped time.
  poll_ = {true, addr, value, instructions_, board_.now(), observed_cycles_, regs};
}

uint32_t ArmCpu::bus_read(uint32_t addr, unsigned size) {
  sync();
  uint32_t v = board_.read(addr, size);
  // Must come before since_count_ is cleared, as it looks through the blocks entered since the
  // previous access. v stays the value read before any jump; the next pass sees what an event
  // changed.
  fast_forward_poll(addr, v);
  since_count_ = 0;
  return v;
}

void ArmCpu::bus_write(uint32_t addr, unsigned size, uint32_t value) {
  sync();
  // A write can change what any register reads, so the search for a repeating poll starts afresh.
  poll_.valid = false;
  since_count_ = 0;
  board_.write(addr, value, size);
}

// The emulator passes an offset within the window, and the base makes it a bus address: 0x10 in
// the link window is 0x04000010. If the access throws, 0 is returned and the run is already
// stopping.
uint64_t ArmCpu::window_read(Engine*, uint64_t offset, unsigned size, void* window) {
  auto* w = static_cast<Window*>(window);
  uint32_t v = 0;
  w->cpu->guarded([&] { v = w->cpu->bus_read(w->base + uint32_t(offset), size); });
  return v;
}

void ArmCpu::window_write(Engine*, uint64_t offset, unsigned size, uint64_t value, void* window) {
  auto* w = static_cast<Window*>(window);
  w->cpu->guarded([&] { w->cpu->bus_write(w->base + uint32_t(offset), size, uint32_t(value)); });
}

// The flash chip is on a 16-bit bus: a word access is two bus cycles, low half first.
uint64_t ArmCpu::flash_read(Engine*, uint64_t offset, unsigned size, void* self) {
  auto* cpu = static_cast<ArmCpu*>(self);
  uint32_t v = 0;
  cpu->guarded([&] {
    cpu->sync();
    cpu->poll_.valid = false;
    cpu->since_count_ = 0;
    uint32_t at = uint32_t(offset);
    if (size == 4) {
      v = cpu->board_.flash_read(at) | uint32_t(cpu->board_.flash_read(at + 2)) << 16;
    } else {
      v = cpu->board_.flash_read(at & ~1u);
      // A byte read still fetches its halfword: offset 0x101 reads the one at 0x100 and takes its
      // upper 8 bits.
      if (size == 1) v = (v >> (8 * (at & 1))) & 0xFF;
    }
  });
  return v;
}

void ArmCpu::flash_write(Engine*, uint64_t offset, unsigned size, uint64_t value, void* self) {
  auto* cpu = static_cast<ArmCpu*>(self);
  cpu->guarded([&] {
    cpu->sync();
    cpu->poll_.valid = false;
    cpu->since_count_ = 0;
    uint32_t at = uint32_t(offset);
    // The chip is written in halfwords, so a byte or odd address ends the run instead of being
    // widened.
    if (size == 1 || (at & 1))
      throw std::logic_error("byte write to the flash chip at " + hex(at));
    cpu->board_.flash_write(at, uint16_t(value));
    if (size == 4) cpu->board_.flash_write(at + 2, uint16_t(value >> 16));
  });
}

// Only the server's address is kept, so it must outlive the emulation. The per-instruction hook is
// added here, which spares runs without a debugger its cost.
void ArmCpu::debug(GdbServer& gdb) {
  gdb_ = &gdb;
  uc_hook hook;
  check(uc_hook_add(uc_, &hook, UC_HOOK_CODE, reinterpret_cast<void*>(on_code), this, 1, 0),
        "instruction hook");
  // One off the current generation, so that the call below finds a difference and installs the
  // watchpoints already set.
  watch_generation_ = gdb.watch_generation() - 1;
  install_watchpoints();
}

void ArmCpu::on_code(Engine*, uint64_t addr, uint32_t, void* self) {
  auto* cpu = static_cast<ArmCpu*>(self);
  cpu->guarded([&] {
    GdbServer& gdb = *cpu->gdb_;
    // Kept even with no debugger connected: on_watch() and the debugger's view of pc rely on it.
    cpu->insn_addr_ = uint32_t(addr);
    if (!gdb.connected()) return;
    // The connection is asked for an interrupt once in 16384 instructions that do not stop here,
    // since asking each time would be slow.
    if (gdb.first_stop_due() || gdb.stepping() || gdb.breakpoint(uint32_t(addr)))
      cpu->debug_stop(uint32_t(addr), gdb_signal::kTrap);
    else if ((++cpu->polls_ & 0x3FFF) == 0 && gdb.interrupted())  // Ctrl-C
      cpu->debug_stop(uint32_t(addr), gdb_signal::kInt);
  });
}

void ArmCpu::on_watch(Engine*, int type, uint64_t addr, int size, int64_t, void* self) {
  auto* cpu = static_cast<ArmCpu*>(self);
  cpu->guarded([&] {
    const GdbServer::Watchpoint* w;
    int n = cpu->gdb_->watchpoints(w);
    bool write = type == UC_MEM_WRITE;
    for (int i = 0; i < n; ++i) {
      // Skips accesses that do not overlap. Four bytes at 0x02000100 touch a one-byte watch at
      // 0x02000102, and the address reported is the larger start, 0x02000102.
      if (addr + uint64_t(size) <= w[i].addr || addr >= uint64_t(w[i].addr) + w[i].size) continue;
      // A write passes over read watches and a read over write watches; an access watch matches
      // both.
      if (w[i].kind == (write ? GdbServer::Watch::Read : GdbServer::Watch::Write)) continue;
      static constexpr const char* kNames[] = {"", "", "watch", "rwatch", "awatch"};
      char watch[32];
      std::snprintf(watch, sizeof watch, "%s:%x;", kNames[int(w[i].kind)],
                    std::max(uint32_t(addr), w[i].addr));
      cpu->debug_stop(cpu->insn_addr_, gdb_signal::kTrap, watch);  // before the access is made
      return;
    }
  });
}

// Hands the stopped core to the server and goes on when it returns. The watchpoints may have been
// changed meanwhile, so the hooks are brought up to date before execution continues.
void ArmCpu::debug_stop(uint32_t pc, int signal, const std::string& watch) {
  insn_addr_ = pc;
  Debuggee target(*this);
  gdb_->stopped(target, signal, watch);
  install_watchpoints();
}

void ArmCpu::install_watchpoints() {
  if (gdb_->watch_generation() == watch_generation_) return;
  watch_generation_ = gdb_->watch_generation();
  for (size_t h : watch_hooks_) uc_hook_del(uc_, h);
  watch_hooks_.clear();
  const GdbServer::Watchpoint* w;
  int n = gdb_->watchpoints(w);
  for (int i = 0; i < n; ++i) {
    int types = w[i].kind == GdbServer::Watch::Write  ? UC_HOOK_MEM_WRITE
                : w[i].kind == GdbServer::Watch::Read ? UC_HOOK_MEM_READ
                                                      : UC_HOOK_MEM_READ | UC_HOOK_MEM_WRITE;
    uc_hook hook;
    // The hook's last address is inclusive, hence the - 1: 4 bytes at 0x02000100 end at
    // 0x02000103.
    check(uc_hook_add(uc_, &hook, types, reinterpret_cast<void*>(on_watch), this, w[i].addr,
                      w[i].addr + w[i].size - 1),
          "watchpoint hook");
    watch_hooks_.push_back(hook);
  }
}

uint32_t ArmCpu::Debuggee::reg(int n) {
  // The stopped instruction's address, not the emulator's pc, which at a software interrupt is
  // already past it. Number 25 is GDB's CPSR; others must stay within kStateRegs.
  if (n == 15) return cpu.insn_addr_;
  return cpu.reg(n == 25 ? UC_ARM_REG_CPSR : kStateRegs[n]);
}

void ArmCpu::Debuggee::set_reg(int n, uint32_t value) {
  if (n == 15) {
    if (value == cpu.insn_addr_) return;  // a write of pc makes the emulator start over there
    cpu.insn_addr_ = value;
  }
  cpu.set_reg(n == 25 ? UC_ARM_REG_CPSR : kStateRegs[n], value);
}

// Goes byte by byte, so a span may cross from one area to another. When it returns false, the
// bytes before the unreadable one are already in out.
bool ArmCpu::Debuggee::read_memory(uint32_t addr, uint8_t* out, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t a = addr + i;
    uint32_t word;
    if (a >= RAM_BASE && a - RAM_BASE < RAM_SIZE) {
      out[i] = cpu.ram_[a - RAM_BASE];
    } else if (a < FLASH_SIZE) {
      out[i] = cpu.board_.flash_contents()[a];
    } else if (cpu.board_.debug_peek(a & ~3u, word)) {  // a register's value, not a bus read
      out[i] = uint8_t(word >> (8 * (a & 3)));
    } else {
      return false;
    }
  }
  return true;
}

bool ArmCpu::Debuggee::write_memory(uint32_t addr, const uint8_t* in, uint32_t n) {
  // The 64-bit sum cannot wrap, so a huge n is refused rather than passing as a small one.
  if (addr < RAM_BASE || addr - RAM_BASE + uint64_t(n) > RAM_SIZE) return false;  // RAM only
  std::memcpy(&cpu.ram_[addr - RAM_BASE], in, n);
  cpu.blocks_.clear();
  uc_ctl_remove_cache(cpu.uc_, addr, addr + n);  // code written there is translated again
  return true;
}

std::vector<ArmCpu::StackUse> ArmCpu::stack_use() const {
  std::vector<StackUse> use;
  for (const StackArea& s : kStacks) {
    uint32_t size = s.size ? s.size : s.top - image_end_;  // the user stack: down to the image
    uint32_t low = s.top - size, deepest = 0;
    // Searches up from the low end, so the first word that lost its fill marks the deepest use. On
    // the FIQ stack, a first change at 0x0207FB00 gives 0x0207FC00 - 0x0207FB00 = 256 bytes. A
    // stored word equal to the fill counts as untouched.
    for (uint32_t a = low; a < s.top; a += 4)
      if (ram_word(a) != kStackFill) {
        deepest = s.top - a;
        break;
      }
    use.push_back({s.mode, size, deepest});
  }
  return use;
}

}  // namespace sim
