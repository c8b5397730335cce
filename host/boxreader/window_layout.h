// Where things lie in the window: the LCD at its 160 x 160 dots times the scale, the keypad
// beside it with the legend of the PC keys under it (under both where the keypad's column is too
// narrow for it), the status lines below. Shared with the
// tests that click the window.
#pragma once
#include <string>
#include <vector>

namespace window {

struct Rect {
  int x = 0, y = 0, w = 0, h = 0;
  bool contains(int px, int py) const { return px >= x && px < x + w && py >= y && py < y + h; }
};

struct KeyCap {
  const char* key;    // the keypad's name for it, as key scripts write it
  const char* label;  // as printed on the terminal (UTF-8)
  Rect rect;
};

struct Layout {
  static constexpr int kMinScale = 1, kMaxScale = 8;
  explicit Layout(int scale);
  const KeyCap* at(int x, int y) const;  // the key under a point, or none
  const KeyCap* find(const std::string& key) const;

  static constexpr int kStatusLines = 3;  // the state, then a message wrapped
  // The PC keys, a line each, as the legend under the keypad shows them.
  static const std::vector<std::string>& legend();

  int scale, label_scale, status_scale;
  Rect lcd, legend_area, status;  // status: kStatusLines lines of 16 x status_scale
  int width, height;
  std::vector<KeyCap> keys;
};

}  // namespace window
