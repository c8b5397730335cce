// A flash that outlives its boards: each boot is a new board over the same image, as after a
// restart or a power cut. Firmware RAM is not reset in process, so tests trust only the flash.
#pragma once
#include <memory>
#include "board_fixture.h"
#include "hw/regs.h"

namespace test {

struct Restartable {
  Restartable() { boot(); }
  sim::Board& boot() {
    board.reset();
    board = std::make_unique<sim::Board>(persistent, *flash);
    hw::WTCON = 0;  // as the reset handler leaves it
    return *board;
  }
  std::unique_ptr<sim::FlashImage> flash = font_flash();
  sim::Persistent persistent;
  std::unique_ptr<sim::Board> board;
};

}  // namespace test
