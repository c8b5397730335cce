// Register access over the port lines, bit masks, and the mapping of the chip's error flags.
#include <gtest/gtest.h>
#include "card/cardcmd.h"
#include "card/rc531.h"
#include "card_fixture.h"
#include "io/comex.h"

namespace {

// The set-up opens the reader first and then clears the chip's logs, so the frames and accesses a
// test counts are its own and not those of mif_open.
class Rc531Access : public test::CardTest {
 protected:
  void SetUp() override {
    CardTest::SetUp();
    ASSERT_EQ(mif_open(), 0);
    chip().clear_logs();
  }
};

// The address byte is the register number cut to six bits and shifted left by one, with 0x80 added
// for a read. Register 0x11 goes out as 0x22 when written; 0x6C is cut to 0x2C and goes out as
// 0x58. A read sends a second byte of 0x00 to clock the content out.
TEST_F(Rc531Access, AddressByteAndValueOnTheWire) {
  struct Case {
    bool write;
    uint8_t reg, value;
    std::vector<uint8_t> wire;
    uint8_t reached;
  } cases[] = {
      {true, 0x11, 0x5B, {0x22, 0x5B}, 0x11},
      {false, 0x01, 0, {0x82, 0x00}, 0x01},
      {true, 0x2C, 0x84, {0x58, 0x84}, 0x2C},
      {false, 0x41, 0, {0x82, 0x00}, 0x01},  // only six bits of the number reach the chip
      {true, 0x6C, 0x21, {0x58, 0x21}, 0x2C},
  };
  for (const Case& c : cases) {
    chip().clear_logs();
    if (c.write) rc531_register_write(c.reg, c.value);
    else rc531_register_read(c.reg);
    ASSERT_EQ(chip().frames().size(), 1u);
    EXPECT_EQ(chip().frames()[0], c.wire) << int(c.reg);
    ASSERT_EQ(chip().accesses().size(), 1u);
    EXPECT_EQ(chip().accesses()[0].reg, c.reached);
  }
  // The last case wrote 0x21 through number 0x6C, which replaced the 0x84 written to 0x2C before
  // it.
  EXPECT_EQ(chip().reg(REG_TimerReload), 0x21);
}

TEST_F(Rc531Access, ReadsGiveTheContentAndTheLinesRestBetweenAccesses) {
  rc531_register_write(REG_TimerReload, 0xA5);
  EXPECT_EQ(rc531_register_read(REG_TimerReload), 0xA5);
  EXPECT_EQ(rc531_register_read(REG_Command), CMD_Idle);
  EXPECT_NE(Port_Get(LINE_RC_NSS), 0);
  EXPECT_EQ(Port_Get(LINE_RC_SCK), 0);
  EXPECT_EQ(Port_Get(LINE_RC_MOSI), 0);
}

TEST_F(Rc531Access, ExchangeClocksMostSignificantBitFirst) {
  // Inside a read frame, the byte after the address carries the register's content.
  rc531_register_write(REG_TimerReload, 0x96);
  // rc531_spi_rw exchanges single bytes, so the test frames them itself: clock low before select
  // falls, select raised again at the end.
  Port_Set(LINE_RC_SCK, 0);
  Port_Set(LINE_RC_NSS, 0);
  // Replies lag one byte behind the addresses. The first byte returns 0x00 because no register was
  // named yet, and the last, itself only a filler, brings what TimerClock holds.
  EXPECT_EQ(rc531_spi_rw(0x80 | REG_TimerReload << 1), 0x00);
  EXPECT_EQ(rc531_spi_rw(0x80 | REG_TimerClock << 1), 0x96);  // names the next register
  EXPECT_EQ(rc531_spi_rw(0x00), 0x0A);
  Port_Set(LINE_RC_NSS, 1);
}

// 0x28 with 0x03 set gives 0x2B, and clearing 0x21 from that leaves 0x0A. Each call costs one read
// and one write, hence four accesses.
TEST_F(Rc531Access, BitMasksReadModifyWrite) {
  rc531_register_write(REG_DecoderControl, 0x28);
  chip().clear_logs();
  EXPECT_EQ(SetBitMask(REG_DecoderControl, 0x03), 0);
  EXPECT_EQ(chip().reg(REG_DecoderControl), 0x2B);
  EXPECT_EQ(ClearBitMask(REG_DecoderControl, 0x21), 0);
  EXPECT_EQ(chip().reg(REG_DecoderControl), 0x0A);
  EXPECT_EQ(chip().accesses().size(), 4u);
}

TEST_F(Rc531Access, FlushEmptiesTheFifo) {
  for (uint8_t b : {1, 2, 3}) rc531_register_write(REG_FIFOData, b);
  EXPECT_EQ(rc531_register_read(REG_FIFOLength), 3);
  EXPECT_EQ(FlushFIFO(), 0);
  EXPECT_EQ(rc531_register_read(REG_FIFOLength), 0);
}

// With two flags up, one code wins: 0x09 reports the collision before the CRC error, and 0x48 the
// CRC error before the key error. A key flag on its own still flushes the FIFO when
// getErrorNoKEYERR reports success, but not when another error outranks it.
TEST_F(Rc531Access, ErrorFlagsByPriority) {
  struct Case {
    uint8_t flags;
    int error, no_key_error, flushes;
  } cases[] = {
      {0x00, MI_SUCCESS, MI_SUCCESS, 0},     {0x01, MI_COLLERR, MI_COLLERR, 0},
      {0x02, MI_PARITYERR, MI_PARITYERR, 0}, {0x04, MI_FRAMINGERR, MI_FRAMINGERR, 0},
      {0x08, MI_CRCERR, MI_CRCERR, 0},       {0x10, MI_OVFLERR, MI_OVFLERR, 1},
      {0x20, MI_AccessERR, MI_AccessERR, 0}, {0x40, MI_KeyERR, MI_SUCCESS, 1},
      {0x09, MI_COLLERR, MI_COLLERR, 0},     {0x50, MI_OVFLERR, MI_OVFLERR, 1},
      {0x48, MI_CRCERR, MI_CRCERR, 0},       {0x60, MI_AccessERR, MI_AccessERR, 0},
  };
  for (const Case& c : cases) {
    for (bool key_error_counts : {true, false}) {
      // The flags are set before the logs are cleared, so the flush count covers the call alone.
      chip().set_error_flags(c.flags);
      chip().clear_logs();
      int code = key_error_counts ? getError() : getErrorNoKEYERR();
      EXPECT_EQ(code, key_error_counts ? c.error : c.no_key_error) << std::hex << int(c.flags);
      EXPECT_EQ(writes_of(REG_Control, 0x01), c.flushes) << std::hex << int(c.flags);
    }
  }
}

// The codes are the numbers programs built against the module compare status bytes with.
TEST(ResultCodes, Numbers) {
  const std::pair<int, int> codes[] = {
      {MI_SUCCESS, 0},       {MI_NOREPLYERR, -1},  {MI_CRCERR, -2},        {MI_NAK4ERR, -3},
      {MI_CRYPTOOFFERR, -4}, {MI_PARITYERR, -5},   {MI_KeyERR, -9},        {MI_NAK0ERR, -10},
      {MI_NOACKERR, -12},    {MI_BADACKERR, -15},  {MI_OVFLERR, -19},      {MI_FRAMINGERR, -21},
      {MI_AccessERR, -22},   {MI_COLLERR, -24},    {MI_ZEROVALUEERR, -123}};
  for (const auto& [code, number] : codes) EXPECT_EQ(code, number);
}

// With no error flagged, one access is enough: the code comes from the primary status and no
// further register is read.
TEST_F(Rc531Access, NoErrorReadsOnlyThePrimaryStatus) {
  chip().set_error_flags(0);
  chip().clear_logs();
  EXPECT_EQ(getError(), MI_SUCCESS);
  ASSERT_EQ(chip().accesses().size(), 1u);
  EXPECT_EQ(chip().accesses()[0].reg, REG_PrimaryStatus);
}

}  // namespace
