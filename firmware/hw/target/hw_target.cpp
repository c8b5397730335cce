// Target back end of the hardware seam: volatile accesses at the real addresses.
#include "hw/hw.h"

namespace hw {

namespace {
// Volatile makes the compiler perform each access exactly as written, neither merging nor dropping
// it; addr must be aligned to the size of T.
template <typename T>
volatile T& at(uint32_t addr) { return *reinterpret_cast<volatile T*>(addr); }
}  // namespace

uint32_t read32(uint32_t a) { return at<uint32_t>(a); }
void write32(uint32_t a, uint32_t v) { at<uint32_t>(a) = v; }
uint16_t read16(uint32_t a) { return at<uint16_t>(a); }
void write16(uint32_t a, uint16_t v) { at<uint16_t>(a) = v; }
uint8_t read8(uint32_t a) { return at<uint8_t>(a); }
void write8(uint32_t a, uint8_t v) { at<uint8_t>(a) = v; }

const uint8_t* flash_ptr(uint32_t offset) { return reinterpret_cast<const uint8_t*>(offset); }

// The linker's bounds of the flash routines' section.
extern "C" const uint32_t __start_flash_routines[], __stop_flash_routines[];

// The bounds are uint32_t pointers, so their difference counts words and is scaled by 4 into
// bytes.
CodeSection flash_routine_code() {
  return {__start_flash_routines,
          uint32_t(__stop_flash_routines - __start_flash_routines) * uint32_t(sizeof(uint32_t))};
}

// Keeps the routine's distance from the section start: one 0x40 bytes in, with the copy at
// 0x02070000, is entered at 0x02070040.
FlashRoutine in_copy(FlashRoutine routine, void* copy) {
  uint32_t offset =
      reinterpret_cast<uint32_t>(routine) - reinterpret_cast<uint32_t>(__start_flash_routines);
  return reinterpret_cast<FlashRoutine>(static_cast<uint8_t*>(copy) + offset);
}

// The loop ends when the subtraction borrows, so 0 makes one pass instead of wrapping round.
void spin(uint32_t passes) {
  // The empty count-down loop the delays are counted in.
  asm volatile("1: subs %0, %0, #1\n bcs 1b" : "+r"(passes) : : "cc");
}

// There is no timeout, and a value with bits outside mask can never match.
void wait_until(uint32_t addr, uint32_t mask, uint32_t value) {
  while ((at<uint32_t>(addr) & mask) != value) {
  }
}

void irq_fiq_disable() {
  uint32_t t;
  // The memory clobber keeps the compiler from moving memory accesses out of the masked stretch.
  asm volatile("mrs %0, cpsr\n orr %0, %0, #0xC0\n msr cpsr_c, %0" : "=r"(t) : : "memory");
}
void irq_enable() {
  uint32_t t;
  asm volatile("mrs %0, cpsr\n bic %0, %0, #0x80\n msr cpsr_c, %0" : "=r"(t) : : "memory");
}
uint32_t irq_save_disable() {
  uint32_t old, t;
  asm volatile("mrs %0, cpsr\n orr %1, %0, #0xC0\n msr cpsr_c, %1"
               : "=r"(old), "=r"(t) : : "memory");
  return old & 0xC0;
}
// Puts both mask bits back as saved, so an inner pair that saved 0xC0 leaves interrupts masked for
// the outer one.
void irq_restore(uint32_t saved) {
  uint32_t t;
  // The early clobber keeps t out of the register holding saved, which is read after t is written.
  asm volatile("mrs %0, cpsr\n bic %0, %0, #0xC0\n orr %0, %0, %1\n msr cpsr_c, %0"
               : "=&r"(t) : "r"(saved & 0xC0) : "memory");
}

FaultState fault_state(void* entry_link) {
  FaultState s;
  s.link = reinterpret_cast<uint32_t>(entry_link);
  uint32_t spsr, cpsr;
  // SPSR exists only in the exception modes, so this must run in the handler's own mode.
  asm volatile("mrs %0, spsr\n mrs %1, cpsr" : "=r"(spsr), "=r"(cpsr));
  s.saved_mode = spsr & 0x1F;
  s.mode = cpsr & 0x1F;
  return s;
}

void set_vector(uint32_t slot_addr, Handler handler) {
  at<uint32_t>(slot_addr) = reinterpret_cast<uint32_t>(handler);
}
uint8_t* retained_ram() { return reinterpret_cast<uint8_t*>(RAM_RETAINED); }
uint32_t bus_address(const void* object, uint32_t) { return reinterpret_cast<uint32_t>(object); }
void jump_to_loader() {
  asm volatile("mov pc, #0");
  __builtin_unreachable();
}

}  // namespace hw
