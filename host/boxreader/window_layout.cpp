/*
 * Computes the whole window geometry from one integer scale, in the constructor, so drawing, hit
 * testing and the search for a fitting scale work from the same rectangles. Positions run from the
 * LCD to the keypad, then the legend, then the status lines, each derived from those before it.
 */
#include "window_layout.h"
#include <algorithm>
#include "sim/common/text_columns.h"

namespace window {

namespace {

// The keypad as the terminal's face shows it, row by row.
const struct { const char* key; const char* label; } kFace[5][4] = {
    {{"POWER", "电源"}, {"LIGHT", "背光"}, {"F1", "F1"}, {"F2", "F2"}},
    {{"1", "1"}, {"2", "2"}, {"3", "3"}, {"UP", "↑"}},
    {{"4", "4"}, {"5", "5"}, {"6", "6"}, {"DOWN", "↓"}},
    {{"7", "7"}, {"8", "8"}, {"9", "9"}, {"CLEAR", "清除"}},
    {{".", "."}, {"0", "0"}, {"+", "+"}, {"ENTER", "确认"}},
};

}  // namespace

// The constructor sizes the legend area from these lines, so a longer or added line can move the
// status lines and change the window's height.
const std::vector<std::string>& Layout::legend() {
  static const std::vector<std::string> lines = {
      "PC keys: 0-9 . + as they are", "Enter 确认   Bksp/Esc 清除", "Up Down   f g: F1 F2",
      "G: hold F2 2 s (restart)", "l 背光   p 电源 (P: hold 1 s)", "t n: tags on/off   q: quit"};
  return lines;
}

// Halving rounds up for labels and down for status text, which stays at least 1: scale 3 gives 2
// and 1.
Layout::Layout(int s)
    : scale(s), label_scale((s + 1) / 2), status_scale(s > 1 ? s / 2 : 1) {
  int margin = 8 * s;
  lcd = {margin, margin, 160 * s, 160 * s};
  int key_w = 30 * s, key_h = 22 * s, gap = 6 * s;
  int pad_x = lcd.x + lcd.w + margin, pad_y = lcd.y;
  for (int row = 0; row < 5; ++row)
    for (int col = 0; col < 4; ++col)
      keys.push_back({kFace[row][col].key, kFace[row][col].label,
                      {pad_x + col * (key_w + gap), pad_y + row * (key_h + gap), key_w, key_h}});
  width = pad_x + 4 * key_w + 3 * gap + margin;
  const int pad_w = 4 * key_w + 3 * gap, pad_end = pad_y + 5 * key_h + 4 * gap;
  size_t columns = 0;
  for (const std::string& line : legend()) columns = std::max(columns, sim::text_columns(line));
  const int legend_w = int(columns) * 8 * status_scale, legend_h = int(legend().size()) * 16 * status_scale;
  // Under the keypad where it fits there (from scale 2 on); under the LCD and the keypad otherwise.
  if (legend_w <= pad_w)
    legend_area = {pad_x, pad_end + gap, pad_w, legend_h};
  else
    legend_area = {margin, std::max(lcd.y + lcd.h, pad_end) + margin / 2, width - 2 * margin, legend_h};
  // Starts below whichever reaches lower, the LCD or the legend.
  status = {margin, std::max(lcd.y + lcd.h, legend_area.y + legend_area.h) + margin / 2, width - 2 * margin,
            kStatusLines * 16 * status_scale};
  height = status.y + status.h + margin / 2;
}

// Gaps between keys give null; a found pointer lasts only as long as this layout's keys.
const KeyCap* Layout::at(int x, int y) const {
  for (const KeyCap& k : keys)
    if (k.rect.contains(x, y)) return &k;
  return nullptr;
}

const KeyCap* Layout::find(const std::string& key) const {
  for (const KeyCap& k : keys)
    if (key == k.key) return &k;
  return nullptr;
}

}  // namespace window
