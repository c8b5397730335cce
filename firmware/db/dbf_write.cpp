// Writing fields of the current record in place: numbers right-aligned, texts left-aligned,
// always exactly the field's length; one field at a time, or several in one write.
#include <cstring>
#include "db/dbf_internal.h"
#include "store/filecore.h"

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The numeric part of a text: an optional run of signs and blanks, digits, and a point with at
// most `decimals` digits after it when the field has decimals.
struct NumericPart {
  int length;  // -1 when the integer digits do not all fit in the field
  bool digits;
};
NumericPart numeric_part(const char* text, uint8_t length, uint8_t decimals) {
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
  if (k == length && !point && is_digit(text[k])) return {-1, digit};  // a cut number is another
  return {k, digit};
}

// Whether a number field keeps the whole number: nothing is left of the text but blanks, or a
// point that ends a number of a field without decimals.
bool holds_number(const DbfField& f, const char* text) {
  const NumericPart part = numeric_part(text, f.length, f.decimals);
  if (part.length < 0 || !part.digits) return false;
  const char* rest = text + part.length;
  if (*rest == '.' && f.decimals == 0) ++rest;
  while (*rest == ' ') ++rest;
  return *rest == 0;
}

bool holds(const DbfTable& t, const DbfField& f, const char* text) {
  if (!dbf_layout_b(t) && f.type == 'N') return holds_number(f, text);
  // A text that fits is written whole, so none of its characters is cut.
  return dbf_text_length(text, size_t(f.length) + 1) <= f.length;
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
    const int k = numeric_part(text, f.length, f.decimals).length;
    if (k < 0) return false;
    std::memcpy(out + f.length - k, text, size_t(k));
    return true;
  }
  std::memcpy(out, text, dbf_whole_characters(text, given, f.length));
  return true;
}

// The bytes from offset `from` of the current record.
uint32_t record_at(const DbfTable& t, uint32_t from) {
  return dbf_record_position(t, uint32_t(t.record)) + from;
}

int write_bytes(const DbfTable& t, uint32_t at, const void* bytes, uint32_t n) {
  if (fs_seek(t.handle, int32_t(at), 0) != 0) return 0;
  return fs_write(t.handle, bytes, int32_t(n)) == int32_t(n) ? 1 : 0;
}

char span[DBF_SPAN_BYTES];  // the bytes of a write of several fields

}  // namespace

int libwrite(const char* text) { return dbf_now ? database_writestr(dbf_now, fieidx_now, text) : 0; }

bool libholds(uint32_t field, const char* text) { return dbf_now && database_holds(dbf_now, field, text); }

int libwrite_fields(const FieldValue* values, size_t count) {
  return dbf_now ? database_writefields(dbf_now, values, count) : 0;
}

int database_writestr(DbfTable* t, uint8_t field, const char* text) {
  if (!dbf_has_field(t, field)) return 0;
  const DbfField& f = t->fields[field];
  char bytes[DBF_FIELD_BYTES];
  if (!format(*t, f, text, bytes)) return 0;
  return write_bytes(*t, record_at(*t, f.offset), bytes, f.length);
}

bool database_holds(const DbfTable* t, uint32_t field, const char* text) {
  return dbf_is_open(t) && field < t->field_count && holds(*t, t->fields[field], text);
}

int database_writefields(DbfTable* t, const FieldValue* values, size_t count) {
  if (count == 0) return 0;
  uint32_t from = UINT32_MAX, to = 0;
  for (size_t i = 0; i < count; ++i) {
    if (!dbf_has_field(t, values[i].field) || !database_holds(t, values[i].field, values[i].text)) return 0;
    const DbfField& f = t->fields[values[i].field];
    if (f.offset < from) from = f.offset;
    if (f.offset + f.length > to) to = f.offset + f.length;
  }
  const uint32_t n = to - from;
  if (n > sizeof span) return 0;
  // The bytes between the fields go back as they are.
  if (fs_seek(t->handle, int32_t(record_at(*t, from)), 0) != 0 || fs_read(t->handle, span, int32_t(n)) != int32_t(n))
    return 0;
  for (size_t i = 0; i < count; ++i) {
    const DbfField& f = t->fields[values[i].field];
    format(*t, f, values[i].text, span + (f.offset - from));
  }
  return write_bytes(*t, record_at(*t, from), span, n);
}
