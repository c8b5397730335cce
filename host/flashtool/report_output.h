// The reading report written out: plain text for the terminal, one self-contained HTML page
// with pictures, and CSV with a row per meter for the spreadsheets.
#pragma once
#include <string>
#include <vector>
#include "report_data.h"

namespace report {

std::string text(const Report& report, const std::string& image);
std::string html(const Report& report, const std::string& image);
std::string csv(const Report& report);

// The report's tables as cells under their headings, the same in the text and on the page.
struct Rows {
  std::vector<std::string> heading;
  std::vector<std::vector<std::string>> cells;
};
Rows district_rows(const Report& report);  // the counts of each district and of all together
Rows box_rows(const District& district);
Rows unread_rows(const Report& report);       // the unread meters, in walk order
Rows second_look_rows(const Report& report);  // the read meters the terminal asks about

// A cell that holds a number, to be aligned as one.
bool is_number(const std::string& cell);

}  // namespace report
