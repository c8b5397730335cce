// The link values of the terminal's tables that it cannot walk: a district's first box and box
// count (tqk.dbf fields 2 and 3) and a box's first meter and meter count (bxk.dbf fields 5 and 3)
// that are below 0 or reach past the end of the table they point into. The terminal refuses to
// walk such a district or box; the back office warns about them before they reach it.
#pragma once
#include <string>
#include <vector>
#include "dbf_file.h"

namespace district_check {

inline constexpr long kUnknown = -1;  // a table size not known (the table is not at hand)

// One warning per record of table (named name) whose range of linked records is not held by a
// linked table of `linked` records (kUnknown: only what the values alone show). A district table
// (tqk) links into the box table, a box table (bxk) into the meter table; other names: none.
std::vector<std::string> warnings(const std::string& name, const dbf_file::Table& table, long linked);

}  // namespace district_check
