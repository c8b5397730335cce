// The two saves of the reading work, each one write of the record's fields, so that a power
// loss leaves the record as it was before or as it is after, never a mix.
#pragma once
#include <cstdint>

// The stamp of box record b when its reading starts: the date (YYMMDD) and time (HHMMSS), and
// the forced-reading mark when the reading starts without a matching tag. Selects the box
// table; false when the table or the store refuses.
bool stamp_box(uint32_t b, const char* date, const char* time, bool forced);
// An accepted reading of meter record m: its end reading, its consumption and the read flag.
// Selects the meter table; false when the table or the store refuses.
bool save_reading(uint32_t m, const char* end, const char* consumption);
