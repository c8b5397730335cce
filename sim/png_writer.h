// PNG pictures of the panel: dark dots on the light-green glass of the terminal's display.
#pragma once
#include <string>
#include "lcd.h"

namespace sim {
void write_png(const std::string& path, const Lcd::Frame& frame, int scale = 2);
}
