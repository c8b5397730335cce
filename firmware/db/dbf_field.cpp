// Selecting a table, positioning on a record and a field, and reading fields.
#include <cstring>
#include <functional>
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

namespace {

// The part of a slot's file that the store last delivered as memory: bytes of blocks that follow
// each other in the flash. They are the file's until the flash changes, which every write,
// truncation, removal and recycling does, or the slot holds another file; a run is mapped
// again then.
struct MappedRun {
  uint32_t flash_changes;
  int32_t handle;
  uint32_t start, length;  // in the file; a run of length 0 holds nothing
  const uint8_t* bytes;
};
MappedRun runs[DBF_SLOTS];

MappedRun* run_of(const DbfTable* t) {  // a descriptor of no slot has no run
  const std::less<const DbfTable*> before;
  if (before(t, _array_db) || !before(t, _array_db + DBF_SLOTS)) return nullptr;
  return &runs[t - _array_db];
}

// The end of the block that holds the byte before `end`: runs are mapped in whole blocks, for
// the fields near the ones asked for that are read next.
uint32_t whole_blocks(uint32_t end) { return (end + BLOCK_SIZE - 1) / BLOCK_SIZE * BLOCK_SIZE; }

// Whether run still holds t's bytes: mapped from t's file, and the flash unchanged since.
bool holds(const MappedRun& run, const DbfTable& t) {
  return run.flash_changes == store::flash_changes && run.handle == t.handle;
}

// The file's bytes as memory into run, from the start of the block that holds byte `at` to
// `end` or as far as they lie one after the other in the flash: whether they reach `at`.
bool map_from(const DbfTable& t, uint32_t at, uint32_t end, MappedRun& run) {
  const uint32_t start = at / BLOCK_SIZE * BLOCK_SIZE;
  const uint8_t* bytes;
  if (fs_seek(t.handle, int32_t(start), 0) != 0) return false;
  const int32_t n = store::read_mapped(t.handle, bytes, int32_t(end - start));
  if (n <= 0) return false;
  run = {store::flash_changes, t.handle, start, uint32_t(n), bytes};
  return uint32_t(n) > at - start;
}

// The bytes of field `field` of t's current record: in the flash where they lie one after the
// other, otherwise read into work; nullptr when the field or its bytes are not there. A miss
// maps the whole blocks that hold the field.
const char* field_bytes(DbfTable* t, uint8_t field, char (&work)[DBF_FIELD_BYTES]) {
  if (!dbf_has_field(t, field)) return nullptr;
  const DbfField& f = t->fields[field];
  const uint32_t at = dbf_record_position(*t, uint32_t(t->record)) + f.offset;
  if (MappedRun* run = run_of(t)) {
    const bool held = holds(*run, *t) && at >= run->start && at - run->start < run->length;
    if (held || map_from(*t, at, whole_blocks(at + f.length), *run)) {
      const uint32_t in_run = at - run->start;
      if (run->length - in_run >= f.length)
        return reinterpret_cast<const char*>(run->bytes + in_run);
    }
  }
  // Across blocks that lie apart: a read.
  if (fs_seek(t->handle, int32_t(at), 0) != 0) return nullptr;
  if (fs_read(t->handle, work, f.length) != f.length) return nullptr;
  return work;
}

// A walk over one field of many records in their order, up to the end of the last one's field:
// the file is mapped to the end of that field's block as far as it lies in one piece, each
// piece after the one before it without a seek. It starts in the slot's run where that still holds the bytes (the fields read just
// before, or the last walk). `held` says that the run holds the file's bytes, `following` that
// the file also stands at the end of the run, where the next bytes continue without a seek.
struct FieldWalk {
  FieldWalk(const DbfTable& t, MappedRun& r, uint32_t last_end)  // work is filled as needed
      : table(t), run(r), end(last_end), held(holds(r, t)),
        following(held && store::tell(t.handle) == int32_t(r.start + r.length)) {}

