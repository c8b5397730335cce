// Table database: dBASE-style table files in the file store, opened into 16 numbered slots and
// read and written field by field, record by record.
#pragma once
#include <concepts>
#include <cstddef>
#include <cstdint>

inline constexpr uint32_t DBF_SLOTS = 16;
inline constexpr uint16_t DBF_MAX_FIELDS = 128;        // libuse
inline constexpr uint16_t DBF_MAX_FIELDS_OPEN = 32;    // database_open
inline constexpr uint32_t DBF_HEADER_AREA = 4160;      // the header and its descriptors lie here
inline constexpr uint16_t DBF_LAYOUT_B_HEADER = 521;   // records of a dBASE II file start here
inline constexpr size_t DBF_FIELD_BYTES = 256;         // a field's bytes and a terminator
inline constexpr uint8_t DBF_END_OF_FILE = 0x1A;
inline constexpr size_t DBF_SPAN_BYTES = 4096;         // the most bytes one write of fields spans

// Results of libuse.
enum : uint8_t {
  DBF_OPENED = 0,
  DBF_BAD_SLOT = 1,            // slot number above 15
  DBF_SLOT_IN_USE = 2,
  DBF_NO_FILE = 3,             // the file cannot be opened
  DBF_TOO_MANY_FIELDS_B = 4,   // more fields than allowed (dBASE II layout)
  DBF_BAD_TYPE = 5,            // a field type that is not accepted
  DBF_TOO_MANY_FIELDS_A = 6,   // more fields than allowed (dBASE III layout)
  DBF_BAD_VERSION = 8,         // a version byte that is not accepted
  // A file whose header does not describe it; such a file is never read beyond its end.
  DBF_SHORT_HEADER = 9,        // the file ends inside its header (an empty file included)
  DBF_NO_END_MARK = 10,        // the descriptors are not ended by 0x0D within the file
  DBF_BAD_HEADER_LENGTH = 11,  // header length beyond 4160 bytes, or short of the descriptors
  DBF_BAD_FIELD_LENGTH = 12,   // a field of length 0, or fields beyond the record length
  DBF_MISSING_RECORDS = 13,    // the header counts more records than the file holds
};

struct DbfField {
  char name[11];
  char type;
  uint32_t offset;  // within the record; the deletion flag is byte 0
  uint8_t length;
  uint8_t decimals, work_area, index_field;  // dBASE III layout only
};

// A slot's table: a copy of the header, the file and the position in it, and the field list.
// Header image, dBASE III layout: the file's first 32 bytes with bytes 12-13 and 30-31 cleared.
// dBASE II layout: version, record count (16 bits), date (3 bytes), record length (16 bits),
// header length (16 bits, always 521). The header length is at byte 8 in both.
struct DbfTable {
  uint8_t header[32];
  int32_t handle;  // file store handle; -1 when closed
  int32_t record;  // current record index
  uint16_t field_count;
  DbfField fields[DBF_MAX_FIELDS];
};

extern int32_t _array_i[DBF_SLOTS];  // 1 = slot in use
extern DbfTable _array_db[DBF_SLOTS];
extern DbfTable* dbf_now;            // the current table, or nullptr
extern uint8_t fieidx_now;           // the current field index, shared by all tables

// Header facts, by layout; inline, since every access to a field asks for them (the image is
// built for size, which would call them).
[[gnu::always_inline]] inline uint16_t dbf_u16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
[[gnu::always_inline]] inline bool dbf_layout_b(const DbfTable& t) { return t.header[0] == 0x02; }
[[gnu::always_inline]] inline uint32_t dbf_record_count(const DbfTable& t) {
  return dbf_layout_b(t) ? dbf_u16(t.header + 1) : dbf_u16(t.header + 4) | uint32_t(dbf_u16(t.header + 6)) << 16;
}
[[gnu::always_inline]] inline uint16_t dbf_header_length(const DbfTable& t) { return dbf_u16(t.header + 8); }
[[gnu::always_inline]] inline uint16_t dbf_record_length(const DbfTable& t) {
  return dbf_layout_b(t) ? dbf_u16(t.header + 6) : dbf_u16(t.header + 10);
}
// Where the records end: the least size of a file that holds them all.
uint64_t dbf_records_end(const DbfTable& t);

