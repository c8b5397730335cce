// Bytes over the links: the serial port layer on each channel, the terminal's serial port on
// each board variant, UART0, and formatted output.
#include <gtest/gtest.h>
#include <string>
#include "hw/regs.h"
#include "io/com.h"
#include "io/comex.h"
#include "link_fixture.h"
#include "term/termsvc.h"

namespace {

using test::Bytes;
using test::Wire;

class Bytewise : public test::LinkBoard {
 protected:
  // Lets the bytes already written leave; the slowest link takes about 1 ms a byte.
  void drain() { advance_ms(20); }
};

// Selections 1, 2 and -1 all end at UART1, so three of the cases run over the same wire.
TEST_F(Bytewise, EachSelectedChannelSendsAndReceives) {
  struct Case {
    int open, select;
    Wire wire;
  } cases[] = {{COM_UART0, 0, Wire::Uart0},
               {COM_UART1, 1, Wire::Uart1},
               {COM_UART1, 2, Wire::Uart1},
               {COM_UART1, -1, Wire::Uart1},
               {COM_EXT, 3, Wire::Link}};
  use_variant(2);  // the external device is fitted
  for (const Case& c : cases) {
    SCOPED_TRACE(name(c.wire) + std::string(" selected by ") + std::to_string(c.select));
    // sent() returns the whole log since the board started, and the UART1 cases add to one log, so
    // each case compares against what was there before it.
    Bytes before = sent(c.wire);
    ASSERT_EQ(open_rs232(c.open, 115200, 3), 0);
    sel_com(c.select);
    EXPECT_EQ(send_com_char('A'), 'A');
    const char* text = "BC";
    EXPECT_EQ(send_com_str(text), text + 2);
    drain();
    Bytes expected = before;
    expected.insert(expected.end(), {'A', 'B', 'C'});
    EXPECT_EQ(sent(c.wire), expected);

    EXPECT_EQ(have_com_char(), 0);
    receive(c.wire, Bytes{0x10, 0x20, 0x30});
    EXPECT_EQ(get_com_char(), 0x10) << "waits for the byte";
    drain();
    EXPECT_EQ(have_com_char(), 1);
    EXPECT_EQ(get_com_char(), 0x20);
    // The drain let 0x30 arrive as well; clear_com has to throw it away unread.
    clear_com();
    EXPECT_EQ(have_com_char(), 0);
    close_rs232(c.open);
  }
}

TEST_F(Bytewise, AFullTransmitFifoHoldsTheSenderBack) {
  open_rs232(COM_UART0, 9600, 3);
  sel_com(0);
  uint64_t start = board().now();
  for (int i = 0; i < 14; ++i) send_com_char(uint8_t(i));
  // One byte is in the shifter and eleven wait: the last two had to wait for room.
  double char_ns = double(board().uart0.char_ns());
  // At 9600 baud a character takes about 1.04 ms, so the loop should last about 2.1 ms. Half a
  // character of slack still tells two waits from one or three.
  EXPECT_NEAR(double(board().now() - start), 2 * char_ns, char_ns / 2);
  // Twelve bytes are still on their way here, about 12.5 ms of sending, which the 20 ms of drain()
  // cover.
  drain();
  EXPECT_EQ(sent(Wire::Uart0).size(), 14u);
}

TEST_F(Bytewise, FormattedTextIsCutToTheBuffer) {
  open_rs232(COM_UART0, 115200, 3);
  sel_com(0);
  EXPECT_EQ(com_printf("%d-%s", 42, "ab"), 5);
  drain();
  EXPECT_EQ(sent(Wire::Uart0), (Bytes{'4', '2', '-', 'a', 'b'}));
  struct Case {
    size_t length, sent;
  } cases[] = {{118, 118}, {119, 119}, {120, 119}, {500, 119}};
  // Lengths on both sides of the limit: 119 characters go out whole, 120 lose one. The return
  // value counts what was sent, not the full formatted length that snprintf would report.
  for (const Case& c : cases) {
    size_t before = sent(Wire::Uart0).size();
    std::string text(c.length, 'x');
    EXPECT_EQ(com_printf("%s", text.c_str()), int(c.sent)) << c.length;
    drain();
    EXPECT_EQ(sent(Wire::Uart0).size() - before, c.sent) << c.length;
  }
}

// The terminal's serial port: written and read through UART1 on variant 1 and through the
// external device on variant 2; any other variant writes through the device, reads UART1.
struct Variant {
  uint8_t variant;
  Wire writes, reads;
};
constexpr Variant kVariants[] = {
    {1, Wire::Uart1, Wire::Uart1}, {2, Wire::Link, Wire::Link}, {0, Wire::Link, Wire::Uart1}};

class SerialPort : public Bytewise, public ::testing::WithParamInterface<Variant> {
 protected:
  // The variant byte comes first because comm_init picks its channel by it. On variant 0 that
  // channel is the link device while reads come from UART1, which therefore has to be opened
  // separately.
  void SetUp() override {
    Bytewise::SetUp();
    use_variant(GetParam().variant);
    ASSERT_EQ(comm_init(3), 0);
    if (GetParam().reads == Wire::Uart1) open_rs232(COM_UART1, 9600, 3);
  }
};

TEST_P(SerialPort, BytesRoundTrip) {
  const Variant& v = GetParam();
  EXPECT_EQ(com_para[v.writes == Wire::Uart1 ? COM_UART1 : COM_EXT][0], 9600u);
  EXPECT_EQ(comwrite(0x5A), 0x5A);
  EXPECT_EQ(comm_stbyte(0xA5), 0xA5);
  drain();
  EXPECT_EQ(sent(v.writes), (Bytes{0x5A, 0xA5}));

  EXPECT_EQ(comstate(), 0);
  // Three different functions take the three bytes in order, comread 1, combuf 2 and comm_rcbytek
  // 3, so they all draw on one receive queue.
  receive(v.reads, Bytes{1, 2, 3});
  uint8_t byte = 0;
  EXPECT_EQ(comread(&byte), 0);
  EXPECT_EQ(byte, 1);
  drain();
  EXPECT_EQ(comstate(), 1);
  EXPECT_EQ(combuf(), 2);
  EXPECT_EQ(comm_rcbytek(), 3);
  EXPECT_EQ(comstate(), 0);
  EXPECT_EQ(cominit(3, 3, 0), 0);
}

// comm_rcbytek waits for a byte or a key, whichever comes first, and a key gives 255. A received
// 0xFF would look the same, so the byte here is 0x42.
TEST_P(SerialPort, AKeyEndsTheWaitForAByte) {
  struct Case {
    const char* what;
    int key_at_ms;  // 0: already in the key buffer; negative: no key
    uint64_t byte_at_ms;
    uint8_t result;
  } cases[] = {{"a key in the buffer", 0, 40, 255},
               {"a key during the wait", 20, 200, 255},
               {"no key", -1, 40, 0x42}};
  auto five = *sim::Keypad::by_name("5");
  for (const Case& c : cases) {
    if (c.key_at_ms == 0) {
      board().keypad.press(five);
      advance_ms(50);
      board().keypad.release(five);
      advance_ms(30);
      ASSERT_EQ(hit_val, '5');
    } else if (c.key_at_ms > 0) {
      at_ms(uint64_t(c.key_at_ms), [&] { board().keypad.press(five); });
      at_ms(uint64_t(c.key_at_ms) + 50, [&] { board().keypad.release(five); });
    }
    receive(GetParam().reads, Bytes{0x42}, c.byte_at_ms);
    EXPECT_EQ(comm_rcbytek(), c.result) << c.what;
    EXPECT_EQ(hit_val, 0) << c.what << ": the key was taken";
    // In the key cases the byte may still be due, at 40 or 200 ms. Waiting 300 ms and then
    // emptying the receiver keeps it out of the next case.
    advance_ms(300);
    while (comstate()) combuf();
  }
}

INSTANTIATE_TEST_SUITE_P(Variants, SerialPort, ::testing::ValuesIn(kVariants),
                         [](const auto& info) { return "variant" + std::to_string(info.param.variant); });

TEST_F(Bytewise, Uart0ByteFunctions) {
  ASSERT_EQ(Uart0_Init(9, 3, 1), 0);
  // 32 MHz / (16 * (16 + 1)) is 117647 baud, about 2% above 115200.
  EXPECT_EQ(hw::UART0.UBRDIV, 16u);
  Uart0_putbyte(0x11);
  drain();
  EXPECT_EQ(sent(Wire::Uart0), Bytes{0x11});
  EXPECT_EQ(Uart0_getrxstate(), 0);
  receive(Wire::Uart0, Bytes{7, 8});
  EXPECT_EQ(Uart0_getbyte(), 7);
  EXPECT_EQ(Uart0_getrxbuf(), 8);
  EXPECT_EQ(Uart0_Init(9, 3, 0), 0);
  EXPECT_EQ(hw::CLKCON & 0x100, 0u);
}

TEST_F(Bytewise, ReadingTheSerialPortReportsAParityError) {
  use_variant(1);
  comm_init(3);
  board().uart1.receive(Bytes{0x61}, board().now(), true);
  // The gap of 5 ms lets comread take the first byte and its error before the second arrives, so
  // the second result shows that the error does not stick.
  receive(Wire::Uart1, Bytes{0x62}, 5);
  uint8_t byte = 0;
  EXPECT_EQ(comread(&byte), 1);
  EXPECT_EQ(byte, 0x61);
  EXPECT_EQ(comread(&byte), 0);
  EXPECT_EQ(byte, 0x62);
}

}  // namespace
