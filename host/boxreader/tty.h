// The terminal front end, laid out for the terminal's size and redrawn when it changes: on a
// large terminal the LCD drawn with Braille characters, the key legend and the screen's text
// beside it; on an ordinary one (80 x 24) the screen's text as the screen reader reads it, a
// line of keys and a status line; on a smaller one a message with the size it needs. The PC
// keyboard works the terminal's keypad. It draws on the alternate screen with the cursor hidden
// and gives the terminal back as it found it however the run ends.
#pragma once
#include <termios.h>
#include <chrono>
#include <optional>
#include <string>
#include "live_feeder.h"
#include "sim/run/screen_reader.h"

class TtyFront : public FrontEnd {
 public:
  // Why this terminal cannot show the front end at all, if it cannot: it is too small, or of a
  // kind that has no cursor to move.
  static std::optional<std::string> cannot_draw();

  // hanzi_font: the font as it lies in flash, for reading the screen back as text.
  explicit TtyFront(const uint8_t* hanzi_font);
  ~TtyFront() override;
  TtyFront(const TtyFront&) = delete;
  TtyFront& operator=(const TtyFront&) = delete;

  void take(std::chrono::nanoseconds max, std::vector<Input>& out) override;
  void show(const View& view) override;

 private:
  void decode(std::vector<Input>& out);

  sim::ScreenReader reader_;
  std::string pending_;  // bytes read, not yet a whole key
  std::string last_, last_size_;  // what was drawn last, and for which size
  std::chrono::steady_clock::time_point last_draw_;
};
