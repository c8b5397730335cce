// Test support: a simulated board in the test's own process for calling firmware code directly,
// and whole runs of the firmware from a key script with the screens they print. The firmware's
// RAM is the test process's, given back the state of a fresh boot before every test.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>
#include "hw/memory_map.h"
#include "sim/board/board.h"
#include "sim/devices/flash_image.h"
#include "sim/board/persistent.h"
#include "sim/run/screen_reader.h"

namespace test {

// An erased flash with the Hanzi font in its place, as flashtool creates it.
std::unique_ptr<sim::FlashImage> font_flash();

// A board for calling firmware functions from the test, as the reset handler leaves it (no
// board initialisation yet, interrupts masked, watchdog off).
struct BoardFixture {
  BoardFixture();
  std::unique_ptr<sim::FlashImage> flash;
  sim::Persistent persistent;
  std::unique_ptr<sim::Board> board;
  std::vector<std::string> screen() const;   // the panel as 20 text lines
  sim::ScreenReader& reader() const;

 private:
  mutable std::unique_ptr<sim::ScreenReader> reader_;
};

// A headless run of the firmware from a script; the screens it printed, 20 lines each.
struct ScriptRun {
  int status = 0;
  std::vector<std::vector<std::string>> screens;
};
// on_boot: called at every boot with the board, before the firmware starts (to add a probe).
ScriptRun run_script(const std::string& script, sim::FlashImage* flash = nullptr,
                     std::function<void(sim::Board&)> on_boot = {});

}  // namespace test
