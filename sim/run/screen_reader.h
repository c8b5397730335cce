// Reads the panel back as text by exact glyph matching, cell by cell: 16 x 16 Hanzi from the
// font in flash and 8 x 16 characters from the terminal's table, normal or inverse.
#pragma once
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>
#include "sim/devices/lcd.h"

namespace sim {

struct Cell {
  std::string text;   // UTF-8 of the glyph that starts here; empty when none starts here
  bool inverse = false;
  int width = 0;      // cells covered: 1 or 2
};

class ScreenReader {
 public:
  // hanzi_font: the 94 x 94 x 32-byte font as it lies in flash (either layout).
  explicit ScreenReader(const uint8_t* hanzi_font);
  // 20 x 20 cells: row R holds the glyphs whose top-left corner is on cell row R.
  std::vector<std::vector<Cell>> cells(const Lcd::Frame& frame) const;
  // 20 lines of text, each character at its cell column, trailing blanks removed.
  std::vector<std::string> lines(const Lcd::Frame& frame) const;
  std::string text(const Lcd::Frame& frame) const;  // the lines joined with '\n'

 private:
  std::unordered_map<std::string, std::string> hanzi_, ascii_;
};

}  // namespace sim
