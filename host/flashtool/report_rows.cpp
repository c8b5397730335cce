#include "report_output.h"

namespace report {

namespace {

std::string n(uint64_t v) { return std::to_string(v); }

std::vector<std::string> count_cells(const std::string& name, const Counts& c) {
  return {name, n(c.boxes), n(c.tagged), n(c.ordinary()), n(c.with_unread), n(c.forced), n(c.dated),
          n(c.meters), n(c.read), n(c.unread()), c.consumption};
}

}  // namespace

Rows district_rows(const Report& r) {
  Rows rows{{"district", "boxes", "tagged", "ordinary", "with unread", "forced-read", "dated", "meters", "read",
             "unread", "consumption"},
            {}};
  for (const District& d : r.districts) rows.cells.push_back(count_cells(d.name + " (" + d.number + ")", counts(d)));
  rows.cells.push_back(count_cells("all districts", counts(r)));
  return rows;
}

Rows box_rows(const District& d) {
  Rows rows{{"box", "meters", "read", "unread", "tag", "forced", "reading started", "consumption", "location"}, {}};
  for (const Box& b : d.boxes)
    rows.cells.push_back({b.number, n(b.meters.size()), n(b.read()), n(b.unread()), b.tagged ? "yes" : "no",
                          b.forced ? "yes" : "", b.dated() ? date_text(b.date) + " " + time_text(b.time) : "",
                          b.consumption(), b.location});
  return rows;
}

Rows unread_rows(const Report& r) {
  Rows rows{{"district", "box", "position", "account", "name", "location"}, {}};
  for (const District& d : r.districts)
    for (const Box& b : d.boxes)
      for (const Meter& m : b.meters)
        if (!m.read) rows.cells.push_back({d.name, b.number, m.position, m.account, m.name, b.location});
  return rows;
}

Rows second_look_rows(const Report& r) {
  Rows rows{{"district", "box", "position", "account", "start", "end", "consumption", "reference", "question"}, {}};
  for (const District& d : r.districts)
    for (const Box& b : d.boxes)
      for (const Meter& m : b.meters)
        if (!m.concern().empty())
          rows.cells.push_back({d.name, b.number, m.position, m.account, m.start, m.end, m.computed, m.reference,
                                m.concern()});
  return rows;
}

bool is_number(const std::string& cell) {
  return !cell.empty() && cell.find_first_not_of("0123456789.-") == std::string::npos;
}

}  // namespace report
