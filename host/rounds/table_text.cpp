/*
 * Reads table cells and walks the tables for the back office, turning a failure of either into
 * BadInput that names its place.
 */
#include "table_text.h"
#include <stdexcept>
#include "db.h"
#include "gb2312.h"

namespace rounds {

std::string field_text(const char* table_name, const dbf_file::Table& table, uint32_t record, size_t field) {
  if (field >= table.fields.size())
    throw BadInput(std::string(table_name) + " has no field " + std::to_string(field + 1));
  std::string v = table.records[record][field];
  // In an all-blank field the search gives npos, capped here to the size so that the whole text
  // goes; the next line's npos + 1 then wraps to 0.
  v.erase(0, std::min(v.find_first_not_of(' '), v.size()));
  v.erase(v.find_last_not_of(' ') + 1);
  try {
    return gb2312::to_utf8(v);
  } catch (const gb2312::CodecError& e) {
    throw BadInput(std::string(table_name) + " record " + std::to_string(record + 1) + ", field " +
                   table.fields[field].name + ": " + e.what);
  }
}

report::Report walk(const std::string& source, const report::Tables& tables) {
  try {
    return report::build(tables);
  } catch (const std::runtime_error& e) {
    throw BadInput(source + ": " + e.what());
  }
}

}  // namespace rounds
