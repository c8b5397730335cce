#include "app/main_fields.h"
#include "app/main.h"
#include "app/main_tables.h"
#include "term/lcd.h"
#include "term/termsvc.h"

void read_field(uint32_t record, uint32_t field, FieldText out) {
  libset(record, field);
  libread(out);
}

void write_field(uint32_t record, uint32_t field, const char* text) {
  libset(record, field);
  libwrite(text);
}

bool within_table(int64_t first, int64_t last, uint32_t n) {
  return last < first || (first >= 0 && last < int64_t(n));
}

int32_t unread_meters(int32_t first, int32_t last) {
  libopen(2);
  if (!within_table(first, last, libsumr()) || last < first) return 0;
  const uint32_t meters = uint32_t(last - first + 1);
  return int32_t(meters - libcount(uint32_t(first), meters, dfk::CBBZ, '1'));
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

void frame(uint8_t top, uint8_t bottom) {
  for (int x = 0; x < 160; ++x) {
    setdot(uint8_t(x), top);
    setdot(uint8_t(x), bottom);
  }
  for (int y = top; y <= bottom; ++y) {
    setdot(0, uint8_t(y));
    setdot(159, uint8_t(y));
  }
}
