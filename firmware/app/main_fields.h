// Table access shared by the application's screens (internal to the application).
#pragma once
#include <cstdint>
#include "db/dbf.h"

// Positions on record and field of the current table, then reads the field's text into out.
// Inline: the lists read several fields of every record.
inline void read_field(uint32_t record, uint32_t field, FieldText out) {
  libset(record, field);
  libread(out);
}
// Writes fields of record `record` of the current table in one write, so that a power loss
// leaves them all as they were or all as written; false when the record is not in the table
// or the table or the store refuses (nothing is written then).
bool write_fields(uint32_t record, const FieldValue* values, size_t count);

// The records that a district's boxes or a box's meters are: count records from index first.
struct Records {
  int32_t first, count;
  int32_t last() const { return first + count - 1; }
};
// Whether the records can be walked: at least one, all in a table of n records. Every range
// read from the tables is checked with it before anything walks it or writes for it, so that a
// bad value can neither run a loop for ever nor reach the records of another district or box.
bool walkable(const Records& records, uint32_t n);
// The meters of box record b, from its first-meter and meter-count fields (the count's text
// into zb_coun), and whether they can be walked. Leaves the box table current.
bool box_meters(uint32_t b, Records& meters);
// The boxes of district record k, from its first-box and box-count fields, and whether they
// can be walked. Leaves the district table current.
bool district_boxes(uint32_t k, Records& boxes);
// The meters whose read flag is not "1", or 0 for meters that cannot be walked; leaves the
// meter table current.
int32_t unread_meters(const Records& meters);
// District name, district number and box number of box record b into cdName, cdID and cdBXH,
// trailing blanks removed.
void read_box_ids(uint32_t b);
// Draws text at cell (row, column).
void put_at(uint8_t row, uint8_t column, const char* text);
// A one-line message on a cleared screen, until a key.
void message(const char* text);
// A message about a record on a cleared screen, until a key: two labelled lines that name the
// record, and the message on row 9.
void notice(const char* label1, const char* value1, const char* label2, const char* value2, const char* text);
// Frames the area between two dot rows with dots along its edges.
void frame(uint8_t top, uint8_t bottom);
