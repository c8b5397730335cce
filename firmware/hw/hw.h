// The one seam between the firmware and the hardware. Everything that touches the board goes
// through these calls; the target back end does volatile accesses at the real addresses, the
// host back end calls into the simulated board.
#pragma once
#include <cstdint>
#include "hw/memory_map.h"

namespace hw {

// Bus accesses to the SoC's registers and to devices on the memory bus.
uint32_t read32(uint32_t addr);
void write32(uint32_t addr, uint32_t value);
uint16_t read16(uint32_t addr);
void write16(uint32_t addr, uint16_t value);
uint8_t read8(uint32_t addr);
void write8(uint32_t addr, uint8_t value);

// A memory-mapped register, so that register code reads like the chip's manual: PDATC |= 0x0C00;
template <typename T>
struct Register {
  uint32_t addr;
  T get() const;
  void set(T value) const;
  operator T() const { return get(); }
  const Register& operator=(T value) const { set(value); return *this; }
  const Register& operator|=(T bits) const { set(T(get() | bits)); return *this; }
  const Register& operator&=(T bits) const { set(T(get() & bits)); return *this; }
  const Register& operator^=(T bits) const { set(T(get() ^ bits)); return *this; }
};
template <> inline uint32_t Register<uint32_t>::get() const { return read32(addr); }
template <> inline void Register<uint32_t>::set(uint32_t v) const { write32(addr, v); }
template <> inline uint8_t Register<uint8_t>::get() const { return read8(addr); }
template <> inline void Register<uint8_t>::set(uint8_t v) const { write8(addr, v); }
using Reg = Register<uint32_t>;
using Reg8 = Register<uint8_t>;

// NOR flash at address 0: 16-bit bus cycles for command and data words, and a read view of the
// contents for everything above the device layer, which reads flash as memory.
#if defined(__arm__)
// Inline on the board: the flash routines run from a copy in RAM and cannot call out of it.
[[gnu::always_inline]] inline volatile uint16_t* flash_word(uint32_t offset) {
  asm("" : "+r"(offset));  // a bus address: the command addresses are small constants, not objects
  return reinterpret_cast<volatile uint16_t*>(offset);
}
[[gnu::always_inline]] inline void flash_write(uint32_t offset, uint16_t word) {
  *flash_word(offset) = word;
}
[[gnu::always_inline]] inline uint16_t flash_read(uint32_t offset) { return *flash_word(offset); }
// The count-down loop of spin(), inline for the flash routines (passes at least 1).
[[gnu::always_inline]] inline void flash_pause(uint32_t passes) {
  asm volatile("1: subs %0, %0, #1\n bne 1b" : "+r"(passes) : : "cc");
}
// The wait for the chip to end a program or erase step: at most polls passes of a pause and two
// reads of the word at offset, until the two agree; whether they did. The loop only rereads the
// chip, so a board model may skip the passes that cannot see it end.
[[gnu::always_inline]] inline bool flash_wait(uint32_t offset, uint32_t polls, uint32_t pause_passes) {
  for (uint32_t n = polls; n > 0; --n) {
    flash_pause(pause_passes);
    if (flash_read(offset) == flash_read(offset)) return true;
  }
  return false;
}
#else
void flash_write(uint32_t offset, uint16_t word);
uint16_t flash_read(uint32_t offset);
bool flash_wait(uint32_t offset, uint32_t polls, uint32_t pause_passes);
#endif
const uint8_t* flash_ptr(uint32_t offset);

// The flash erase and program routines never run from their place in the image: FLASH_ROUTINE
// puts them into one code section, which the device layer copies to its stack as a whole (calls
// between the routines are relative and stay valid in the copy) and runs there. A routine calls
// only other routines and the flash accessors above. On the host a routine runs where it is.
#if defined(__arm__)
#define FLASH_ROUTINE __attribute__((section("flash_routines")))
#else
#define FLASH_ROUTINE
#endif
using FlashRoutine = int (*)(void* job);
struct CodeSection {
  const uint32_t* start;
  uint32_t bytes;  // 0 on the host: nothing to copy
};
CodeSection flash_routine_code();
// The entry of routine in a copy of the section at copy.
FlashRoutine in_copy(FlashRoutine routine, void* copy);

// Busy loop of n passes of an empty count-down loop (two instructions a pass).
void spin(uint32_t passes);

// Busy-waits until the register at addr, masked, reads value. The loop only rereads the
// register, so a board model may skip ahead to the moment something can change it.
void wait_until(uint32_t addr, uint32_t mask, uint32_t value);

// Processor status: IRQ and FIQ mask bits.
void irq_fiq_disable();      // sets I and F
void irq_enable();           // clears I, F stays as it is
uint32_t irq_save_disable();  // sets I and F, returns the previous mask bits
void irq_restore(uint32_t saved);

// The processor modes the fault handler reports.
struct FaultState {
  uint32_t link;       // return address the exception left
  uint32_t saved_mode; // SPSR AND 0x1F: the interrupted mode
  uint32_t mode;       // CPSR AND 0x1F: the exception's own mode
};
// Called first thing in the fault handler with its own return address, which on the board is
// the link register the exception left.
FaultState fault_state(void* entry_link);

// Interrupt pointer table at the top of RAM: one handler address per slot (hw/memory_map.h).
using Handler = void (*)();
void set_vector(uint32_t slot_addr, Handler handler);

// The RAM_RETAINED_SIZE bytes below the interrupt pointer table that a restart does not clear.
uint8_t* retained_ram();

// The board variant byte in the resident loader's flash: it says how the serial links are wired.
inline uint8_t board_variant() { return *flash_ptr(FLASH_VARIANT_BYTE); }

// The bus address a device sees for firmware memory (the LCD controller scans the frame buffer).
uint32_t bus_address(const void* object, uint32_t size);

// Jump to the resident loader's reset entry at address 0.
[[noreturn]] void jump_to_loader();

}  // namespace hw

// Interrupt handlers are entered from the loader's IRQ vector and return with the IRQ return.
// On the host the firmware's entry cannot be called main: the simulator owns that name.
#if defined(__arm__)
#define IRQ_HANDLER __attribute__((interrupt("IRQ")))
#define FIRMWARE_MAIN main
#else
#define IRQ_HANDLER
#define FIRMWARE_MAIN firmware_main
#endif

namespace hw {
// Read-modify-write of a register that an interrupt handler also changes: no interrupt can fall
// between the read and the write, so neither side loses the other's bits.
inline void modify_masked(const Reg& reg, uint32_t clear, uint32_t set) {
  uint32_t saved = irq_save_disable();
  reg = (reg & ~clear) | set;
  irq_restore(saved);
}
}  // namespace hw
