// Records in and out of a table: insertion, deletion, append and clearing, done in place in
// the file, with the record count kept in the header and in the slot's table.
#include "db/dbf_internal.h"
#include "store/filecore.h"

namespace {

constexpr uint32_t kMaxInsertedRecord = 1024;
constexpr uint32_t kMaxAppendCount = 65536;
constexpr uint32_t kZeroPortion = 512;
constexpr uint8_t kZeros[kZeroPortion] = {};
constexpr uint32_t kMovePortion = 8192;

uint8_t moving[kMovePortion];

bool write_at(int handle, uint32_t at, const void* source, uint32_t length) {
  return fs_seek(handle, int32_t(at), 0) == 0 &&
         fs_write(handle, source, int32_t(length)) == int32_t(length);
}

bool write_zeros(int handle, uint32_t at, uint32_t length) {
  for (uint32_t done = 0; done < length;) {
    const uint32_t n = length - done < kZeroPortion ? length - done : kZeroPortion;
    if (!write_at(handle, at + done, kZeros, n)) return false;
    done += n;
  }
  return true;
}

bool write_end_of_file(int handle, uint32_t at) {
  const uint8_t mark = DBF_END_OF_FILE;
  return write_at(handle, at, &mark, 1);
}

// The record count, in the slot's header image and in the file. The file's header is written
// from its first byte on, so that the version byte a change has marked goes back with the count.
bool set_record_count(DbfTable& t, uint32_t count) {
  const bool b = dbf_layout_b(t);
  const uint32_t at = b ? 1 : 4;
  const uint32_t bytes = b ? 2 : 4;
  for (uint32_t i = 0; i < bytes; ++i) t.header[at + i] = uint8_t(count >> (8 * i));
  return write_at(t.handle, 0, t.header, at + bytes);
}

// While records move under the old count, the file's first byte holds a version that no
// opening accepts: a power loss in the middle leaves a table that is refused as damaged rather
// than one that opens with records moved but not counted. Each write of the store is whole or
// not at all, so the mark and the new count with the version each land at once.
constexpr uint8_t kChanging = 0x00;
bool mark_changing(const DbfTable& t) { return write_at(t.handle, 0, &kChanging, 1); }

// Room for one more record: the count and the end of the records stay within their fields
// and the store's offsets.
bool can_grow(const DbfTable& t) {
  const uint32_t most = dbf_layout_b(t) ? 0xFFFF : 0xFFFFFFFF;
  return dbf_record_count(t) < most && dbf_records_end(t) + dbf_record_length(t) < INT32_MAX;
}

}  // namespace

int file_move(int handle, uint32_t destination, uint32_t source, uint32_t length) {
  if (length == 0 || destination == source) return 0;
  const bool forward = destination < source;  // overlapping ranges move without loss
  for (uint32_t done = 0; done < length;) {
    const uint32_t n = length - done < kMovePortion ? length - done : kMovePortion;
    const uint32_t from = forward ? done : length - done - n;
    if (fs_seek(handle, int32_t(source + from), 0) != 0 || fs_read(handle, moving, int32_t(n)) != int32_t(n) ||
        !write_at(handle, destination + from, moving, n))
      return -1;
    done += n;
  }
  return 0;
}

void clear_record(DbfTable* t, int32_t record) {
  if (!dbf_is_open(t) || record < 0 || uint32_t(record) >= dbf_record_count(*t)) return;
  write_zeros(t->handle, dbf_record_position(*t, uint32_t(record)), dbf_record_length(*t));
}

int database_insert(DbfTable* t, bool clear) {
  if (!dbf_is_open(t) || dbf_record_length(*t) > kMaxInsertedRecord || !can_grow(*t)) return 0;
  const uint32_t n = dbf_record_count(*t);
  if (t->record < 0 || uint32_t(t->record) > n) return 0;
  const uint32_t p = uint32_t(t->record);
  const uint32_t length = dbf_record_length(*t);
  const uint32_t end = dbf_record_position(*t, n);
  if (!write_zeros(t->handle, end, length) || !write_end_of_file(t->handle, end + length)) return 0;
  const uint32_t from = dbf_record_position(*t, p);
  if (p < n && !mark_changing(*t)) return 0;
  if (file_move(t->handle, from + length, from, end - from) != 0) return 0;
  if (clear) clear_record(t, int32_t(p));
  return set_record_count(*t, n + 1) ? 1 : 0;
}

int database_delete(DbfTable* t) {
  if (!dbf_is_open(t)) return 0;
  const uint32_t n = dbf_record_count(*t);
  if (t->record < 0 || uint32_t(t->record) >= n) return 0;
  const uint32_t at = dbf_record_position(*t, uint32_t(t->record));
  const uint32_t length = dbf_record_length(*t);
  const uint32_t new_end = dbf_record_position(*t, n - 1);
  if (!mark_changing(*t) || file_move(t->handle, at, at + length, new_end - at) != 0) return 0;
  // The end mark follows the last record even in a file that had none.
  if (!write_end_of_file(t->handle, new_end)) return 0;
  return set_record_count(*t, n - 1) ? 1 : 0;
}

// The new record goes in at the end, where the insertion writes it cleared.
int database_append(DbfTable* t) {
  if (!dbf_is_open(t) || dbf_record_count(*t) >= kMaxAppendCount) return 0;
  const int32_t was = t->record;
  t->record = int32_t(dbf_record_count(*t));
  if (database_insert(t, false)) return 1;
  t->record = was;
  return 0;
}

int libins() { return dbf_now ? database_insert(dbf_now, true) : 0; }
int libdel() { return dbf_now ? database_delete(dbf_now) : 0; }
int libapp() { return dbf_now ? database_append(dbf_now) : 3; }
