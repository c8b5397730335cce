// The window front end (SDL2): the LCD at its real dots, scaled, lit or unlit with the
// backlight; a keypad drawn beside it that the mouse presses and lets go; the PC keyboard as in
// the terminal's legend; a status line; tag dump files dropped on the window go on the reader.
#pragma once
#include <string>
#include "sim/run/runner.h"

struct WindowOptions {
  int scale = 3;  // lowered to the largest whose window fits the display
  std::string tag_path;      // what key t puts on the reader and takes off again
  int record_fd = -1;        // where the session goes as a key script
  std::string png_at_end;    // where the last screen goes
  std::string hanzi_font;    // the GB2312 16 x 16 font file for the keys' labels
  std::string title;         // the build that runs and the flash image
};

// Whether a display is there to open a window on.
bool display_available();

// Runs the firmware in a window until the person closes it; the runner's status, or -1 when
// the window cannot be opened (nothing has run then).
int run_window(sim::Runner& runner, const WindowOptions& options);
