// The reading report written out, in the words chosen: plain text for the terminal, HTML pages
// with pictures (an overview and a page per district), and CSV with a row per meter for the
// spreadsheets. The three carry the same content.
#pragma once
#include <span>
#include <string>
#include <utility>
#include <vector>
#include "report_data.h"
#include "report_words.h"

namespace report {

using Districts = std::span<const District>;
using Files = std::vector<std::pair<std::string, std::string>>;  // path, contents

std::string text(const Report& report, const Words& w);
// The overview at `path` and, in the folder beside it named as it is without ".html", a page
// per district, named by the district's record in the district table.
Files html(const Report& report, const Words& w, const std::string& path);
std::string csv(const Report& report, const Words& w);

// The report's header: its date, the image, the earliest and latest reading stamps.
std::vector<std::pair<std::string, std::string>> header(const Report& report, const Words& w);

// The report's tables as cells under their headings, the same in the text and on the pages.
struct Rows {
  std::vector<std::string> heading;
  std::vector<std::vector<std::string>> cells;
};
Rows district_rows(const Report& report, const Words& w);  // each district's counts, then all
Rows box_rows(const District& district, const Words& w);
Rows read_rows(Districts districts, const Words& w);    // the read meters, in walk order
Rows unread_rows(Districts districts, const Words& w);  // the unread meters, in walk order
Rows second_look_rows(Districts districts, const Words& w);  // the readings the terminal asks about

// A district as the report names it: "城东变1号台区 (3301020001)".
std::string district_title(const District& d);

// A cell that holds a number, to be aligned as one.
bool is_number(const std::string& cell);

}  // namespace report
