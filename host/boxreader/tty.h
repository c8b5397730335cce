// The terminal front end: the LCD drawn with Braille characters, the screen's text beside it as
// the screen reader reads it, and the PC keyboard on the terminal's keypad.
#pragma once
#include <termios.h>
#include <chrono>
#include <string>
#include "live_feeder.h"
#include "sim/screen_reader.h"

class TtyFront : public FrontEnd {
 public:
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
  termios saved_{};
  bool raw_ = false;
  std::string last_;     // what was drawn last
  std::chrono::steady_clock::time_point last_draw_;
};