  const DbfTable& table;
  MappedRun& run;
  const uint32_t end;
  char work[DBF_FIELD_BYTES];
  bool held, following;

  bool map_next() {
    const uint8_t* bytes;
    const uint32_t start = run.start + run.length;
    const int32_t n = store::read_mapped(table.handle, bytes, int32_t(end - start));
    if (n <= 0) return false;
    run.start = start;  // member by member: a copy of the whole would be a call here
    run.length = uint32_t(n);
    run.bytes = bytes;
    return true;
  }

  // The length bytes at `at`, at or after the bytes of the walk's last call: in the flash where
  // they lie one after the other, otherwise gathered into work; nullptr when the file ends
  // before them. Nothing writes while the walk lasts, so a run that held at its start holds.
  [[gnu::always_inline]] const char* bytes_at(uint32_t at, uint8_t length) {
    if (held && at >= run.start && at + length <= run.start + run.length)
      return reinterpret_cast<const char*>(run.bytes + (at - run.start));
    return mapped_at(at, length);
  }

  // bytes_at beyond the run.
  const char* mapped_at(uint32_t at, uint8_t length) {
    if (!following || at < run.start || at >= run.start + run.length + BLOCK_SIZE) {
      following = held = map_from(table, at, end, run);
      if (!following) return nullptr;
    }
    while (at >= run.start + run.length)
      if (!map_next()) return nullptr;
    uint32_t in_run = at - run.start, have = run.length - in_run;
    if (have >= length) return reinterpret_cast<const char*>(run.bytes + in_run);
    // The bytes go on where the flash holds the file's next block.
    std::memcpy(work, run.bytes + in_run, have);
    while (have < length) {
      if (!map_next()) return nullptr;
      const uint32_t take = length - have < run.length ? length - have : run.length;
      std::memcpy(work + have, run.bytes, take);
      have += take;
    }
    return work;
  }
};

// Leading blanks of a field's n bytes.
uint32_t leading_blanks(const char* field, uint32_t n) {
  uint32_t first = 0;
  while (first < n && field[first] == ' ') ++first;
  return first;
}

// The text libread gives starts with c (neither blank nor NUL) exactly when the first byte of
// the field that is not a blank is c.
bool starts_with(const char* field, uint32_t n, char c) {
  const uint32_t i = leading_blanks(field, n);
  return i < n && field[i] == c;
}

}  // namespace

uint32_t libcount(uint32_t first, uint32_t records, uint32_t field, char c) {
  if (records == 0) return 0;
  const uint32_t last = first + records - 1;
  MappedRun* run = run_of(dbf_now);
  if (!run || last < first || libset(last, field) != 0 || !dbf_is_open(dbf_now) || libset(first, field) != 0) {
    // Out of the table: as libread after libset on each record.
    uint32_t count = 0;
    for (uint32_t r = first;; ++r) {
      char text[2] = {};
      libset(r, field);
      libread(text);
      if (text[0] == c) ++count;
      if (r == last) return count;
    }
  }
  const DbfTable& t = *dbf_now;
  const DbfField& f = t.fields[field];
  const uint32_t step = dbf_record_length(t);
  const uint8_t length = f.length;
  uint32_t count = 0, at = dbf_record_position(t, first) + f.offset;
  FieldWalk walk(t, *run, whole_blocks(dbf_record_position(t, last) + f.offset + length));
  for (uint32_t r = first;; ++r, at += step) {
    const char* bytes = walk.bytes_at(at, length);
    if (!bytes) {
      if (r == last) break;
      continue;
    }
    if (starts_with(bytes, length, c)) ++count;
    // On through the records whose field the same block holds, without the walk's checks.
    const uint32_t start = run->start, end = start + run->length;
    const char* block = reinterpret_cast<const char*>(run->bytes);
    while (r != last && at + step + length <= end) {
      at += step;
      ++r;
      if (starts_with(block + (at - start), length, c)) ++count;
    }
    if (r == last) break;
  }
  dbf_now->record = int32_t(last);
  return count;
}

