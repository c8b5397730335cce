// Conversion between the back office's CSV (UTF-8) and the terminal's dBASE tables (GB2312),
// shared by csv2dbf and dbf2csv, import and export.
#pragma once
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace csv_tables {

// The table whose field layout a CSV of field names only takes: its name for messages, and how
// to load its bytes (nothing when there is no such table), called only for such a CSV.
struct Layout {
  std::string name;
  std::function<std::optional<std::string>()> load;
};

// A dBASE III table from the text of a CSV file. Throws std::runtime_error beginning with
// source and naming the line and column of the fault.
std::string to_dbf(const std::string& source, const std::string& text, const Layout& layout);

// The CSV text of a table file, the header row giving each field's type and length. Every value
// is written as the table holds it, text that is not GB2312 as its bytes; each value or layout
// that csv2dbf could not make again the same adds a line, beginning with source and naming the
// record and field, to unconverted. Throws std::runtime_error beginning with source when the
// file is no table the terminal opens.
std::string to_csv(const std::string& source, const std::string& bytes, std::vector<std::string>& unconverted);

}  // namespace csv_tables
