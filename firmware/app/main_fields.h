// Table access shared by the application's screens (internal to the application).
#pragma once
#include <cstdint>
#include "db/dbf.h"

// Positions on record and field of the current table, then reads the field's text into out.
void read_field(uint32_t record, uint32_t field, FieldText out);
void write_field(uint32_t record, uint32_t field, const char* text);
// Whether records first to last (inclusive; none when last < first) all lie in a table of n
// records. Counts and positions read from the tables are checked with it before any loop walks
// them, so that a bad value can neither run a loop for ever nor past its table.
bool within_table(int64_t first, int64_t last, uint32_t n);
// Meter records first to last (inclusive) of the meter table whose read flag is not "1", or 0
// for a range outside the meter table; leaves the meter table current.
int32_t unread_meters(int32_t first, int32_t last);
// District name, district number and box number of box record b into cdName, cdID and cdBXH,
// trailing blanks removed.
void read_box_ids(uint32_t b);
// Draws text at cell (row, column).
void put_at(uint8_t row, uint8_t column, const char* text);
// A one-line message on a cleared screen, until a key.
void message(const char* text);
// Frames the area between two dot rows with dots along its edges.
void frame(uint8_t top, uint8_t bottom);
