/*
 * Registers the LCD controller's registers and reads the picture from board memory on request.
 * Only the video enable bit and the two parts of the frame address are used here; the remaining
 * fields are just declared.
 */
#include "sim/devices/lcd.h"

namespace sim {

namespace {
constexpr Field kEnvid{"ENVID", 0};
// LCDSADDR1: the frame buffer's bank (address bits 27 to 22) and base (address bits 21 to 1).
constexpr Field kBank{"LCDBANK", 21, 6}, kBase{"LCDBASEU", 0, 21};
}  // namespace

Lcd::Lcd(RegisterBlock& regs, Memory memory) : memory_(std::move(memory)) {
  con1_ = &regs.add({0x01F00000, "LCDCON1", 0,
                     {kEnvid, {"INVVD", 1}, {"INVFRAME", 2}, {"INVLINE", 3}, {"INVCLK", 4},
                      {"DISMODE", 5, 2}, {"MMODE", 7}, {"WDLY", 8, 2}, {"WLH", 10, 2},
                      {"CLKVAL", 12, 10}, {"LINECNT", 22, 10, Access::ReadOnly}}});
  regs.add({0x01F00004, "LCDCON2", 0,
            {{"LINEVAL", 0, 10}, {"HOZVAL", 10, 11}, {"LINEBLANK", 21, 11}}});
  saddr1_ = &regs.add({0x01F00008, "LCDSADDR1", 0,
                       {kBase, kBank, {"MODESEL", 27, 2}, reserved(29, 3)}});
  regs.add({0x01F0000C, "LCDSADDR2", 0,
            {{"LCDBASEL", 0, 21}, {"MVAL", 21, 8}, {"BSWP", 29}, reserved(30, 2)}});
  regs.add({0x01F00010, "LCDSADDR3", 0,
            {{"PAGEWIDTH", 0, 9}, {"OFFSIZE", 9, 11}, reserved(20, 12)}});
  regs.add({0x01F00040, "LCDCON3", 0, {{"SELFREF", 0}, reserved(1, 31)}});
}

bool Lcd::video_on() const { return con1_->get(kEnvid); }

// The base counts halfwords, hence the shift by 1: bank 0x30 and base 0x80000 give 0x0C100000.
uint32_t Lcd::frame_address() const { return saddr1_->get(kBank) << 22 | saddr1_->get(kBase) << 1; }

Lcd::Frame Lcd::frame() const {
  Frame f{};
  if (!video_on()) return f;
  uint32_t base = frame_address();
  // Read afresh on each call. Five words make a row of 160 dots, so word 5, at base + 20, starts
  // the second row.
  for (size_t i = 0; i < f.size(); ++i) f[i] = memory_(base + uint32_t(i) * 4);
  return f;
}

}  // namespace sim
