// A booted board: the firmware's board initialisation has run, so the 10 ms and one-second
// interrupts are live and keys go through the matrix scan.
#pragma once
#include <gtest/gtest.h>
#include "board_fixture.h"
#include "hw/regs.h"
#include "term/key.h"
#include "term/target.h"
#include "term/tm.h"

class Booted : public ::testing::Test {
 protected:
  void SetUp() override { TargetResetInit(); }
  sim::Board& board() { return *fixture.board; }
  void advance_ms(uint64_t ms) { board().advance(ms * 1000000); }
  static sim::Keypad::Key key(const char* name) { return *sim::Keypad::by_name(name); }
  // Presses for ms and lets go; returns what the buffer held just before the release.
  uint8_t tap(const char* name, uint64_t ms = 50) {
    board().keypad.press(key(name));
    advance_ms(ms);
    uint8_t buffered = hit_val;
    board().keypad.release(key(name));
    advance_ms(30);
    return buffered;
  }
  size_t clicks() const { return fixture.board->beeper.history().size(); }
  test::BoardFixture fixture;
};
