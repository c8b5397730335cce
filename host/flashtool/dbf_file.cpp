/*
 * Writes and reads dBASE III tables held in memory as byte strings. On the way out,
 * parse_field_cell checks a layout, field_bytes pads a value to its field's exact width, and build
 * lays header, descriptors and records end to end, relying on the lengths and widths the other two
 * produced. On the way in, parse runs the libuse header check, describe puts a refusal into words,
 * and read cuts out the records and trims the padding. The writing side and read throw on a fault,
 * while fault returns the same text that read would throw.
 */
#include "dbf_file.h"
#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include "db/dbf.h"

namespace dbf_file {

namespace {

constexpr uint8_t kVersion = 0x03;
constexpr uint8_t kChineseCodePage = 0x7A;  // code page 936, read as GBK by the usual readers
constexpr char kEndOfDescriptors = 0x0D;
constexpr char kLiveRecord = ' ';
// The header stores the record length in two bytes, so this is the largest value it can hold.
constexpr size_t kMaxRecordLength = 0xFFFF;

[[noreturn]] void fail(const std::string& what) { throw std::runtime_error(what); }

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

int small_number(const std::string& text, const std::string& what) {
  // Three digits at most keep std::stoi from overflowing, and the digit check rules out signs and
  // blanks. The result is 0 to 999; the caller applies the narrower range of the type.
  if (text.empty() || text.size() > 3 || text.find_first_not_of("0123456789") != std::string::npos)
    fail(what + " \"" + text + "\" is not a number");
  return std::stoi(text);
}

std::vector<std::string> split(const std::string& s, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t at; (at = s.find(separator, start)) != std::string::npos; start = at + 1)
    parts.push_back(s.substr(start, at - start));
  // The piece after the last separator is kept even when empty, so "BXH:C:" gives three parts and
  // fails on its empty length, not on the number of parts.
  parts.push_back(s.substr(start));
  return parts;
}

// A field's text: up to its first NUL, without trailing blanks, and for all but character
// fields without leading blanks either.
std::string value_of(const std::string& bytes, char type) {
  std::string v = bytes.substr(0, bytes.find('\0'));
  // For a value of blanks only, find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole
  // text is erased.
  v.erase(v.find_last_not_of(' ') + 1);
  if (type != 'C') v.erase(0, v.find_first_not_of(' ') == std::string::npos ? v.size() : v.find_first_not_of(' '));
  return v;
}

// A decimal number as dBASE stores it (is_number), with the count of its decimals.
bool decimal_number(const std::string& v, int& decimals) {
  // For "-12.50" the scan starts at 1, counts two digits and two decimals and stops at the end, so
  // it is a number. "1.2.3" stops at its second point, and "." has no digit on either side; both
  // are refused.
  size_t i = !v.empty() && (v[0] == '+' || v[0] == '-') ? 1 : 0;
  size_t digits = 0;
  for (; i < v.size() && is_digit(v[i]); ++i) ++digits;
  decimals = 0;
  if (i < v.size() && v[i] == '.')
    for (++i; i < v.size() && is_digit(v[i]); ++i) ++decimals;
  return i == v.size() && digits + size_t(decimals) > 0;
}

bool valid_date(const std::string& v) {
  // With the length and digits checked first, the substr and std::stoi calls below cannot throw.
  if (v.size() != 8 || v.find_first_not_of("0123456789") != std::string::npos) return false;
  const int month = std::stoi(v.substr(4, 2)), day = std::stoi(v.substr(6, 2));
  return month >= 1 && month <= 12 && day >= 1 && day <= 31;
}

void put_le(std::string& s, size_t at, uint32_t value, int bytes) {
  // The lowest byte goes first: a header length of 97 (0x61) in two bytes is stored as 61 00.
  for (int i = 0; i < bytes; ++i) s[at + size_t(i)] = char(value >> (8 * i) & 0xFF);
}

// strnlen stops at the array's size, so a name that fills the array without a NUL is still read
// within bounds.
std::string name_of(const DbfField& f) { return std::string(f.name, strnlen(f.name, sizeof f.name)); }

std::string hex_byte(uint8_t b) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", b);
  return text;
}

