// PNG pictures of the panel: dark dots on the light-green glass of the terminal's display.
#pragma once
#include <cstdint>
#include <string>
#include <vector>
#include "sim/devices/lcd.h"

namespace sim {
void write_png(const std::string& path, const Lcd::Frame& frame, int scale = 2);
// Any picture: rgb holds width x height pixels of three bytes, row by row.
void write_png(const std::string& path, int width, int height, const std::vector<uint8_t>& rgb);
}
