// Selecting a table, positioning on a record and a field, and reading fields.
#include <cstring>
#include "db/dbf_internal.h"
#include "store/filecore.h"

uint8_t libopen(uint32_t slot) {
  slot &= 0xFF;
  if (slot >= DBF_SLOTS) return 2;
  if (!_array_i[slot]) return 1;
  dbf_now = &_array_db[slot];
  return 0;
}

uint8_t libset(uint32_t record, uint32_t field) {
  if (!dbf_now) return 2;
  if (record < dbf_record_count(*dbf_now) && field < dbf_now->field_count) {
    dbf_now->record = int32_t(record);
    fieidx_now = uint8_t(field);
    return 0;
  }
  // Out of range: reads and writes that follow stay on a record of the table.
  dbf_now->record = 0;
  fieidx_now = 0;
  return 1;
}

// The field's text without its leading blanks and its trailing blanks and NULs, cut at a NUL.
int libread(FieldText destination) {
  if (!dbf_now || destination.size == 0) return 0;
  char field[DBF_FIELD_BYTES];
  const uint32_t n = database_readstr(dbf_now, fieidx_now, field);
  if (n == 0) return 0;
  uint32_t first = 0;
  while (first < n && field[first] == ' ') ++first;
  uint32_t nul = first;
  while (nul < n && field[nul] != '\0') ++nul;
  uint32_t last = n - 1;
  while (last > first && (field[last] == ' ' || field[last] == '\0')) --last;
  if (nul < last) last = nul;
  const uint32_t count = first < n ? last - first + 1 : 0;
  if (count == 0 && destination.size > 1) {  // an all-blank field reads as one blank
    std::memcpy(destination.text, " ", 2);
    return 1;
  }
  const size_t kept = dbf_whole_characters(field + first, count, destination.size - 1);
  std::memcpy(destination.text, field + first, kept);
  destination.text[kept] = '\0';
  return int(kept);
}

uint32_t libsumr() { return database_get_recs(dbf_now); }
uint8_t libsumf() { return dbf_now ? uint8_t(dbf_now->field_count) : 0; }
int32_t libgetr() { return dbf_now ? dbf_now->record : 0; }
uint8_t libgetf() { return fieidx_now; }

uint32_t database_get_recs(const DbfTable* t) { return dbf_is_open(t) ? dbf_record_count(*t) : 0; }

int database_goto(DbfTable* t, int32_t record) {
  if (record < 0 || !dbf_is_open(t) || uint32_t(record) > dbf_record_count(*t)) return 0;
  t->record = record;
  return 1;
}

uint8_t database_readstr(DbfTable* t, uint8_t field, char (&destination)[DBF_FIELD_BYTES]) {
  if (!dbf_has_field(t, field)) return 0;
  const DbfField& f = t->fields[field];
  const uint32_t at = dbf_record_position(*t, uint32_t(t->record)) + f.offset;
  if (fs_seek(t->handle, int32_t(at), 0) != 0) return 0;
  if (fs_read(t->handle, destination, f.length) != f.length) return 0;
  return f.length;
}