// What a libuse result means for this file, in words.
std::string describe(uint8_t code, const DbfTable& t, const std::string& bytes) {
  const size_t field = size_t(t.field_count) + 1;
  // The messages take field_count as the number of fields accepted so far, so the entry at that
  // index is the one that was refused. With a full table that index would lie past the array, and
  // entry 0 stands in for it.
  const DbfField& next = t.fields[t.field_count < DBF_MAX_FIELDS ? t.field_count : 0];
  switch (code) {
    case DBF_TOO_MANY_FIELDS_A:
    case DBF_TOO_MANY_FIELDS_B:
      return "more than " + std::to_string(DBF_MAX_FIELDS) + " fields";
    case DBF_BAD_TYPE:
      return "field " + std::to_string(field) + " (" + name_of(next) + ") has the type \"" +
             std::string(1, next.type) + "\", which the terminal does not read";
    case DBF_BAD_VERSION:
      return "the version byte " + hex_byte(uint8_t(bytes[0])) + " is not one of a dBASE table";
    case DBF_SHORT_HEADER:
      if (bytes.empty()) return "the file is empty";
      return "the file ends inside its header (" + std::to_string(bytes.size()) + " bytes)";
    case DBF_NO_END_MARK:
      return "the field descriptors are not ended by 0x0D";
    case DBF_BAD_HEADER_LENGTH:
      if (dbf_header_length(t) > DBF_HEADER_AREA)
        return "the header length " + std::to_string(dbf_header_length(t)) + " is beyond " +
               std::to_string(DBF_HEADER_AREA) + " bytes";
      return "the header length " + std::to_string(dbf_header_length(t)) +
             " leaves no room for the field descriptors";
    case DBF_BAD_FIELD_LENGTH: {
      // This code covers two cases. A refused descriptor with a type means a zero length;
      // otherwise the sum of the fields disagrees with the record length.
      if (t.field_count < DBF_MAX_FIELDS && next.type != 0)
        return "field " + std::to_string(field) + " (" + name_of(next) + ") has length 0";
      // Starts at 1 for the deletion flag in front of each record's fields.
      uint32_t used = 1;
      for (uint16_t i = 0; i < t.field_count; ++i) used += t.fields[i].length;
      return "the fields take " + std::to_string(used) + " bytes of a record, the record length is " +
             std::to_string(dbf_record_length(t));
    }
    case DBF_MISSING_RECORDS:
      return "the header counts " + std::to_string(dbf_record_count(t)) + " records of " +
             std::to_string(dbf_record_length(t)) + " bytes after a header of " +
             std::to_string(dbf_header_length(t)) + ", but the file holds only " +
             std::to_string(bytes.size()) + " bytes";
    default:
      return "libuse result " + std::to_string(code);
  }
}

// The file's header as libuse reads it, or the fault in words.
std::string parse(const std::string& bytes, DbfTable& t) {
  // describe reads the table even after a refusal, so the members that libuse did not reach must
  // hold zeros and not leftover memory.
  std::memset(&t, 0, sizeof t);
  const uint32_t length = bytes.size() < DBF_HEADER_AREA ? uint32_t(bytes.size()) : DBF_HEADER_AREA;
  uint8_t code = dbf_parse_header(t, reinterpret_cast<const uint8_t*>(bytes.data()), length, true);
  // libuse is given no more than the header area, so whether the records fit is checked here
  // against the full size. Bytes after the last record, such as the end-of-file mark, are allowed.
  if (code == DBF_OPENED && dbf_records_end(t) > bytes.size()) code = DBF_MISSING_RECORDS;
  return code == DBF_OPENED ? std::string() : describe(code, t, bytes);
}

}  // namespace

