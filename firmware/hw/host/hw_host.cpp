// Host back end of the hardware seam: every access goes to the simulated board.
#include "hw/hw.h"
#include "sim/board/board.h"

namespace hw {

uint32_t read32(uint32_t a) { return sim::board().read(a, 4); }
void write32(uint32_t a, uint32_t v) { sim::board().write(a, v, 4); }
uint8_t read8(uint32_t a) { return uint8_t(sim::board().read(a, 1)); }
void write8(uint32_t a, uint8_t v) { sim::board().write(a, v, 1); }

void flash_write(uint32_t offset, uint16_t word) { sim::board().flash_write(offset, word); }
uint16_t flash_read(uint32_t offset) { return sim::board().flash_read(offset); }
bool flash_wait(uint32_t offset, uint32_t polls, uint32_t pause_passes) {
  return sim::board().flash_wait(offset, polls, pause_passes);
}
const uint8_t* flash_ptr(uint32_t offset) { return sim::board().flash_data() + offset; }
// Nothing is copied on the host: the section is empty, and in_copy ignores its buffer and hands
// back the routine itself.
CodeSection flash_routine_code() { return {nullptr, 0}; }
FlashRoutine in_copy(FlashRoutine routine, void*) { return routine; }

void spin(uint32_t passes) { sim::board().spin(passes); }
void wait_until(uint32_t addr, uint32_t mask, uint32_t value) {
  sim::board().wait_until(addr, mask, value);
}

void irq_fiq_disable() { sim::board().set_masks(true, true); }
// set_masks takes both masks, so the current FIQ mask is read and passed back to leave it
// unchanged.
void irq_enable() { sim::board().set_masks(false, sim::board().fiq_masked()); }
// The state must be read before both masks are set. Bit 0x80 means IRQ masked and 0x40 FIQ masked,
// so both together give 0xC0.
uint32_t irq_save_disable() {
  sim::Board& b = sim::board();
  uint32_t saved = (b.irq_masked() ? 0x80u : 0) | (b.fiq_masked() ? 0x40u : 0);
  b.set_masks(true, true);
  return saved;
}
// Both masks return to their saved state, so pairs can nest: an inner save yields 0xC0, and its
// restore keeps both masked until the outer restore.
void irq_restore(uint32_t saved) { sim::board().set_masks(saved & 0x80, saved & 0x40); }

FaultState fault_state(void*) {
  sim::Board& b = sim::board();
  return {b.fault_link(), b.saved_mode(), b.cpu_mode()};
}

void set_vector(uint32_t slot_addr, Handler handler) { sim::board().set_vector(slot_addr, handler); }
uint8_t* retained_ram() { return sim::board().retained_ram(); }
// A host pointer may not fit in 32 bits, so the board supplies the address.
uint32_t bus_address(const void* object, uint32_t size) { return sim::board().map_ram(object, size); }
void jump_to_loader() { sim::board().stop(sim::Stop::Restart, "jump to the loader"); }

}  // namespace hw
