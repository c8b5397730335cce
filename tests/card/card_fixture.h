// A board for calling the card layer directly: port start state, 32 MHz clock for the delays,
// the reader chip with its field, and what went over the chip's serial interface.
#pragma once
#include <gtest/gtest.h>
#include <vector>
#include "board_fixture.h"
#include "box_tag.h"
#include "card/rc531.h"
#include "hw/regs.h"
#include "term/target.h"

namespace test {

class CardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    hw::PLLCON = 0x00038081;
    MCLK = 32000000;
    Port_Init();
  }

  sim::Rc531& chip() { return fixture.board->rc531; }
  sim::RfField& field() { return chip().field(); }

  // Bytes written to the FIFO since the logs were last cleared.
  std::vector<uint8_t> fifo_writes() {
    std::vector<uint8_t> bytes;
    for (const auto& a : chip().accesses())
      if (a.write && a.reg == REG_FIFOData) bytes.push_back(a.value);
    return bytes;
  }
  int writes_of(uint8_t reg, uint8_t bits) {
    int n = 0;
    for (const auto& a : chip().accesses()) n += a.write && a.reg == reg && (a.value & bits) == bits;
    return n;
  }
  int commands(uint8_t cmd) {
    int n = 0;
    for (const auto& a : chip().accesses()) n += a.write && a.reg == REG_Command && a.value == cmd;
    return n;
  }
  bool read_of(uint8_t reg, size_t from = 0) {
    const auto& log = chip().accesses();
    for (size_t i = from; i < log.size(); ++i)
      if (!log[i].write && log[i].reg == reg) return true;
    return false;
  }
  // The frames the reader radiated, by their bytes.
  std::vector<std::vector<uint8_t>> air() {
    std::vector<std::vector<uint8_t>> frames;
    for (const auto& f : field().sent()) frames.push_back(f.data);
    return frames;
  }

  test::BoardFixture fixture;
};

inline constexpr sim::Uid kUid{0x01, 0x02, 0x03, 0x04};
inline constexpr sim::Uid kOtherUid{0x11, 0x22, 0x33, 0x44};
inline constexpr sim::MifareKey kTransportKey{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// A meter-box tag for the build's key B.
sim::MifareDump box_dump(sim::Uid uid = kUid);
// A tag in transport configuration: key A and key B FF..FF, everything allowed to key A.
sim::MifareDump transport_dump(sim::Uid uid = kUid);

}  // namespace test
