/*
 * Turns CSV text into a dBASE table and back, on top of csv, gb2312 and dbf_file. Going in, the
 * first row settles the fields, then each value is recoded, padded to its field and gathered into
 * records that are built into a file in one go. Going out, the table is read, its round-trip
 * faults are collected and each record becomes a row. Messages gain their position from the inside
 * out: inner code gives line and column, and the outer function puts the source name in front.
 */
#include "csv_tables.h"
#include <ctime>
#include <set>
#include <stdexcept>
#include <vector>
#include "csv.h"
#include "dbf_file.h"
#include "gb2312.h"

namespace csv_tables {

namespace {

[[noreturn]] void fail(const std::string& what) { throw std::runtime_error(what); }

// Changes ASCII letters only, whatever the locale, and leaves the bytes of multibyte characters
// alone.
std::string upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return s;
}

dbf_file::Date today() {
  const std::time_t t = std::time(nullptr);
  std::tm local{};
  localtime_r(&t, &local);
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

std::string at(size_t line, size_t column) {
  return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

// The fields a CSV's header row names: full field cells, or the names of the fields of the
// layout's table, in its order.
std::vector<dbf_file::Field> header_fields(const csv::Row& header, const Layout& layout) {
  std::vector<dbf_file::Field> fields;
  size_t typed = 0;
  // Counts the cells with a colon. All of them means a typed header, none means names only, and a
  // mixture is refused below.
  for (const std::string& cell : header.cells) typed += cell.find(':') != std::string::npos;
  if (typed == header.cells.size()) {
    std::set<std::string> names;
    for (size_t c = 0; c < header.cells.size(); ++c) {
      try {
        fields.push_back(dbf_file::parse_field_cell(header.cells[c]));
      } catch (const std::runtime_error& e) {
        fail(at(header.line, c + 1) + ": " + e.what());
      }
      // Names are compared without regard to case, so "bxh:C:20" after "BXH:C:20" counts as a
      // repeat.
      if (!names.insert(upper(fields.back().name)).second)
        fail(at(header.line, c + 1) + ": the field " + fields.back().name + " comes twice");
    }
    return fields;
  }
  if (typed != 0)
    fail("line " + std::to_string(header.line) +
         ": give every field as NAME:TYPE:LENGTH, or only names to take the layout of " + layout.name);
  // Reached only for a header of bare names, so a typed header works even when there is no
  // existing table.
  const std::optional<std::string> bytes = layout.load();
  if (!bytes)
    fail("line " + std::to_string(header.line) + ": the header row has no types and lengths, and there is no " +
         layout.name + " to take them from");
  dbf_file::Table existing;
  try {
    existing = dbf_file::read(*bytes);
  } catch (const std::runtime_error& e) {
    fail(layout.name + ": " + e.what());
  }
  if (existing.fields.size() != header.cells.size())
    fail("line " + std::to_string(header.line) + ": " + std::to_string(header.cells.size()) + " columns, " +
         layout.name + " has " + std::to_string(existing.fields.size()) + " fields");
  // Names must match position by position, because the values are later paired with the fields by
  // column number alone. Reordered columns are therefore refused, not rearranged.
  for (size_t c = 0; c < header.cells.size(); ++c) {
    const dbf_file::Field& f = existing.fields[c];
    if (upper(header.cells[c]) != upper(f.name))
      fail(at(header.line, c + 1) + ": \"" + header.cells[c] + "\", but field " + std::to_string(c + 1) +
           " of " + layout.name + " is " + f.name);
    try {
      // The result is dropped; the call is made for its exception. A table that libuse opens may
      // still have a field type or length that parse_field_cell refuses.
      dbf_file::parse_field_cell(dbf_file::field_cell(f));  // a layout csv2dbf can write again
    } catch (const std::runtime_error& e) {
      fail(layout.name + ": " + e.what());
    }
  }
  return existing.fields;
}

}  // namespace

std::string to_dbf(const std::string& source, const std::string& text, const Layout& layout) {
  std::vector<csv::Row> rows;
  try {
    rows = csv::parse(text);
  } catch (const std::runtime_error& e) {
    fail(source + ": " + e.what());
  }
  if (rows.empty()) fail(source + ": no header row");
  std::vector<dbf_file::Field> fields;
  try {
    fields = header_fields(rows[0], layout);
  } catch (const std::runtime_error& e) {
    fail(source + ": " + e.what());
  }
  std::vector<std::vector<std::string>> records;
  for (size_t r = 1; r < rows.size(); ++r) {
    const csv::Row& row = rows[r];
    // Equal counts let the loop below use one index for both the fields and the cells.
    if (row.cells.size() != fields.size())
      fail(source + ": line " + std::to_string(row.line) + ": " + std::to_string(row.cells.size()) +
           " columns, the header row has " + std::to_string(fields.size()));
    std::vector<std::string> record;
    for (size_t c = 0; c < fields.size(); ++c) {
      try {
        // Recoding comes first because field widths count GB2312 bytes: a Chinese character of
        // three bytes in UTF-8 takes two in the field.
        record.push_back(dbf_file::field_bytes(fields[c], gb2312::from_utf8(row.cells[c])));
      } catch (const gb2312::CodecError& e) {
        fail(source + ": " + at(row.line, c + 1) + ": " + e.what + " (character " +
             std::to_string(e.character) + " of the value)");
      } catch (const std::runtime_error& e) {
        fail(source + ": " + at(row.line, c + 1) + ": " + e.what());
      }
    }
    records.push_back(std::move(record));
  }
  try {
    // The values already fit their fields here; build can still refuse the layout as a whole, for
    // too many fields or too long a record.
    return dbf_file::build(fields, records, today());
  } catch (const std::runtime_error& e) {
    fail(source + ": " + e.what());
  }
}

std::string to_csv(const std::string& source, const std::string& bytes, std::vector<std::string>& unconverted) {
  dbf_file::Table table;
  try {
    table = dbf_file::read(bytes);
  } catch (const std::runtime_error& e) {
    fail(source + ": " + e.what());
  }
  // These faults are warnings and do not stop the conversion. The caller's list is added to, not
  // cleared, so one list can serve several tables.
  for (const std::string& why : dbf_file::trip_faults(table))
    unconverted.push_back(source + ": " + why + "; written as it is stored");
  std::vector<std::string> header;
  // Writing types and lengths lets the CSV be converted back without the existing table at hand.
  for (const dbf_file::Field& f : table.fields) header.push_back(dbf_file::field_cell(f));
  std::string out = csv::format(header);
  for (const std::vector<std::string>& record : table.records) {
    std::vector<std::string> cells;
    for (const std::string& value : record) {
      try {
        cells.push_back(gb2312::to_utf8(value));
      } catch (const gb2312::CodecError&) {
        cells.push_back(value);  // its bytes, for a person to see what the terminal holds
      }
    }
    out += csv::format(cells);
  }
  return out;
}

}  // namespace csv_tables
