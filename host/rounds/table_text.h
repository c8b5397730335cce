// The terminal's tables read as the back office reads them: a field as UTF-8 text without the
// blanks around it, and the three tables of a store.
#pragma once
#include <string>
#include "dbf_file.h"
#include "report_data.h"

namespace rounds {

inline constexpr const char* kTableNames[] = {"tqk.dbf", "bxk.dbf", "dfk.dbf"};

// A field's value as UTF-8, blanks around it removed. Throws BadInput naming the table, record
// and field when it is not GB2312.
std::string field_text(const char* table_name, const dbf_file::Table& table, uint32_t record, size_t field);

// The tables' districts, boxes and meters as the terminal walks them (report::build), or
// BadInput beginning with source.
report::Report walk(const std::string& source, const report::Tables& tables);

}  // namespace rounds
