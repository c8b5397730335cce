// The 16 slots: opening a table file into one, closing it again.
#include "db/dbf.h"
#include "store/filecore.h"

int32_t _array_i[DBF_SLOTS];
DbfTable _array_db[DBF_SLOTS];
DbfTable* dbf_now;
uint8_t fieidx_now;

namespace {

constexpr uint8_t kOpenExisting = 1;

uint8_t head[DBF_HEADER_AREA];  // the first bytes of the file being opened

// The store gives a file one handle however often it is opened, so a table open in two slots
// shares it: the file is closed only with the last slot that holds it.
void release(int32_t handle, uint32_t slot) {
  for (uint32_t other = 0; other < DBF_SLOTS; ++other)
    if (other != slot && _array_i[other] && _array_db[other].handle == handle) return;
  fs_close(handle);
}

// Opens the file into the slot's table and reads its header: 0, or the fault. A table is
// taken only when the file holds every record its header counts.
uint8_t open_into(uint32_t slot, const char* name, bool for_libuse) {
  DbfTable& t = _array_db[slot];
  _array_i[slot] = 1;
  t.handle = fs_open(name, kOpenExisting);
  uint8_t fault = DBF_NO_FILE;
  if (t.handle >= 0) {
    int32_t length = fs_read(t.handle, head, sizeof head);
    fault = dbf_parse_header(t, head, length > 0 ? uint32_t(length) : 0, for_libuse);
    // The store seeks to any offset up to the file's size and no further.
    const uint64_t end = dbf_records_end(t);
    if (fault == DBF_OPENED && (end > INT32_MAX || fs_seek(t.handle, int32_t(end), 0) != 0))
      fault = DBF_MISSING_RECORDS;
  }
  if (fault == DBF_OPENED) {
    t.record = 0;
    return DBF_OPENED;
  }
  if (t.handle >= 0) release(t.handle, slot);
  t.handle = -1;
  _array_i[slot] = 0;
  return fault;
}

}  // namespace

uint8_t libuse(const char* name, uint32_t slot) {
  slot &= 0xFF;
  if (slot >= DBF_SLOTS) return DBF_BAD_SLOT;
  if (_array_i[slot]) return DBF_SLOT_IN_USE;
  return open_into(slot, name, true);
}

DbfTable* database_open(const char* name) {
  for (uint32_t slot = 0; slot < DBF_SLOTS; ++slot)
    if (!_array_i[slot]) return open_into(slot, name, false) == DBF_OPENED ? &_array_db[slot] : nullptr;
  return nullptr;
}

int database_close(DbfTable* t) {
  for (uint32_t slot = 0; slot < DBF_SLOTS; ++slot) {
    if (t != &_array_db[slot]) continue;
    if (!_array_i[slot] || t->handle < 0) return 0;
    release(t->handle, slot);
    t->handle = -1;
    _array_i[slot] = 0;
    return 1;
  }
  return 0;
}

void libclose(uint32_t slot) {
  slot &= 0xFF;
  if (slot >= DBF_SLOTS || !_array_i[slot]) return;
  // The closed table stays current, so that field access fails until another is selected.
  dbf_now = &_array_db[slot];
  database_close(dbf_now);
}

void init_database() {
  for (int32_t& in_use : _array_i) in_use = 0;
}

uint32_t getslen(const char* text) {
  uint32_t n = 0;
  while (text[n]) ++n;
  while (n > 0 && text[n - 1] == ' ') --n;
  return n;
}
