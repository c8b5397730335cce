// Steps shared by the table database's own files.
#pragma once
#include <cstddef>
#include <cstdint>
#include "db/dbf.h"

[[gnu::always_inline]] inline bool dbf_is_open(const DbfTable* t) { return t && t->handle >= 0; }

// A field of the current record that exists: its record is below the count, the field below
// the field count.
[[gnu::always_inline]] inline bool dbf_has_field(const DbfTable* t, uint32_t field) {
  return dbf_is_open(t) && field < t->field_count && t->record >= 0 &&
         uint32_t(t->record) < dbf_record_count(*t);
}

// Offset of record `record` in the file; the opening made sure that every record lies within
// the file and below 2 GB.
[[gnu::always_inline]] inline uint32_t dbf_record_position(const DbfTable& t, uint32_t record) {
  return dbf_header_length(t) + uint32_t(dbf_record_length(t)) * record;
}

// Length of a text, counting at most max bytes.
inline size_t dbf_text_length(const char* text, size_t max) {
  size_t n = 0;
  while (n < max && text[n]) ++n;
  return n;
}

// How many of the n bytes of text fit in `room` bytes without cutting a two-byte GB2312
// character in half.
inline size_t dbf_whole_characters(const char* text, size_t n, size_t room) {
  size_t i = 0;
  while (i < n) {
    const size_t width = uint8_t(text[i]) >= 0xA1 && i + 1 < n ? 2 : 1;
    if (i + width > room) break;
    i += width;
  }
  return i;
}
