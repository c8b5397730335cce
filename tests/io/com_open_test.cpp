// Opening, closing and resuming the links: the registers each channel sets, the baud codes,
// and the calls that are refused.
#include <gtest/gtest.h>
#include <array>
#include <cstring>
#include <string>
#include <vector>
#include "hw/regs.h"
#include "io/com.h"
#include "link_fixture.h"
#include "reg_fields.h"
#include "term/termsvc.h"

namespace {

using test::expect_fields;
using test::Field;

using Links = test::LinkBoard;

TEST_F(Links, BaudCodes) {
  // Codes 0 to 9 and 20 to 22 each have a baud of their own. 23 and 255 stand for the codes
  // outside the table, which get 115200, the same as code 9.
  struct Case {
    uint8_t code;
    uint32_t baud;
  } cases[] = {{0, 1200},   {1, 2400},   {2, 4800},   {3, 9600},     {4, 19200},
               {5, 28800},  {6, 38400},  {7, 57600},  {8, 76800},    {9, 115200},
               {20, 110},   {21, 300},   {22, 600},   {23, 115200},  {255, 115200}};
  // The cast makes a failure print the code as a number, since a uint8_t streams as a character.
  for (const Case& c : cases) EXPECT_EQ(get_api_bps(c.code), c.baud) << int(c.code);
}

TEST_F(Links, EachChannelOpensAndClosesItsPinsClockTimerAndUart) {
  struct Case {
    int channel;
    // The expected divisors fit 2000000 / baud, rounded to the nearest whole number, less one:
    // 9600 gives 208 - 1 = 207, 115200 gives 17 - 1 = 16 and 1200 gives 1667 - 1 = 1666.
    uint32_t baud, line_control;
    // Each entry is a label, a register, a mask and the masked value expected. The table is built
    // before the first open, so the check relies on Field reading the register later. COM_UART1
    // and COM_IR share UART1: closing either leaves its clock bit 0x200 set, and closing COM_IR
    // puts PCONF back to the value COM_UART1 opens with.
    std::vector<Field> open, closed;
  } cases[] = {
      {COM_UART0, 9600, 3,
       {{"CLKCON", hw::CLKCON, 0x100, 0x100}, {"PCONE", hw::PCONE, 0x3C, 0x28},
        {"UBRDIV0", hw::UART0.UBRDIV, 0xFFFF, 207}, {"ULCON0", hw::UART0.ULCON, 0xFF, 3},
        {"UCON0", hw::UART0.UCON, 0xFF, 5}, {"UFCON0", hw::UART0.UFCON, 0xFF, 0xF1},
        {"UMCON0", hw::UART0.UMCON, 0xFF, 0}},
       {{"CLKCON", hw::CLKCON, 0x100, 0}, {"PCONE", hw::PCONE, 0x3C, 0}}},
      {COM_UART1, 115200, 3,
       {{"CLKCON", hw::CLKCON, 0x200, 0x200}, {"PCONF", hw::PCONF, 0x7E000, 0x12000},
        {"TCON", hw::TCON, 0xF00000, 0}, {"PCONC", hw::PCONC, 0x0F000000, 0x0F000000},
        {"PDATC", hw::PDATC, 0x4000, 0x4000}, {"UBRDIV1", hw::UART1.UBRDIV, 0xFFFF, 16},
        {"UCON1", hw::UART1.UCON, 0xFF, 5}, {"UFCON1", hw::UART1.UFCON, 0xFF, 0xF1}},
       {{"PCONC", hw::PCONC, 0x0F000000, 0}, {"PDATC", hw::PDATC, 0x4000, 0},
        {"CLKCON", hw::CLKCON, 0x200, 0x200}}},
      {COM_IR, 1200, 0x43,
       {{"CLKCON", hw::CLKCON, 0x200, 0x200}, {"PCONC", hw::PCONC, 0x0F000000, 0},
        {"PCONF", hw::PCONF, 0x7E000, 0x24000}, {"PUPF", hw::PUPF, 0xC0, 0},
        {"PCONE", hw::PCONE, 0xC000, 0x8000}, {"TCFG0", hw::TCFG0, 0xFF0000, 0},
        {"TCNTB4", hw::TCNTB4, 0xFFFF, 421}, {"TCMPB4", hw::TCMPB4, 0xFFFF, 140},
        {"TCON", hw::TCON, 0xF00000, 0x900000}, {"PDATB", hw::PDATB, 0x8, 0x8},
        {"UBRDIV1", hw::UART1.UBRDIV, 0xFFFF, 1666}, {"ULCON1", hw::UART1.ULCON, 0xFF, 0x43}},
       {{"PCONF", hw::PCONF, 0x7E000, 0x12000}, {"TCON", hw::TCON, 0xF00000, 0},
        {"PDATB", hw::PDATB, 0x8, 0}, {"CLKCON", hw::CLKCON, 0x200, 0x200}}},
      {COM_EXT, 9600, 3,
       {{"PCONE", hw::PCONE, 0x3C00, 0}, {"PUPE", hw::PUPE, 0x60, 0},
        {"PDATB", hw::PDATB, 0x400, 0}},
       {{"PDATB", hw::PDATB, 0x400, 0x400}}},
  };
  for (const Case& c : cases) {
    // Sets the field that the COM_IR open must clear, so that its expected 0 can't pass on a value
    // that was there already.
    hw::TCFG0 |= 0xFF0000;
    EXPECT_EQ(open_rs232(c.channel, c.baud, c.line_control), 0);
    expect_fields(c.open, "channel " + std::to_string(c.channel) + " open");
    EXPECT_EQ(com_para[c.channel][0], c.baud);
    EXPECT_EQ(com_para[c.channel][1], c.line_control);
    EXPECT_EQ(close_rs232(c.channel), 0);
    expect_fields(c.closed, "channel " + std::to_string(c.channel) + " closed");
  }
}

// The registers any open touches, to show that a refused one touched none.
std::array<uint32_t, 14> link_registers() {
  using namespace hw;
  // Copies the values, so a later call gives a fresh snapshot to compare. The array size must
  // follow the list: a missing entry would compare as 0 on both sides and show nothing.
  return {CLKCON, PCONB, PDATB, PCONC, PCONE, PUPE, PCONF, PUPF, TCON, TCNTB4, UART0.UBRDIV,
          UART1.UBRDIV, UART0.UFCON, UART1.UFCON};
}

TEST_F(Links, RefusedOpensChangeAndSaveNothing) {
  // By the same divisor rule, 4000001 rounds to 0 and leaves nothing to subtract one from, while
  // 30 gives 66666, too large for 16 bits.
  struct Case {
    int channel;
    uint32_t baud;
  } cases[] = {
      {4, 9600},          // no such channel
      {-1, 9600},
      {COM_UART1, 0},     // no divisor gives these bauds
      {COM_UART0, 4000001},
      {COM_IR, 30},
  };
  auto before = link_registers();
  for (const Case& c : cases) {
    EXPECT_EQ(open_rs232(c.channel, c.baud, 3), -1) << c.channel << " " << c.baud;
    EXPECT_EQ(link_registers(), before) << c.channel << " " << c.baud;
  }
  // This check must come before the open below, which succeeds and saves its parameters.
  uint32_t zero[4][2] = {};
  EXPECT_EQ(std::memcmp(com_para, zero, sizeof zero), 0);
  EXPECT_EQ(open_rs232(COM_UART0, 2000000, 3), 0) << "the fastest baud: UBRDIV 0";
  EXPECT_EQ(hw::UART0.UBRDIV, 0u);
}

TEST_F(Links, ResumeReopensWithTheSavedParameters) {
  ASSERT_EQ(open_rs232(COM_UART1, 9600, 0x2B), 0);
  close_rs232(COM_UART1);
  // Spoils the divisor, so that the 207 below can only come from the resume.
  hw::UART1.UBRDIV = 1;
  EXPECT_EQ(com_resume(COM_UART1), 0);
  EXPECT_EQ(hw::PCONC & 0x0F000000, 0x0F000000u);
  EXPECT_EQ(hw::UART1.UBRDIV, 207u);
  EXPECT_EQ(hw::UART1.ULCON, 0x2Bu);
  // A number that is no channel comes back unchanged, so -1 is left to mean a failed open.
  for (int channel : {7, 4, -2}) EXPECT_EQ(com_resume(channel), channel);
  EXPECT_EQ(com_resume(COM_UART0), -1) << "never opened: no baud to open it at";
  EXPECT_EQ(hw::CLKCON & 0x100, 0u);
}

TEST_F(Links, CloseIgnoresOtherChannels) {
  auto before = link_registers();
  for (int channel : {4, -1, 100}) EXPECT_EQ(close_rs232(channel), 0);
  EXPECT_EQ(link_registers(), before);
}

TEST_F(Links, SelectingAChannel) {
  struct Case {
    int channel, result;
    uint8_t selected;
  } cases[] = {{0, 0, 0}, {3, 0, 3}, {1, 0, 1}, {2, 0, 1}, {-1, 0, 1}, {4, -1, 0}, {5, -1, 0}};
  for (const Case& c : cases) {
    // Starts each row from channel 0. Otherwise the rows for 2 and -1, which succeed but select 1,
    // could pass on the 1 left by the row before.
    sel_com(0);
    EXPECT_EQ(sel_com(c.channel), c.result) << c.channel;
    EXPECT_EQ(com_num, c.selected) << c.channel;
  }
}

}  // namespace
