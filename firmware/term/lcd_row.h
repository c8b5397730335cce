// The opaque row write both renderers build on (internal to the display driver).
#pragma once
#include <cstdint>

// Replaces the w dots (w <= 16) from column x on dot row y with v, its top bit leftmost.
// Rows and columns outside the screen are not drawn.
void lcd_row_write(int32_t x, int32_t y, uint32_t v, int w);
// The same for count rows from row y down, rows[r] on row y + r.
void lcd_rows_write(int32_t x, int32_t y, const uint16_t* rows, int count, int w);