Field parse_field_cell(const std::string& cell) {
  const std::vector<std::string> parts = split(cell, ':');
  if (parts.size() < 3 || parts.size() > 4)
    fail("\"" + cell + "\" is not NAME:TYPE:LENGTH or NAME:TYPE:LENGTH:DECIMALS");
  Field f;
  f.name = parts[0];
  if (f.name.empty() || f.name.size() > 10 || !is_letter(f.name[0]) ||
      f.name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_") !=
          std::string::npos)
    fail("the field name \"" + f.name + "\" is not 1 to 10 letters, digits or _, starting with a letter");
  if (parts[1].size() != 1) fail("the type \"" + parts[1] + "\" of " + f.name + " is not one letter");
  // A lower-case type is accepted and stored as a capital, so "qm:n:10:2" gives type N while the
  // name keeps its case.
  f.type = char(std::toupper(static_cast<unsigned char>(parts[1][0])));
  f.length = small_number(parts[2], "the length of " + f.name);
  f.decimals = parts.size() == 4 ? small_number(parts[3], "the decimals of " + f.name) : 0;
  const bool numeric = f.type == 'N' || f.type == 'F';
  if (f.decimals != 0 && !numeric) fail(f.name + ": only N and F fields have decimals");
  switch (f.type) {
    case 'C':
      if (f.length < 1 || f.length > 254) fail(f.name + ": a C field is 1 to 254 bytes long");
      break;
    case 'N':
    case 'F':
      if (f.length < 1 || f.length > 20) fail(f.name + ": an " + std::string(1, f.type) + " field is 1 to 20 bytes long");
      // The point and one digit before it need two bytes, so a length of 10 leaves room for up to
      // 8 decimals. The arithmetic is signed, so lengths 1 and 2 correctly allow none.
      if (f.decimals > 15 || (f.decimals > 0 && f.decimals > f.length - 2))
        fail(f.name + ": " + std::to_string(f.decimals) + " decimals do not fit a length of " +
             std::to_string(f.length));
      break;
    case 'D':
      if (f.length != 8) fail(f.name + ": a D field is 8 bytes long");
      break;
    case 'L':
      if (f.length != 1) fail(f.name + ": an L field is 1 byte long");
      break;
    default:
      fail(f.name + ": the type \"" + std::string(1, f.type) + "\" is not C, N, F, D or L");
  }
  return f;
}

std::string field_cell(const Field& f) {
  std::string s = f.name + ":" + std::string(1, f.type) + ":" + std::to_string(f.length);
  // parse_field_cell reads a missing fourth part as 0, so leaving it out loses nothing.
  if (f.decimals) s += ":" + std::to_string(f.decimals);
  return s;
}

std::string field_bytes(const Field& f, const std::string& value) {
  const size_t width = size_t(f.length);
  if (f.type == 'C') {
    if (value.size() > width)
      fail("the value is " + std::to_string(value.size()) + " bytes long, field " + f.name +
           " holds " + std::to_string(width));
    // Character values are padded on the right and otherwise kept as given, including leading
    // blanks.
    return value + std::string(width - value.size(), ' ');
  }
  std::string v = value;
  v.erase(v.find_last_not_of(' ') + 1);
  v.erase(0, v.find_first_not_of(' ') == std::string::npos ? v.size() : v.find_first_not_of(' '));
  // An empty number, date or logical value is stored as blanks, which value_of turns back into an
  // empty text.
  if (v.empty()) return std::string(width, ' ');
  if (f.type == 'N' || f.type == 'F') {
    int decimals = 0;
    if (!decimal_number(v, decimals)) fail("\"" + v + "\" is not a number (field " + f.name + ")");
    // Too many decimals are refused, not rounded. Fewer are kept as written: "3.1" in a field of
    // length 10 with 2 decimals is stored as seven blanks and "3.1".
    if (decimals > f.decimals)
      fail("\"" + v + "\" has " + std::to_string(decimals) + " decimals, field " + f.name + " " +
           std::to_string(f.decimals));
    if (v.size() > width)
      fail("\"" + v + "\" is wider than field " + f.name + " (" + std::to_string(width) + ")");
    return std::string(width - v.size(), ' ') + v;
  }
  if (f.type == 'D') {
    if (!valid_date(v)) fail("\"" + v + "\" is not a date YYYYMMDD (field " + f.name + ")");
    // No padding is needed: valid_date demands 8 characters, the one length parse_field_cell
    // allows for a D field.
    return v;
  }
  if (v.size() != 1 || std::string("TtFfYyNn?").find(v[0]) == std::string::npos)
    fail("\"" + v + "\" is not T, F, Y, N or ? (field " + f.name + ")");
  return v;
}

