/*
 * Selects the table, then saves one record through write_fields, which writes to whichever table
 * is current.
 */
#include "app/main_save.h"
#include "app/main_fields.h"
#include "app/main_tables.h"

bool stamp_box(uint32_t b, const char* date, const char* time, bool forced) {
  // QZ stands last so that a count of 2 leaves it out.
  const FieldValue stamp[] = {{bxk::CBRQ, date}, {bxk::CBSJ, time}, {bxk::QZ, "1"}};
  libopen(1);
  return write_fields(b, stamp, forced ? 3 : 2);
}

bool save_reading(uint32_t m, const char* end, const char* consumption) {
  const FieldValue reading[] = {{dfk::CBBZ, "1"}, {dfk::ZM, end}, {dfk::DL, consumption}};
  libopen(2);
  return write_fields(m, reading, 3);
}
