// Writing one field of the current record in place: numbers right-aligned, texts left-aligned,
// always exactly the field's length.
#include <cstring>
#include "db/dbf_internal.h"
#include "store/filecore.h"

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The numeric part of a text: an optional run of signs and blanks, digits, and a point with at
// most `decimals` digits after it when the field has decimals. Its length, or -1 when the
// integer digits do not all fit in the field (a cut number would be a different number).
int numeric_part(const char* text, uint8_t length, uint8_t decimals) {
  bool point = false, digit = false;
  uint8_t k = 0;
  for (; k < length; ++k) {
    const char c = text[k];
    if (c == '.') {
      if (decimals == 0 || point) break;
      point = true;
    } else if (is_digit(c)) {
      if (point && decimals-- == 0) break;
      digit = true;
    } else if (c != '+' && c != '-' && c != ' ') {
      break;
    } else if (digit) {
      break;
    }
  }
  if (k == length && !point && is_digit(text[k])) return -1;
  return k;
}

// The field's bytes for a text: false when the text cannot be written there.
bool format(const DbfTable& t, const DbfField& f, const char* text, char* out) {
  const size_t given = dbf_text_length(text, size_t(f.length) + 1);
  if (dbf_layout_b(t)) {  // the text as it stands, up to its terminator
    const size_t k = dbf_whole_characters(text, given, f.length);
    std::memset(out, 0, f.length);
    std::memcpy(out, text, k);
    return true;
  }
  std::memset(out, ' ', f.length);
  if (f.type == 'N') {
    const int k = numeric_part(text, f.length, f.decimals);
    if (k < 0) return false;
    std::memcpy(out + f.length - k, text, size_t(k));
    return true;
  }
  std::memcpy(out, text, dbf_whole_characters(text, given, f.length));
  return true;
}

}  // namespace

int libwrite(const char* text) { return dbf_now ? database_writestr(dbf_now, fieidx_now, text) : 0; }

int database_writestr(DbfTable* t, uint8_t field, const char* text) {
  if (!dbf_has_field(t, field)) return 0;
  const DbfField& f = t->fields[field];
  char bytes[DBF_FIELD_BYTES];
  if (!format(*t, f, text, bytes)) return 0;
  const uint32_t at = dbf_record_position(*t, uint32_t(t->record)) + f.offset;
  if (fs_seek(t->handle, int32_t(at), 0) != 0) return 0;
  return fs_write(t->handle, bytes, f.length) == f.length ? 1 : 0;
}