std::string build(const std::vector<Field>& fields, const std::vector<std::vector<std::string>>& records,
                  Date updated) {
  if (fields.empty() || fields.size() > DBF_MAX_FIELDS)
    fail("a table has 1 to " + std::to_string(DBF_MAX_FIELDS) + " fields");
  // The first byte of a record is its deletion flag.
  size_t record_length = 1;
  for (const Field& f : fields) record_length += size_t(f.length);
  if (record_length > kMaxRecordLength) fail("the fields take more than 65535 bytes a record");
  // 32 bytes of file header, 32 for each field and 1 for the end mark. Two fields give 97:
  // descriptors at 32 and 64, and the mark at 96.
  const size_t header_length = 32 * fields.size() + 33;
  std::string out(header_length, '\0');
  out[0] = char(kVersion);
  out[1] = char(updated.year - 1900);  // as python-dbf writes it, read right by every reader
  out[2] = char(updated.month);
  out[3] = char(updated.day);
  put_le(out, 4, uint32_t(records.size()), 4);
  put_le(out, 8, uint32_t(header_length), 2);
  put_le(out, 10, uint32_t(record_length), 2);
  out[29] = char(kChineseCodePage);
  for (size_t i = 0; i < fields.size(); ++i) {
    const size_t d = 32 + 32 * i;
    // The header was filled with NULs, so a name of at most 10 bytes stays terminated before the
    // type at offset 11. A longer name would run into the type byte.
    std::memcpy(&out[d], fields[i].name.data(), fields[i].name.size());
    out[d + 11] = fields[i].type;
    out[d + 16] = char(fields[i].length);
    out[d + 17] = char(fields[i].decimals);
  }
  out[header_length - 1] = kEndOfDescriptors;
  out.reserve(header_length + records.size() * record_length + 1);
  for (const std::vector<std::string>& r : records) {
    out += kLiveRecord;
    for (size_t i = 0; i < fields.size(); ++i) {
      // Records have no separators, so one value of the wrong width would shift everything after
      // it in the file.
      if (r.at(i).size() != size_t(fields[i].length)) fail("a value does not fill its field");
      out += r[i];
    }
  }
  out += char(DBF_END_OF_FILE);
  return out;
}

bool is_number(const std::string& value) {
  int decimals = 0;
  return decimal_number(value, decimals);
}

std::string fault(const std::string& bytes) {
  auto t = std::make_unique<DbfTable>();
  return parse(bytes, *t);
}

Table read(const std::string& bytes) {
  auto t = std::make_unique<DbfTable>();
  // Past this line the header is accepted and the records are known to end within the file, which
  // the slicing below depends on.
  if (std::string what = parse(bytes, *t); !what.empty()) fail(what);
  Table table;
  for (uint16_t i = 0; i < t->field_count; ++i) {
    const DbfField& f = t->fields[i];
    table.fields.push_back({name_of(f), f.type, f.length, f.decimals});
  }
  const uint32_t count = dbf_record_count(*t);
  // size_t keeps the offset arithmetic from being done in the narrower types of the header.
  const size_t start = dbf_header_length(*t), length = dbf_record_length(*t);
  table.record_length = length;
  for (uint32_t r = 0; r < count; ++r) {
    std::vector<std::string> values;
    for (uint16_t i = 0; i < t->field_count; ++i) {
      const DbfField& f = t->fields[i];
      // The offset counts from the start of the record, where the flag byte stands. For records of
      // 21 bytes after a 65-byte header, the third one starts at 65 + 2 * 21 = 107.
      values.push_back(value_of(bytes.substr(start + r * length + f.offset, f.length), f.type));
    }
    table.records.push_back(std::move(values));
    // Records marked deleted are kept along with their flag, so flags and records share one index
    // and trip_faults can report them.
    table.flags.push_back(bytes[start + r * length]);
  }
  return table;
}

}  // namespace dbf_file
