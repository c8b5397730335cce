// The calls the Mifare command module leaves to its program, on a simulated board of their own:
// the reader's supply through port C, the chip's registers through its parallel interface (no
// serial lines to drive), waits as virtual time, and the chip's error flags as result codes.
#include <cstdio>
#include <exception>
#include "sim/board/board.h"
#include "card/rc531.h"
#include "io/comex.h"
#include "sim/tags/mifare_dump.h"
#include "reader_board.h"
#include "term/target.h"

namespace {

constexpr uint32_t kWtcon = 0x01D30000, kPconc = 0x01D20010, kPdatc = 0x01D20014;
constexpr uint32_t kPowerPin = 15;  // GPC15: output field 01 in PCONC bits 31:30

sim::Board& make_board() {
  static sim::Persistent persistent;
  static sim::FlashImage flash;
  static sim::Board board(persistent, flash);
  board.write(kWtcon, 0, 4);  // no firmware here to serve the watchdog
  return board;
}

sim::Board& board() {
  static sim::Board& board = make_board();
  return board;
}

sim::Rc531& chip() { return board().rc531; }

// The flags in the order they are reported; FIFO overflow and a key error empty the FIFO.
int error_code(bool key_error_counts) {
  if (!(rc531_register_read(REG_PrimaryStatus) & 0x04)) return MI_SUCCESS;
  static constexpr struct {
    uint8_t bit;
    int code;
  } kFlags[] = {{0x01, MI_COLLERR}, {0x02, MI_PARITYERR}, {0x04, MI_FRAMINGERR}, {0x08, MI_CRCERR},
                {0x10, MI_OVFLERR}, {0x20, MI_AccessERR}, {0x40, MI_KeyERR}};
  uint8_t flags = rc531_register_read(REG_ErrorFlag);
  for (const auto& f : kFlags) {
    if (!(flags & f.bit)) continue;
    if (f.code == MI_OVFLERR || f.code == MI_KeyERR) FlushFIFO();
    return f.code == MI_KeyERR && !key_error_counts ? MI_SUCCESS : f.code;
  }
  return MI_SUCCESS;
}

}  // namespace

int reader_board_put_tag(const char* dump) {
  try {
    chip().field().put(sim::MifareDump::load(dump));
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}

void Port_Set(int line, int level) {
  if (line != LINE_RC_POWER) return;
  uint32_t con = board().read(kPconc, 4), dat = board().read(kPdatc, 4);
  board().write(kPconc, (con & ~(3u << 2 * kPowerPin)) | 1u << 2 * kPowerPin, 4);
  board().write(kPdatc, level ? dat | 1u << kPowerPin : dat & ~(1u << kPowerPin), 4);
}

void delayms(uint32_t ms) { board().advance(uint64_t(ms) * 1'000'000); }

void rc531_register_write(uint8_t reg, uint8_t value) { chip().parallel_write(reg, value); }
uint8_t rc531_register_read(uint8_t reg) { return chip().parallel_read(reg); }

int SetBitMask(uint8_t reg, uint8_t mask) {
  rc531_register_write(reg, uint8_t(rc531_register_read(reg) | mask));
  return 0;
}

int ClearBitMask(uint8_t reg, uint8_t mask) {
  rc531_register_write(reg, uint8_t(rc531_register_read(reg) & ~mask));
  return 0;
}

int FlushFIFO(void) { return SetBitMask(REG_Control, 0x01); }
int getError(void) { return error_code(true); }
int getErrorNoKEYERR(void) { return error_code(false); }
