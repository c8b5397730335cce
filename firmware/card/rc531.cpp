// The RC531's serial interface driven on the port lines: chip select framing, most significant
// bit first, the chip taking each bit on the rising clock edge.
#include "card/rc531.h"
#include "hw/hw.h"
#include "io/comex.h"

namespace {

constexpr uint32_t kHalfPeriod = 200;  // empty-loop passes: about 25 us at 32 MHz
constexpr uint8_t kPrimaryStatusErr = 0x04;
constexpr uint8_t kControlFlushFifo = 0x01;

// Address byte: bit 7 set for a read, the register number in bits 6 to 1.
uint8_t address_byte(uint8_t reg, bool read) {
  return uint8_t((read ? 0x80 : 0x00) | ((reg << 1) & 0x7F));
}

void select_chip() {
  Port_Set(LINE_RC_SCK, 0);
  Port_Set(LINE_RC_NSS, 0);
}

// The error flags in the order they are reported.
struct ErrorFlag {
  uint8_t bit;
  int code;
  bool flushes;  // the FIFO content is unusable: empty it
};
constexpr ErrorFlag kErrorFlags[] = {
    {0x01, MI_COLLERR, false},   {0x02, MI_PARITYERR, false}, {0x04, MI_FRAMINGERR, false},
    {0x08, MI_CRCERR, false},    {0x10, MI_OVFLERR, true},    {0x20, MI_AccessERR, false},
    {0x40, MI_KeyERR, true},
};

int error_code(bool key_error_counts) {
  if (!(rc531_register_read(REG_PrimaryStatus) & kPrimaryStatusErr)) return MI_SUCCESS;
  uint8_t flags = rc531_register_read(REG_ErrorFlag);
  for (const ErrorFlag& f : kErrorFlags) {
    if (!(flags & f.bit)) continue;
    if (f.flushes) FlushFIFO();
    return f.code == MI_KeyERR && !key_error_counts ? MI_SUCCESS : f.code;
  }
  return MI_SUCCESS;
}

}  // namespace

uint8_t rc531_spi_rw(uint8_t out) {
  uint8_t in = 0;
  for (int bit = 0; bit < 8; ++bit) {
    Port_Set(LINE_RC_SCK, 0);
    Port_Set(LINE_RC_MOSI, out & 0x80);
    out = uint8_t(out << 1);
    hw::spin(kHalfPeriod);
    Port_Set(LINE_RC_SCK, 1);
    in = uint8_t(in << 1);
    hw::spin(kHalfPeriod);
    if (Port_Get(LINE_RC_MISO)) in |= 0x01;
  }
  Port_Set(LINE_RC_SCK, 0);
  hw::spin(kHalfPeriod);
  Port_Set(LINE_RC_MOSI, 0);
  return in;
}

void rc531_register_write(uint8_t reg, uint8_t value) {
  select_chip();
  rc531_spi_rw(address_byte(reg, false));
  rc531_spi_rw(value);
  Port_Set(LINE_RC_NSS, 1);
}

uint8_t rc531_register_read(uint8_t reg) {
  select_chip();
  rc531_spi_rw(address_byte(reg, true));
  uint8_t content = rc531_spi_rw(0x00);
  Port_Set(LINE_RC_NSS, 1);
  return content;
}

int SetBitMask(uint8_t reg, uint8_t mask) {
  rc531_register_write(reg, uint8_t(rc531_register_read(reg) | mask));
  return 0;
}

int ClearBitMask(uint8_t reg, uint8_t mask) {
  rc531_register_write(reg, uint8_t(rc531_register_read(reg) & ~mask));
  return 0;
}

int FlushFIFO(void) { return SetBitMask(REG_Control, kControlFlushFifo); }

int getError(void) { return error_code(true); }

int getErrorNoKEYERR(void) { return error_code(false); }
