// The board's UART and external link device models: what the firmware's polling relies on.
#include <gtest/gtest.h>
#include "hw/regs.h"
#include "link_fixture.h"

namespace {

using hw::UART0;
using test::Bytes;

class UartModel : public test::LinkBoard {
 protected:
  void SetUp() override {
    LinkBoard::SetUp();
    hw::CLKCON |= 0x100;  // UART0's clock
    UART0.UFCON = 0xF1;
    UART0.ULCON = 3;
    UART0.UCON = 5;
    UART0.UBRDIV = 16;
  }
  // Four bits cannot show sixteen: a full FIFO reads as count 0 with its full flag set, 0x200 for
  // transmit and 0x100 for receive. Code that looks at the count alone takes a full FIFO for an
  // empty one.
  uint32_t tx_count() { return (UART0.UFSTAT >> 4) & 0xF; }
  uint32_t rx_count() { return UART0.UFSTAT & 0xF; }
};

TEST_F(UartModel, ACharacterTakesItsFrameAtTheProgrammedBaud) {
  // bits is the whole frame: start bit, data bits, parity if on, and stop bits. 0x2F gives 1 + 8 +
  // 1 + 2 = 12.
  struct Case {
    uint32_t ubrdiv, ulcon, bits;
  } cases[] = {
      {207, 0x03, 10},  // 9600 baud, 8N1
      {16, 0x03, 10},   // 115200
      {207, 0x2F, 12},  // 8 data bits, even parity, 2 stop bits
      {1666, 0x00, 7},  // 1200, 5 data bits
  };
  for (const Case& c : cases) {
    UART0.UBRDIV = c.ubrdiv;
    UART0.ULCON = c.ulcon;
    // A bit lasts 16 * (UBRDIV + 1) clocks of 32 MHz. At 9600 baud a frame is 10 * 16 * 208 =
    // 33280 clocks, or 1040000 ns. The ull constant widens the product, which would not fit 32
    // bits.
    uint64_t char_ns = c.bits * 16 * (c.ubrdiv + 1) * 1000000000ull / 32000000;
    size_t before = board().uart0.sent().size();
    uint64_t start = board().now();
    UART0.UTXH = 0x55;
    // Bit 0x2 says that the transmit buffer is empty, bit 0x4 that the shifter is empty too; only
    // the latter means that everything has left.
    EXPECT_EQ(UART0.UTRSTAT & 0x6, 0x2u) << "the byte is in the shifter";
    UART0.UTXH = 0xAA;
    EXPECT_EQ(UART0.UTRSTAT & 0x6, 0u) << "and the next one in the FIFO";
    while ((UART0.UTRSTAT & 0x4) == 0) {
    }
    const auto& sent = board().uart0.sent();
    ASSERT_EQ(sent.size(), before + 2);
    // The first time includes the register write itself, hence the slack; the second byte follows
    // without a gap and must match exactly.
    EXPECT_NEAR(double(sent[before].at_ns - start), double(char_ns), 500) << c.ubrdiv;
    EXPECT_EQ(sent[before + 1].at_ns - sent[before].at_ns, char_ns) << c.ubrdiv;
    EXPECT_EQ(sent[before + 1].value, 0xAA);
  }
}

TEST_F(UartModel, TransmitFifoCountsToSixteenAndResets) {
  UART0.UCON = 1;  // transmitter off: the bytes stay in the FIFO
  for (int i = 0; i < 15; ++i) UART0.UTXH = uint8_t(i);
  EXPECT_EQ(tx_count(), 15u);
  EXPECT_EQ(UART0.UFSTAT & 0x200, 0u);
  UART0.UTXH = 15;
  UART0.UTXH = 16;  // lost: the FIFO is full
  EXPECT_EQ(tx_count(), 0u);
  EXPECT_EQ(UART0.UFSTAT & 0x200, 0x200u) << "full";
  EXPECT_EQ(UART0.UTRSTAT & 0x6, 0u);
  UART0.UCON = 5;
  advance_ms(3);
  EXPECT_EQ(sent(test::Wire::Uart0), (Bytes{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}));
  UART0.UCON = 1;
  UART0.UTXH = 1;
  UART0.UFCON = 0xF5;  // transmit FIFO reset
  EXPECT_EQ(tx_count(), 0u);
  EXPECT_EQ(UART0.UFCON, 0xF1u) << "the reset bit clears itself";
}

TEST_F(UartModel, WithoutFifosOneByteIsHeld) {
  UART0.UFCON = 0;
  UART0.UCON = 1;
  // With the transmitter on, 1 would move into the shifter and make room for 2. Off, it keeps the
  // single holding place taken and 2 is lost.
  UART0.UTXH = 1;
  UART0.UTXH = 2;
  UART0.UCON = 5;
  advance_ms(1);
  EXPECT_EQ(sent(test::Wire::Uart0), Bytes{1});
}

TEST_F(UartModel, ReceiverHoldsSixteenAndFlagsOverrunAndParity) {
  Bytes many(17);
  for (int i = 0; i < 17; ++i) many[size_t(i)] = uint8_t(i);
  receive(test::Wire::Uart0, many);
  advance_ms(2);
  EXPECT_EQ(rx_count(), 0u);
  EXPECT_EQ(UART0.UFSTAT & 0x100, 0x100u) << "full";
  EXPECT_EQ(UART0.UTRSTAT & 0x1, 0x1u);
  EXPECT_EQ(UART0.UERSTAT, 0x1u) << "the 17th byte overran";
  EXPECT_EQ(UART0.UERSTAT, 0u) << "reading clears the flags";
  // The overrun costs the newest byte: 0 to 15 are still there in order and 16 is gone.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(UART0.URXH, i);
  EXPECT_EQ(UART0.UTRSTAT & 0x1, 0u);
  board().uart0.receive(Bytes{0x7E}, board().now(), true);
  advance_ms(1);
  EXPECT_EQ(UART0.UERSTAT, 0x2u) << "parity error";
  EXPECT_EQ(UART0.URXH, 0x7E);
  UART0.UFCON = 0xF3;  // receive FIFO reset
  receive(test::Wire::Uart0, Bytes{1});
  advance_ms(1);
  UART0.UFCON = 0xF3;
  EXPECT_EQ(UART0.UTRSTAT & 0x1, 0u);
}

TEST_F(UartModel, NothingMovesWithoutTheReceiverOrTheClock) {
  struct Case {
    const char* what;
    uint32_t ucon, clkcon_bit;
  } cases[] = {{"receiver and transmitter off", 0, 0x100}, {"clock off", 5, 0}};
  for (const Case& c : cases) {
    UART0.UCON = c.ucon;
    hw::CLKCON = (hw::CLKCON & ~0x100u) | c.clkcon_bit;
    receive(test::Wire::Uart0, Bytes{1, 2});
    UART0.UTXH = 3;
    advance_ms(1);
    EXPECT_EQ(UART0.UTRSTAT & 0x1, 0u) << c.what;
    EXPECT_TRUE(sent(test::Wire::Uart0).empty()) << c.what;
    // Resets both FIFOs and so drops the 3 still waiting to be sent. Otherwise it could start out
    // in the second case, which turns the transmitter on just before it stops the clock.
    UART0.UFCON = 0xF7;
  }
  UART0.UCON = 5;
  hw::CLKCON |= 0x100;
  receive(test::Wire::Uart0, Bytes{4});
  advance_ms(1);
  EXPECT_EQ(UART0.URXH, 4) << "the bytes that came while deaf are gone";
}

class LinkModel : public test::LinkBoard {
 protected:
  bool busy() { return hw::PDATE & 0x20; }
  bool empty() { return hw::PDATE & 0x40; }
};

TEST_F(LinkModel, StatusLinesWhileEnabled) {
  use_variant(2);
  EXPECT_FALSE(busy());
  EXPECT_TRUE(empty());
  hw::LINK_DATA = 0x31;
  EXPECT_TRUE(busy());
  hw::LINK_DATA = 0x32;  // lost: the transmitter is busy
  board().advance(sim::LinkDevice::kByteNs);
  EXPECT_FALSE(busy());
  EXPECT_EQ(sent(test::Wire::Link), Bytes{0x31});
  EXPECT_EQ(board().link.lost(), 1u);
  receive(test::Wire::Link, Bytes{7, 8});
  EXPECT_FALSE(empty());
  EXPECT_EQ(hw::LINK_DATA, 7);
  EXPECT_TRUE(empty()) << "the second byte is one byte time behind";
  board().advance(sim::LinkDevice::kByteNs);
  EXPECT_EQ(hw::LINK_DATA, 8);
  // An empty device reads as 0xFF, which could also be data, so a reader has to look at the empty
  // line first.
  EXPECT_EQ(hw::LINK_DATA, 0xFF);
}

// To polling code such a device looks busy for good and yet seems to hold a byte.
TEST_F(LinkModel, TheReaderKeepsTheLinesWhileTheDeviceIsOffOrMissing) {
  struct Case {
    const char* what;
    uint8_t variant;
    uint32_t gpb10;
  } cases[] = {{"not fitted", 1, 0}, {"GPB10 high", 2, 0x400}};
  for (const Case& c : cases) {
    use_variant(c.variant);
    // GPB10 low enables the device. The first case leaves it low, so only the missing device can
    // explain the result.
    hw::PDATB = (hw::PDATB & ~0x400u) | c.gpb10;
    receive(test::Wire::Link, Bytes{1});
    EXPECT_TRUE(busy()) << c.what << ": the reader's idle data-out line";
    EXPECT_FALSE(empty()) << c.what << ": an input without pull-up and nothing driving it";
  }
}

}  // namespace
