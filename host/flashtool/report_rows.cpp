/*
 * Lays the report out as rows of text cells under headings, which the text and HTML outputs can
 * share. Each function walks districts, boxes and meters in the report's order, and its cells must
 * stay in the order of its heading, since nothing else ties them together. Totals come from counts
 * and stamps, and the wording from Words.
 */
#include "report_output.h"

namespace report {

namespace {

std::string n(uint64_t v) { return std::to_string(v); }

// Serves both the district rows and the total row, so its order has to match the heading in
// district_rows.
std::vector<std::string> count_cells(const std::string& name, const Counts& c) {
  return {name, n(c.boxes), n(c.tagged), n(c.ordinary()), n(c.with_unread), n(c.forced), n(c.dated),
          n(c.meters), n(c.read), n(c.unread()), c.consumption};
}

// Empty only when both parts are; a lone date or time is still shown.
std::string stamp_text(const std::string& date, const std::string& time) {
  return date.empty() && time.empty() ? "" : date_text(date) + " " + time_text(time);
}

}  // namespace

std::vector<std::pair<std::string, std::string>> header(const Report& r, const Words& w) {
  const Stamps s = stamps(r);
  // stamps() gives either an empty text or twelve digits, so cutting at 6 separates date from
  // time.
  auto stamp = [&](const std::string& t) { return t.empty() ? w.none : stamp_text(t.substr(0, 6), t.substr(6)); };
  return {{w.report_date, r.date}, {w.image, r.image}, {w.earliest, stamp(s.earliest)}, {w.latest, stamp(s.latest)}};
}

std::string district_title(const District& d) { return d.name + " (" + d.number + ")"; }

Rows district_rows(const Report& r, const Words& w) {
  Rows rows{{w.district, w.boxes, w.tagged, w.ordinary, w.with_unread, w.forced, w.dated, w.meters, w.read,
             w.unread, w.consumption},
            {}};
  for (const District& d : r.districts) rows.cells.push_back(count_cells(district_title(d), counts(d)));
  // Added even when the report has no districts; the row then shows zeros.
  rows.cells.push_back(count_cells(w.all_districts, counts(r)));
  return rows;
}

Rows box_rows(const District& d, const Words& w) {
  Rows rows{{w.box, w.meters, w.read, w.unread, w.tag, w.forced, w.reading_started, w.consumption, w.location}, {}};
  // The start of reading appears only if date and time are both present, unlike in read_rows,
  // which shows either one alone.
  for (const Box& b : d.boxes)
    rows.cells.push_back({b.number, n(b.meters.size()), n(b.read()), n(b.unread()), b.tagged ? w.yes : w.no,
                          b.forced ? w.yes : "", b.dated() ? stamp_text(b.date, b.time) : "", b.consumption(),
                          b.location});
  return rows;
}

Rows read_rows(Districts ds, const Words& w) {
  Rows rows{{w.district, w.box, w.position, w.account, w.meter_number, w.start, w.end, w.multiplier,
             w.consumption, w.reading_started},
            {}};
  // The stamp belongs to the box, so all its read meters show the same one.
  for (const District& d : ds)
    for (const Box& b : d.boxes)
      for (const Meter& m : b.meters)
        if (m.read)
          rows.cells.push_back({d.name, b.number, m.position, m.account, m.number, m.start, m.end, m.multiplier,
                                m.consumption, stamp_text(b.date, b.time)});
  return rows;
}

Rows unread_rows(Districts ds, const Words& w) {
  Rows rows{{w.district, w.box, w.position, w.account, w.name, w.location}, {}};
  for (const District& d : ds)
    for (const Box& b : d.boxes)
      for (const Meter& m : b.meters)
        if (!m.read) rows.cells.push_back({d.name, b.number, m.position, m.account, m.name, b.location});
  return rows;
}

Rows second_look_rows(Districts ds, const Words& w) {
  Rows rows{{w.district, w.box, w.position, w.account, w.start, w.end, w.consumption, w.reference, w.question}, {}};
  // An empty text from concern means no question and no row. The row shows m.computed rather than
  // the stored consumption, because the question was asked about the computed value.
  for (const District& d : ds)
    for (const Box& b : d.boxes)
      for (const Meter& m : b.meters)
        if (*concern(m, w))
          rows.cells.push_back({d.name, b.number, m.position, m.account, m.start, m.end, m.computed, m.reference,
                                concern(m, w)});
  return rows;
}

bool is_number(const std::string& cell) {
  // Looks at the characters, not the form: "-12.5" passes, while an empty cell or a stamp with its
  // blank and colons does not.
  return !cell.empty() && cell.find_first_not_of("0123456789.-") == std::string::npos;
}

}  // namespace report