namespace {

// The text of a field's n bytes, as libread delivers it.
int deliver(const char* field, uint32_t n, FieldText destination) {
  const uint32_t first = leading_blanks(field, n);
  uint32_t last = n - 1;
  while (last > first && (field[last] == ' ' || field[last] == '\0')) --last;
  const uint32_t span = first < n ? last - first + 1 : 0;  // the text if no NUL cuts it
  if (span == 0 && destination.size > 1) {  // an all-blank field reads as one blank
    std::memcpy(destination.text, " ", 2);
    return 1;
  }
  if (span < destination.size) {  // fits whole: copied up to a NUL, which is kept, in one pass
    uint32_t kept = 0;
    while (kept < span) {
      const char c = field[first + kept];
      destination.text[kept++] = c;
      if (c == '\0') break;
    }
    destination.text[kept] = '\0';
    return int(kept);
  }
  uint32_t nul = first;
  while (nul < last && field[nul] != '\0') ++nul;
  if (nul < last) last = nul;
  const uint32_t count = last - first + 1;
  // A text that fits whole needs no look at its characters.
  const size_t kept = count < destination.size ? count
                                               : dbf_whole_characters(field + first, count, destination.size - 1);
  for (size_t i = 0; i < kept; ++i) destination.text[i] = field[first + i];  // a few bytes: no call
  destination.text[kept] = '\0';
  return int(kept);
}

}  // namespace

// The field's text without its leading blanks and its trailing blanks and NULs, cut at a NUL.
int libread(FieldText destination) {
  if (!dbf_now || destination.size == 0) return 0;
  char work[DBF_FIELD_BYTES];
  const char* field = field_bytes(dbf_now, fieidx_now, work);
  if (!field) return 0;
  return deliver(field, dbf_now->fields[fieidx_now].length, destination);
}

uint32_t libfind(uint32_t first, uint32_t records, uint32_t field, FieldText text,
                 bool (*found)(const void* context), const void* context,
                 bool (*may_match)(const char* bytes, uint32_t length, const void* context)) {
  if (records == 0) return first;
  const uint32_t last = first + records - 1;
  MappedRun* run = run_of(dbf_now);
  if (!run || last < first || text.size == 0 || libset(last, field) != 0 ||
      !dbf_is_open(dbf_now) || libset(first, field) != 0) {
    // Out of the table: libset and libread on each record.
    for (uint32_t r = first;; ++r) {
      libset(r, field);
      libread(text);
      if (found(context)) return r;
      if (r == last) return r + 1;
    }
  }
  DbfTable& t = *dbf_now;
  const DbfField& f = t.fields[field];
  const uint32_t step = dbf_record_length(t);
  uint32_t at = dbf_record_position(t, first) + f.offset;
  FieldWalk walk(t, *run, whole_blocks(dbf_record_position(t, last) + f.offset + f.length));
  bool passed = false;  // the record before was passed over: text holds an earlier one's field
  for (uint32_t r = first;; ++r, at += step) {
    const char* bytes = walk.bytes_at(at, f.length);
    if (bytes && may_match && r != last && !may_match(bytes, f.length, context)) {
      passed = true;
      continue;
    }
    // A field that cannot be read leaves the text of the record before it, as libread does.
    if (!bytes && passed)
      if (const char* before = walk.bytes_at(at - step, f.length)) deliver(before, f.length, text);
    passed = false;
    if (bytes) deliver(bytes, f.length, text);
    t.record = int32_t(r);
    if (found(context)) return r;
    if (r == last) return r + 1;
  }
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
  const char* bytes = field_bytes(t, field, destination);
  if (!bytes) return 0;
  const uint8_t length = t->fields[field].length;
  if (bytes != destination) std::memcpy(destination, bytes, length);
  return length;
}
