// The port lines on the S3C44B0X's ports B, C and E. Every change is a read-modify-write of a
// register the timer-1 interrupt also writes, so each runs with interrupts masked.
#include "hw/regs.h"
#include "io/comex.h"

namespace {

struct Line {
  hw::Reg data;
  uint32_t bit;    // the line's bit in the data register
  hw::Reg config;
  int field;       // lowest bit of the two-bit direction field; -1: port B has none
};

constexpr Line kLines[] = {
    {hw::PDATC, 0x8000, hw::PCONC, 30},  // LINE_RC_POWER
    {hw::PDATE, 0x10, hw::PCONE, 8},     // LINE_RC_NSS
    {hw::PDATB, 0x100, hw::PCONB, -1},   // LINE_GPB8
    {hw::PDATE, 0x04, hw::PCONE, 4},     // LINE_RC_SCK
    {hw::PDATE, 0x02, hw::PCONE, 2},     // LINE_RC_MOSI
    {hw::PDATE, 0x20, hw::PCONE, 10},    // LINE_RC_MISO
};
constexpr int kLineCount = int(sizeof kLines / sizeof kLines[0]);

bool is_line(int line) { return line >= 0 && line < kLineCount; }

// Rewrites the direction field of each line in the mask, in line order: 00 input, 01 output.
void set_directions(uint32_t mask, uint32_t direction) {
  for (int line = 0; line < kLineCount; ++line) {
    const Line& l = kLines[line];
    if ((mask & (1u << line)) && l.field >= 0)
      hw::modify_masked(l.config, 3u << l.field, direction << l.field);
  }
}

}  // namespace

void Port_Set(int line, int level) {
  if (is_line(line)) {
    const Line& l = kLines[line];
    hw::modify_masked(l.data, l.bit, level ? l.bit : 0);
  } else if (line == LINE_SET_INPUT) {
    set_directions(uint32_t(level), 0);
  } else if (line == LINE_SET_OUTPUT) {
    set_directions(uint32_t(level), 1);
  }
}

int Port_Get(int line) {
  if (!is_line(line)) return 0;
  return int(kLines[line].data & kLines[line].bit);
}
