// The port lines: one data bit per line, direction fields, ignored codes, and read-modify-writes
// that an interrupt between the read and the write cannot spoil.
#include <gtest/gtest.h>
#include <array>
#include <memory>
#include "board_fixture.h"
#include "sim/board/device.h"
#include "hw/memory_map.h"
#include "hw/regs.h"
#include "io/comex.h"
#include "term/target.h"

namespace {

using sim::Ports;

// Raises an interrupt at a set moment of virtual time.
class InterruptAt : public sim::Device {
 public:
  InterruptAt(sim::Intc& intc, hw::Irq source, uint64_t when) : intc_(intc), source_(source), when_(when) {}
  uint64_t next_event() const override { return when_; }
  void on_time(uint64_t) override {
    when_ = sim::kNever;
    intc_.request(source_);
  }

 private:
  sim::Intc& intc_;
  hw::Irq source_;
  uint64_t when_;
};

class PortLines : public ::testing::Test {
 protected:
  void SetUp() override { Port_Init(); }
  std::array<uint32_t, 3> latches() const {
    auto& p = fixture.board->ports;
    return {p.latch(Ports::B), p.latch(Ports::C), p.latch(Ports::E)};
  }
  std::array<uint32_t, 3> configs() const {
    auto& p = fixture.board->ports;
    return {p.config(Ports::B), p.config(Ports::C), p.config(Ports::E)};
  }
  std::unique_ptr<sim::Device> interrupt_;  // outlives the board, which points to it
  test::BoardFixture fixture;
};

struct LineBit {
  int line;
  Ports::Id port;
  uint32_t mask;
};
constexpr LineBit kOutputs[] = {{LINE_RC_POWER, Ports::C, 0x8000},
                                {LINE_RC_NSS, Ports::E, 0x10},
                                {LINE_GPB8, Ports::B, 0x100},
                                {LINE_RC_SCK, Ports::E, 0x04},
                                {LINE_RC_MOSI, Ports::E, 0x02}};

// The levels the port drives on its output pins.
uint32_t driven(const Ports& ports, Ports::Id port) {
  uint32_t levels = 0;
  for (int pin = 0; pin < 16; ++pin)
    if (ports.is_output(port, pin) && ports.out(port, pin)) levels |= 1u << pin;
  return levels;
}

TEST_F(PortLines, EachLineDrivesOnlyItsOwnBit) {
  for (const LineBit& l : kOutputs) {
    for (int level : {1, 2, -1, 0}) {  // any non-zero level is high
      auto& ports = fixture.board->ports;
      uint32_t before = driven(ports, l.port);
      Port_Set(l.line, level);
      uint32_t expected = level ? before | l.mask : before & ~l.mask;
      EXPECT_EQ(driven(ports, l.port), expected) << "line " << l.line << " level " << level;
      EXPECT_EQ(uint32_t(Port_Get(l.line)), level ? l.mask : 0u) << "line " << l.line;
    }
  }
}

TEST_F(PortLines, TheClockLeavesTheDataLineAsItWas) {
  Port_Set(LINE_RC_MOSI, 1);
  Port_Set(LINE_RC_SCK, 1);
  Port_Set(LINE_RC_SCK, 0);
  EXPECT_NE(Port_Get(LINE_RC_MOSI), 0);
  EXPECT_EQ(Port_Get(LINE_RC_SCK), 0);
}

TEST_F(PortLines, TheDataInLineReadsThePin) {
  // Nothing drives it with the reader off, and an undriven line reads high.
  EXPECT_EQ(Port_Get(LINE_RC_MISO), 0x20);
}

TEST_F(PortLines, OtherNumbersDoNothing) {
  auto latch = latches();
  auto config = configs();
  Port_Set(7, 1);
  Port_Set(99, 1);
  Port_Set(102, 0x3F);
  Port_Set(-1, 1);
  EXPECT_EQ(latches(), latch);
  EXPECT_EQ(configs(), config);
  for (int line : {6, -1, 100, 101}) EXPECT_EQ(Port_Get(line), 0) << line;
}

TEST_F(PortLines, DirectionCodesRewriteOnlyTheMaskedFields) {
  struct Case {
    int code, mask;
    uint32_t pconc, pcone;  // expected after the call, from the start state
  } cases[] = {
      {LINE_SET_INPUT, 0x20, 0x50555555, 0x4155},         // data-in line stays an input
      {LINE_SET_OUTPUT, 0x20, 0x50555555, 0x4555},        // ... or becomes an output
      {LINE_SET_OUTPUT, 0x04, 0x50555555, 0x4155},        // line 2 has no direction field
      {LINE_SET_INPUT, 0x1B, 0x10555555, 0x4041},         // lines 0, 1, 3, 4
      {LINE_SET_INPUT, 0xFFC0, 0x50555555, 0x4155},       // bits 6 and up are ignored
  };
  for (const Case& c : cases) {
    Port_Init();
    Port_Set(c.code, c.mask);
    auto& ports = fixture.board->ports;
    EXPECT_EQ(ports.config(Ports::C), c.pconc) << c.code << " " << c.mask;
    EXPECT_EQ(ports.config(Ports::E), c.pcone) << c.code << " " << c.mask;
  }
}

void backlight_toggle() {
  hw::PDATC ^= 0x200;
  hw::I_ISPC = hw::irq_bit(hw::Irq::Timer1);
}

TEST_F(PortLines, AnInterruptDuringTheChangeKeepsItsBits) {
  // The timer-1 interrupt toggles the backlight in PDATC; it falls due during the bus read of
  // the read-modify-write that switches the reader on.
  sim::Board& board = *fixture.board;
  board.set_vector(hw::irq_slot(hw::Irq::Timer1), backlight_toggle);
  hw::INTCON = 5;
  hw::INTMSK = 0x07FFFFFF & ~(hw::kIrqGlobalMask | hw::irq_bit(hw::Irq::Timer1));
  uint32_t backlight = hw::PDATC & 0x200;
  interrupt_ = std::make_unique<InterruptAt>(board.intc, hw::Irq::Timer1,
                                             board.now() + sim::kBusAccessNs / 2);
  board.add_device(*interrupt_);
  board.reschedule();
  hw::irq_enable();
  Port_Set(LINE_RC_POWER, 1);
  hw::irq_fiq_disable();
  EXPECT_NE(hw::PDATC & 0x8000, 0u);
  EXPECT_NE(hw::PDATC & 0x200, backlight) << "the interrupt's change was undone";
}

}  // namespace
