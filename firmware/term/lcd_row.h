// The opaque row write both renderers build on (internal to the display driver).
#pragma once
#include <cstdint>

// Replaces the w dots (w <= 16) from column x on dot row y with v, its top bit leftmost.
// Rows and columns outside the screen are not drawn.
void lcd_row_write(int32_t x, int32_t y, uint32_t v, int w);
