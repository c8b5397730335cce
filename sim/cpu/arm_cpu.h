// The firmware image on an emulated ARM7TDMI (Unicorn, ARMv4T). RAM is host memory; the chip's
// registers, the link device, the cache tags and the flash chip are bus accesses to the board,
// so the image runs against the same devices as the host build. The core also does the
// resident loader's job: it places the image, starts it at its first word, enters exceptions
// and interrupts through the interrupt pointer table, and restarts when the image jumps to 0.
#pragma once
#include <array>
#include <cstdint>
#include <exception>
#include <initializer_list>
#include <unordered_map>
#include <vector>
#include "sim/cpu/arm_image.h"
#include "sim/board/board.h"
#include "sim/cpu/call_tracker.h"
#include "sim/debug/gdb_server.h"

struct uc_struct;

namespace sim {

class ArmCpu : public ExternalCore {
 public:
  ArmCpu(Board& board, const ArmImage& image);
  ~ArmCpu() override;
  ArmCpu(const ArmCpu&) = delete;
  ArmCpu& operator=(const ArmCpu&) = delete;

  // Starts the image at its first word; ends when the board stops the run (a Stop).
  [[noreturn]] void run();
  // Runs the image until it first idles (then stops with ScriptDone), for measuring from there.
  void run_to_idle();
  // Calls the firmware function at addr with up to four arguments and runs it to its return,
  // with interrupts masked (after run_to_idle: the image's RAM and the board as the boot left
  // them). Returns r0.
  uint32_t call(uint32_t addr, std::initializer_list<uint32_t> args);

  uint64_t instructions() const { return instructions_; }
  // The deepest stack use seen per processor mode, in bytes (from the untouched fill below).
  struct StackUse {
    const char* mode;
    uint32_t size, deepest;
  };
  std::vector<StackUse> stack_use() const;

  // Told of every block that runs and every exception entered (profile, trace); nullptr: none.
  void observe(CoreObserver* observer) { observer_ = observer; }
  // Serves GDB from the next instruction on: stops there first on the run's first boot, then at
  // breakpoints, steps, watched accesses (before they complete), faults (before the firmware's
  // handler) and Ctrl-C.
  void debug(GdbServer& gdb);

  bool irq_masked() const override;
  void raise_fault(Fault kind, uint32_t link) override;

 private:
  using Engine = uc_struct;
  static void on_block(Engine* uc, uint64_t addr, uint32_t size, void* self);
  static void on_interrupt(Engine* uc, uint32_t intno, void* self);
  static void on_code(Engine* uc, uint64_t addr, uint32_t size, void* self);
  static void on_watch(Engine* uc, int type, uint64_t addr, int size, int64_t value, void* self);
  // A window of the bus onto the board: the registers, the link device, the cache tags.
  struct Window {
    ArmCpu* cpu;
    uint32_t base;
  };
  static uint64_t window_read(Engine* uc, uint64_t offset, unsigned size, void* window);
  static void window_write(Engine* uc, uint64_t offset, unsigned size, uint64_t value,
                           void* window);
  static uint64_t flash_read(Engine* uc, uint64_t offset, unsigned size, void* self);
  static void flash_write(Engine* uc, uint64_t offset, unsigned size, uint64_t value, void* self);

  // Runs from pc until the board stops the run or the image returns to until (0: never).
  void emulate(uint32_t pc, uint32_t until);
  template <typename F>
  void guarded(F&& f);  // no C++ exception may unwind through the emulator
  void block(uint32_t addr, uint32_t size);
  void sync();  // charges the instructions executed so far to board time
  void exception(uint32_t mode, uint32_t slot, uint32_t link);
  uint32_t reg(int id) const;
  void set_reg(int id, uint32_t v);
  uint32_t ram_word(uint32_t addr) const;
  uint32_t bus_read(uint32_t addr, unsigned size);
  void bus_write(uint32_t addr, unsigned size, uint32_t value);
  void fast_forward_poll(uint32_t addr, uint32_t value);
  void skip_count_down(uint32_t addr);
  bool stores_since_access() const;
  // What the observer is told of a block: worked out the first time the block runs.
  struct BlockInfo {
    uint32_t cycles;
    bool call;
  };
  const BlockInfo& info(uint32_t addr, uint32_t size);
  void observe_block(uint32_t addr, uint32_t size);

  // What GDB sees: registers with pc at the stopped instruction, memory without side effects.
  struct Debuggee : DebugTarget {
    explicit Debuggee(ArmCpu& c) : cpu(c) {}
    uint32_t reg(int n) override;
    void set_reg(int n, uint32_t value) override;
    bool read_memory(uint32_t addr, uint8_t* out, uint32_t n) override;
    bool write_memory(uint32_t addr, const uint8_t* in, uint32_t n) override;
    ArmCpu& cpu;
  };
  void debug_stop(uint32_t pc, int signal, const std::string& watch = {});
  void install_watchpoints();  // the server's watchpoints as memory hooks

  Board& board_;
  Engine* uc_ = nullptr;
  std::vector<uint8_t> ram_;
  uint32_t image_end_;
  std::array<Window, 3> windows_{};
  uint64_t instructions_ = 0;
  uint64_t unsynced_ = 0;          // instructions not yet charged to board time
  uint64_t mclk_ = 0, ns_per_instruction_ = 0, ns_fraction_ = 0;
  std::exception_ptr failure_;
  struct PendingFault {
    bool pending = false;
    Fault kind = Fault::Undefined;
    uint32_t link = 0;
  } fault_;

  // A loop that rereads one register: where the last read was and the core's state then.
  struct Poll {
    bool valid = false;
    uint32_t addr = 0, value = 0;
    uint64_t instructions = 0, ns = 0, cycles = 0;
    std::array<uint32_t, 17> regs{};
  } poll_;
  struct Block {
    uint32_t addr, size;
  };
  std::array<Block, 8> since_access_{};  // blocks run since the last bus access
  unsigned since_count_ = 0;

  CoreObserver* observer_ = nullptr;
  std::unordered_map<uint64_t, BlockInfo> blocks_;  // by address and size
  uint64_t observed_cycles_ = 0;                    // estimated cycles of the blocks observed

  GdbServer* gdb_ = nullptr;
  uint32_t insn_addr_ = 0;  // the instruction running now (when GDB is served)
  uint32_t polls_ = 0;      // instructions since GDB's connection was last looked at
  uint32_t watch_generation_ = 0;
  std::vector<size_t> watch_hooks_;
};

}  // namespace sim
