/*
 * Gives the picture for the panel by reading the frame's words from memory at the address held in
 * LCDSADDR1.
 */
#include "lcd.h"

namespace sim {

Lcd::Lcd(RegisterBlock& regs, Memory memory) : memory_(std::move(memory)) {
  con1_ = &regs.add(0x01F00000, "LCDCON1", 0);
  regs.add(0x01F00004, "LCDCON2", 0);
  saddr1_ = &regs.add(0x01F00008, "LCDSADDR1", 0);
  regs.add(0x01F0000C, "LCDSADDR2", 0);
  regs.add(0x01F00010, "LCDSADDR3", 0);
  regs.add(0x01F00040, "LCDCON3", 0);
}

uint32_t Lcd::frame_address() const {
  uint32_t v = saddr1_->value;
  uint32_t bank = (v >> 21) & 0x3F;      // address bits 27..22
  uint32_t base = v & 0x1FFFFF;          // address bits 21..1
  // A value of 0x200001 has bank 1 and base 1 and gives 0x400002.
  return (bank << 22) | (base << 1);
}

Lcd::Frame Lcd::frame() const {
  Frame f{};
  // With video off the frame stays all zero and memory is not read.
  if (!video_on()) return f;
  uint32_t base = frame_address();
  for (size_t i = 0; i < f.size(); ++i) f[i] = memory_(base + uint32_t(i) * 4);
  return f;
}

}  // namespace sim