// Reads the header from the first bytes of a table file (length of them delivered) into t:
// 0, or the libuse result that names the fault. With for_libuse false the rules of
// database_open apply (no version 0x30, no type "0", 32 fields at most). Checks everything but
// the file's size, which must then be at least dbf_records_end(t).
uint8_t dbf_parse_header(DbfTable& t, const uint8_t* bytes, uint32_t length, bool for_libuse);

// Opening and closing.
uint8_t libuse(const char* name, uint32_t slot);
DbfTable* database_open(const char* name);
int database_close(DbfTable* t);
void libclose(uint32_t slot);
void init_database();
uint32_t getslen(const char* text);

// Where libread may deliver a field's text. Given an array, the text is cut to fit it; given a
// pointer, the buffer must hold the field's length plus one byte (DBF_FIELD_BYTES at most).
struct FieldText {
  template <size_t N>
  constexpr FieldText(char (&s)[N]) : text(s), size(N) {}
  template <class P>
    requires std::same_as<P, char*>
  constexpr FieldText(P s) : text(s), size(DBF_FIELD_BYTES) {}
  constexpr FieldText(char* s, size_t n) : text(s), size(n) {}

  char* text;
  size_t size;
};

// Field access on the current table.
uint8_t libopen(uint32_t slot);
uint8_t libset(uint32_t record, uint32_t field);
int libread(FieldText destination);
int libwrite(const char* text);
// How many of the records from first on, `records` of them, of the current table have field `field` reading (libread) as a text that starts with c, a character other than
// blank and NUL: what libset and libread on each record in turn would count, and the table is
// left as they leave it. Reads each block of the file once.
uint32_t libcount(uint32_t first, uint32_t records, uint32_t field, char c);
// The first of the records from first on, `records` of them, of the current table for which
// found(context) holds once field `field` has been read into text as libread reads it; first +
// records when there is none. Each record is read and tested in turn, and the table is left
// as libset and libread on each record leave it; found must not use the tables. may_match,
// when given, sees a record's field bytes as the table holds them first and is false only where
// found would not hold once they are read: such a record is passed over unread.
uint32_t libfind(uint32_t first, uint32_t records, uint32_t field, FieldText text,
                 bool (*found)(const void* context), const void* context,
                 bool (*may_match)(const char* bytes, uint32_t length, const void* context) = nullptr);
uint32_t libsumr();
uint8_t libsumf();
int32_t libgetr();
uint8_t libgetf();

// Several fields of the current record written at once: a field and its text.
struct FieldValue {
  uint32_t field;
  const char* text;
};
// Whether the field stores the text as given, nothing cut or dropped: a number field the whole
// number (at most its decimals, blanks around it and a point that ends an integer aside),
// any other field the whole text.
bool libholds(uint32_t field, const char* text);
// Writes the fields of the current record in one write of the bytes from the first of them to
// the end of the last, the bytes between them written back as they are: the store's write is
// whole or not at all, so a power loss leaves every one of them as before or every one as
// written. 1 written; 0 when a field does not hold its text, the fields span more than
// DBF_SPAN_BYTES, or the store refuses (nothing is written then).
int libwrite_fields(const FieldValue* values, size_t count);

// Field access by descriptor.
uint32_t database_get_recs(const DbfTable* t);
int database_goto(DbfTable* t, int32_t record);
uint8_t database_readstr(DbfTable* t, uint8_t field, char (&destination)[DBF_FIELD_BYTES]);
int database_writestr(DbfTable* t, uint8_t field, const char* text);
bool database_holds(const DbfTable* t, uint32_t field, const char* text);
int database_writefields(DbfTable* t, const FieldValue* values, size_t count);

// Records.
int libins();
int libdel();
int libapp();
int database_insert(DbfTable* t, bool clear);
int database_delete(DbfTable* t);
int database_append(DbfTable* t);
void clear_record(DbfTable* t, int32_t record);
int file_move(int handle, uint32_t destination, uint32_t source, uint32_t length);
