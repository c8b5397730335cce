/*
 * Renders a Report as plain text: a header block, one section per district, the totals, then the
 * lists of meters. text() fixes the order and takes its labels from Words, while layout() turns a
 * heading and its rows into aligned columns, so no caller pads a cell itself. Each function
 * returns its string and keeps nothing between calls.
 */
#include <algorithm>
#include <cstdint>
#include "report_output.h"
#include "sim/common/text_columns.h"

namespace report {

namespace {

using sim::text_columns;

// Rows laid out in columns under their heading, indented: columns of numbers right-aligned,
// the last column as it is.
std::string layout(const Rows& rows) {
  // Each row needs at least as many cells as the heading, since the loops index row[c] up to n
  // without a check.
  const size_t n = rows.heading.size();
  std::vector<size_t> width(n);
  std::vector<bool> numeric(n, true);
  for (size_t c = 0; c < n; ++c) width[c] = text_columns(rows.heading[c]);
  for (const auto& row : rows.cells)
    for (size_t c = 0; c < n; ++c) {
      width[c] = std::max(width[c], text_columns(row[c]));
      // An empty cell does not decide the alignment: "12", "" and "7" stay right-aligned, while a
      // single word turns the whole column left-aligned.
      if (!row[c].empty() && !is_number(row[c])) numeric[c] = false;
    }
  std::string out;
  auto line = [&](const std::vector<std::string>& row, bool heading) {
    std::string text = "  ";
    for (size_t c = 0; c < n; ++c) {
      // width[c] is the maximum over the heading and all rows by this same measure, so the
      // unsigned subtraction cannot wrap.
      const std::string pad(width[c] - text_columns(row[c]), ' ');
      if (c + 1 == n) text += row[c];
      else text += (numeric[c] && !heading ? pad + row[c] : row[c] + pad) + "  ";
    }
    // An empty last cell would leave padding at the end of the line. For a line of spaces alone,
    // npos + 1 wraps to 0 and the erase clears it.
    text.erase(text.find_last_not_of(' ') + 1);
    out += text + "\n";
  };
  line(rows.heading, true);
  for (const auto& row : rows.cells) line(row, false);
  return out;
}

std::string n(uint32_t v) { return std::to_string(v); }

std::string summary(const Counts& c, const Words& w) {
  return std::string("  ") + w.boxes + " " + n(c.boxes) + ": " + w.tagged + " " + n(c.tagged) + ", " + w.ordinary +
         " " + n(c.ordinary()) + ", " + w.with_unread + " " + n(c.with_unread) + ", " + w.forced + " " +
         n(c.forced) + ", " + w.dated + " " + n(c.dated) + "\n  " + w.meters + " " + n(c.meters) + ": " + w.read +
         " " + n(c.read) + ", " + w.unread + " " + n(c.unread()) + "\n  " + w.consumption + " " + c.consumption +
         "\n";
}

// A titled list, its count in the title; no heading row when it is empty.
std::string list(const std::string& title, const Rows& rows) {
  return title + ": " + std::to_string(rows.cells.size()) + "\n" + (rows.cells.empty() ? "" : layout(rows));
}

}  // namespace

std::string text(const Report& r, const Words& w) {
  Rows head{{w.title, ""}, {}};
  for (const auto& [label, value] : header(r, w)) head.cells.push_back({label, value});
  // Drops the indent of the title line only; the label rows below it keep theirs.
  std::string out = layout(head).substr(2) + "\n";
  for (size_t i = 0; i < r.districts.size(); ++i) {
    const District& d = r.districts[i];
    out += std::string(w.district) + " " + std::to_string(i + 1) + ": " + district_title(d) + "\n" +
           summary(counts(d), w);
    if (!d.boxes.empty()) out += layout(box_rows(d, w));
    out += "\n";
  }
  out += std::string(w.all_districts) + "\n" + summary(counts(r), w) + "  " + w.forced_note + "\n\n";
  out += std::string(w.meter_table) + ": " + w.meters + " " + n(r.meter_records) + ", " + w.read + " " +
         n(r.meters_read) + ", " + w.unread + " " + n(r.meter_records - r.meters_read);
  if (r.meters_in_no_box) out += "; " + n(r.meters_in_no_box) + " " + w.in_no_box;
  out += "\n\n" + list(w.read_list, read_rows(r.districts, w)) + "\n" +
         list(w.unread_list, unread_rows(r.districts, w)) + "\n" +
         list(w.second_look, second_look_rows(r.districts, w));
  return out;
}

}  // namespace report
