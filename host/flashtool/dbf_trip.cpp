// Whether a table survives dbf2csv and csv2dbf unchanged: every step csv2dbf takes is run on
// what dbf2csv would write, and the result compared with the table.
#include <stdexcept>
#include <string>
#include <vector>
#include "csv.h"
#include "dbf_file.h"
#include "gb2312.h"

namespace dbf_file {

namespace {

bool same_layout(const Field& a, const Field& b) {
  return a.name == b.name && a.type == b.type && a.length == b.length && a.decimals == b.decimals;
}

// What csv2dbf does with a value dbf2csv wrote, or the reason it refuses or changes it.
std::string value_fault(const Field& f, const std::string& value) {
  std::string text;
  try {
    text = gb2312::to_utf8(value);
  } catch (const gb2312::CodecError& e) {
    return e.what;
  }
  const std::vector<csv::Row> rows = csv::parse(csv::format({text}));
  if (rows.size() != 1 || rows[0].cells.size() != 1 || rows[0].cells[0] != text)
    return "\"" + text + "\" does not read back the same from a CSV cell";
  std::string stored;
  try {
    stored = field_bytes(f, gb2312::from_utf8(text));
  } catch (const gb2312::CodecError& e) {
    return e.what;
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  // The value as the table reads it again: stored bytes of the field's width, trimmed alike.
  const Table back = read(build({f}, {{stored}}, {2000, 1, 1}));
  if (back.records[0][0] != value) return "\"" + text + "\" would be read back as \"" + back.records[0][0] + "\"";
  return {};
}

}  // namespace

std::vector<std::string> trip_faults(const Table& table) {
  std::vector<std::string> faults;
  for (const Field& f : table.fields) {
    try {
      if (!same_layout(parse_field_cell(field_cell(f)), f))
        faults.push_back("field " + f.name + " would be read back as " + field_cell(parse_field_cell(field_cell(f))));
    } catch (const std::runtime_error& e) {
      faults.push_back("field " + f.name + ": " + e.what());
    }
  }
  for (size_t r = 0; r < table.records.size(); ++r) {
    const std::string record = "record " + std::to_string(r + 1);
    if (r < table.flags.size() && table.flags[r] != ' ')
      faults.push_back(record + " is marked deleted, which the terminal does not see and CSV cannot hold");
    for (size_t c = 0; c < table.fields.size(); ++c)
      if (std::string why = value_fault(table.fields[c], table.records[r][c]); !why.empty())
        faults.push_back(record + ", field " + table.fields[c].name + ": " + why);
  }
  return faults;
}

std::string trip_fault(const Table& table) {
  const std::vector<std::string> faults = trip_faults(table);
  return faults.empty() ? std::string() : faults.front();
}

}  // namespace dbf_file
