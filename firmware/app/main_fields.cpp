/*
 * Reads, checks and writes the table records behind the screens and draws their messages. Table
 * calls act on the one current table: write_fields and read_box_ids rely on the caller's
 * selection, while the range functions select their own. A range is built from text fields and
 * passes walkable before it is used.
 */
#include "app/main_fields.h"
#include "app/main.h"
#include "app/main_tables.h"
#include "term/lcd.h"
#include "term/termsvc.h"

bool write_fields(uint32_t record, const FieldValue* values, size_t count) {
  // libset goes first because it puts the write on the record; the count test ahead of it keeps
  // values[0] from being read when there are no values.
  return count > 0 && libset(record, values[0].field) == 0 && libwrite_fields(values, count) == 1;
}

bool walkable(const Records& records, uint32_t n) {
  // Both at most 2^31 - 1 once checked: their sum cannot wrap in 32 bits.
  return records.count >= 1 && records.first >= 0 &&
         uint32_t(records.first) + uint32_t(records.count) <= n;
}

namespace {

// The record count of the table in slot, the current table selected again after.
uint32_t records_in(uint32_t slot, uint32_t current) {
  libopen(slot);
  const uint32_t n = libsumr();
  libopen(current);
  return n;
}

}  // namespace

bool box_meters(uint32_t b, Records& meters) {
  libopen(1);
  char first[6] = {};
  read_field(b, bxk::QSXH, first);
  read_field(b, bxk::BS, zb_coun);
  // The field counts records from 1: "13" with a count of "4" becomes records 12 to 15, which
  // needs a table of at least 16. A field of "0" becomes -1 and is refused.
  meters = {stoi(5, first) - 1, stoi(6, zb_coun)};
  return walkable(meters, records_in(2, 1));
}

bool district_boxes(uint32_t k, Records& boxes) {
  libopen(3);
  char first[8] = {}, count[8] = {};
  read_field(k, tqk::QSBX, first);
  read_field(k, tqk::BXSL, count);
  boxes = {stoi(10, first) - 1, stoi(8, count)};
  return walkable(boxes, records_in(1, 3));
}

int32_t unread_meters(const Records& meters) {
  libopen(2);
  if (!walkable(meters, libsumr())) return 0;
  const uint32_t read = libcount(uint32_t(meters.first), uint32_t(meters.count), dfk::CBBZ, '1');
  return meters.count - int32_t(read);
}

void read_box_ids(uint32_t b) {
  read_field(b, bxk::TQMC, cdName);
  read_field(b, bxk::TQBH, cdID);
  read_field(b, bxk::BXH, cdBXH);
  trim(cdName, 20);
  trim(cdID, 20);
  trim(cdBXH, 20);
}

void put_at(uint8_t row, uint8_t column, const char* text) {
  moveto(row, column);
  putstr(text);
}

void message(const char* text) {
  cls();
  put_at(1, 1, text);
  key(0);
}

void notice(const char* label1, const char* value1, const char* label2, const char* value2, const char* text) {
  cls();
  put_at(1, 1, label1);
  putstr(value1);
  put_at(3, 1, label2);
  putstr(value2);
  put_at(9, 1, text);
  key(0);
}

void frame(uint8_t top, uint8_t bottom) {
  for (int x = 0; x < 160; ++x) {
    setdot(uint8_t(x), top);
    setdot(uint8_t(x), bottom);
  }
  // An int counter ends the loop even for a bottom of 255, where a uint8_t would wrap to 0.
  for (int y = top; y <= bottom; ++y) {
    setdot(0, uint8_t(y));
    setdot(159, uint8_t(y));
  }
}
