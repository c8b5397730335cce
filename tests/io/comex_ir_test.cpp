// The infrared link: its carrier, and the turnaround waits between transmitting and receiving.
#include <gtest/gtest.h>
#include "hw/regs.h"
#include "io/comex.h"
#include "link_fixture.h"
#include "term/termsvc.h"
#include "term/tm.h"

namespace {

using test::Bytes;
using test::Wire;

constexpr uint64_t kMs = 1000000;
constexpr uint64_t kClockStep = 5000;  // the microsecond clock behind the timers counts in 5 us

class Infrared : public test::LinkBoard {
 protected:
  void SetUp() override {
    LinkBoard::SetUp();
    l_tm_wait[2][0] = l_tm_wait[2][1] = 0;  // timer 2 run out
    ASSERT_EQ(ir_init(9, 3, 1), 0);          // 115200 baud
  }
  enum Op { Write, Read };
  // Runs one operation and returns when it finished.
  uint64_t run(Op op) {
    if (op == Write) {
      ir_write(0x3C);
    } else {
      receive(Wire::Uart1, Bytes{0xC3});  // the far end answers at once
      uint8_t byte = 0;
      EXPECT_EQ(ir_read(&byte), 0);
      EXPECT_EQ(byte, 0xC3);
    }
    return board().now();
  }
};

TEST_F(Infrared, CarrierOfAbout38kHzOnTimer4WhileOpen) {
  EXPECT_NEAR(board().timers.output_hz(4), 38000, 100);
  EXPECT_EQ(ir_init(9, 3, 0), 0);
  EXPECT_EQ(board().timers.output_hz(4), 0);
}

TEST_F(Infrared, TurnaroundWaits) {
  uint64_t char_ns = board().uart1.char_ns();
  struct Case {
    const char* what;
    Op first, second;
    uint64_t min_ns, max_ns;  // from the end of the first to the end of the second
  } cases[] = {
      {"write, write: only the transmitter", Write, Write, char_ns, 2 * char_ns},
      {"write, read: at least 5 ms", Write, Read, 5 * kMs - kClockStep, 6 * kMs},
      {"read, write: at least 30 ms", Read, Write, 30 * kMs - kClockStep, 31 * kMs},
      {"read, read: no wait", Read, Read, 0, char_ns},
  };
  for (const Case& c : cases) {
    advance_ms(100);  // every turnaround over
    run(c.first);
    uint64_t first = board().now();
    uint64_t gap = run(c.second) - first;
    EXPECT_GE(gap, c.min_ns) << c.what;
    EXPECT_LE(gap, c.max_ns) << c.what;
  }
}

TEST_F(Infrared, TheReceiverIsDeafWhileSending) {
  advance_ms(100);
  // The far end's byte arrives while the terminal's byte is on its way out.
  board().uart1.receive(Bytes{0x99}, board().now() + board().uart1.char_ns() / 2);
  ir_write(0x01);
  EXPECT_EQ(h_ir_sta, 1);
  uint64_t written = board().now();
  EXPECT_EQ(ir_rxstate(), 0) << "the byte was not heard";
  EXPECT_GE(board().now() - written, 4 * kMs) << "the state waits out the turnaround";
  EXPECT_EQ(h_ir_sta, 0);
  receive(Wire::Uart1, Bytes{0x55});
  advance_ms(1);
  EXPECT_EQ(ir_rxstate(), 1);
  EXPECT_EQ(ir_rxbuf(), 0x55);
  EXPECT_EQ(sent(Wire::Uart1), Bytes{0x01});
}

TEST_F(Infrared, AReadClearsTheErrorFlags) {
  board().uart1.receive(Bytes{0x70}, board().now(), true);
  EXPECT_EQ(ir_rxbuf(), 0x70);
  EXPECT_EQ(hw::UART1.UERSTAT, 0u);
}

}  // namespace
