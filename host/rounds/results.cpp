// What the clerk and billing read from the rounds.
#include "csv.h"
#include "decided.h"
#include "file_output.h"
#include "past.h"
#include "progress.h"
#include "report_data.h"
#include "rounds.h"

namespace rounds {

namespace {

// Every row of a statement bound and ready, all columns as text.
Rows rows_of(Statement& q, std::vector<std::string> header) {
  // The header's length decides how many columns are read, so it needs one name for each selected
  // column, in the same order; a shorter header would silently drop the last columns.
  Rows rows{std::move(header), {}};
  while (q.step()) {
    std::vector<std::string> cells;
    for (size_t c = 0; c < rows.header.size(); ++c) cells.push_back(q.text(int(c)));
    rows.cells.push_back(std::move(cells));
  }
  return rows;
}

// Every row of a query with the given parameters, all columns as text.
template <typename... Values>
Rows query(Database& db, std::vector<std::string> header, const std::string& sql, const Values&... values) {
  // Values are bound from left to right starting at 1, so callers must pass them in the order of
  // the placeholders, repeating a value that the SQL uses twice.
  auto q = db.prepare(sql);
  int index = 0;
  (q->bind(++index, values), ...);
  return rows_of(*q, std::move(header));
}

// " LIMIT ? OFFSET ?" for a page that has a limit; its values are bound after the query's own.
std::string slice(const Page& page) { return page.limit ? " LIMIT ? OFFSET ?" : ""; }

template <typename... Values>
Rows paged(Database& db, std::vector<std::string> header, const std::string& sql, const Page& page,
           const Values&... values) {
  // A limit of 0 means the whole result: slice then adds no placeholders, so limit and offset must
  // not be bound either. Otherwise they come last, which works only for SQL whose own placeholders
  // all stand before the end.
  if (!page.limit) return query(db, std::move(header), sql, values...);
  return query(db, std::move(header), sql + slice(page), values..., page.limit, page.offset);
}

// A reading's date and time for a person: 2026-12-18 10:15:00.
std::string read_at(const std::string& date, const std::string& time) {
  // Without a date the time is left out too, so an undated reading shows an empty cell.
  if (date.empty()) return "";
  return report::date_text(date) + " " + report::time_text(time);
}

}  // namespace

// The condition ignores the terminal, so once a meter's conflict is decided it holds for all of
// that meter's readings in the period, not just the chosen one. Billing needs the chosen one and
// therefore compares the terminal as well. The alias is pasted into the SQL and must name a table
// with period, account and meter columns.
std::string resolved(const std::string& alias) {
  return "EXISTS (SELECT 1 FROM resolution s WHERE s.period = " + alias + ".period AND s.account = " + alias +
         ".account AND s.meter = " + alias + ".meter)";
}

// The numbers come ready from status_count, so they are only as fresh as the last recount; the
// join with district is there for the walk order.
Rows status(Database& db, const std::string& period) {
  require_planned(db, period);
  return query(db, {"district", "terminal", "planned", "read", "unread", "flagged", "conflicts"},
               "SELECT c.district, c.terminal, c.planned, c.read, c.unread, c.flagged, c.conflicts "
               "FROM status_count c JOIN district d ON d.number = c.district WHERE c.period = ? "
               "ORDER BY d.walk, c.terminal",
               period);
}

// A reading from one terminal is enough to take a meter off this list, even if it is in conflict
// or was not accepted. The period is passed twice, once for the plan and once for the readings.
Rows unread(Database& db, const std::string& period, const Page& page) {
  require_planned(db, period);
  return paged(db, {"district", "box", "account", "meter", "location"},
               "SELECT m.district, m.box, m.account, m.number, b.location FROM meter m "
               "JOIN district d ON d.number = m.district "
               "JOIN box b ON b.district = m.district AND b.number = m.box "
               "WHERE m.active = 1 AND m.district IN (SELECT p.district FROM plan p WHERE p.period = ?) "
               "AND NOT EXISTS (SELECT 1 FROM reading r WHERE r.period = ? AND r.account = m.account "
               "AND r.meter = m.number) ORDER BY d.walk, m.walk",
               page, period, period);
}

Rows district_meters(Database& db, const std::string& period, const std::string& district, const Page& page) {
  require_planned(db, period);
  // A page is a slice of the district's meters in walk order (straight from the walk index),
  // each with all its readings.
  const std::string meters = "SELECT account, number, district, box, walk FROM meter WHERE district = ? AND active = 1 "
                             "ORDER BY walk" + slice(page);
  // The page is cut inside the subquery, so it counts meters and not rows: a page of 50 meters,
  // two of them read by two terminals each, gives 52 rows. The left join keeps meters nobody has
  // read, with their reading columns empty.
  auto q = db.prepare(
      "SELECT m.box, b.location, m.account, m.number, r.terminal, r.end_reading, r.consumption, r.flags, "
      "CASE WHEN r.conflict = 1 AND NOT " + resolved("r") + " THEN '1' ELSE '' END "
      "FROM (" + meters + ") m JOIN box b ON b.district = m.district AND b.number = m.box "
      "LEFT JOIN reading r ON r.period = ? AND r.account = m.account AND r.meter = m.number "
      "ORDER BY m.walk, r.terminal");
  // The order follows the SQL text: the subquery with its district, limit and offset stands before
  // the join that uses the period.
  int index = 0;
  q->bind(++index, district);
  if (page.limit) {
    q->bind(++index, page.limit);
    q->bind(++index, page.offset);
  }
  q->bind(++index, period);
  return rows_of(*q, {"box", "location", "account", "meter", "terminal", "end", "consumption", "flags", "conflict"});
}

Rows history(Database& db, const std::string& account) {
  Rows rows = query(db, {"period", "meter", "terminal", "start", "end", "consumption", "read at", "time", "flags"},
                    "SELECT period, meter, terminal, start_reading, end_reading, consumption, read_date, read_time, "
                    "flags FROM reading WHERE account = ? ORDER BY meter, period, terminal",
                    account);
  // The reading's date and time in one column.
  rows.header.erase(rows.header.begin() + 7);
  // Column 7 is merged into column 6 before it is removed, and the header loses the same position,
  // so names and cells stay aligned.
  for (std::vector<std::string>& c : rows.cells) {
    c[6] = read_at(c[6], c[7]);
    c.erase(c.begin() + 7);
  }
  // An empty history has two meanings: a known account that was never read gives an empty table,
  // an unknown one is refused. The extra query runs only in this case.
  if (rows.cells.empty()) {
    auto known = db.prepare("SELECT 1 FROM meter WHERE account = ?");
    known->bind(1, account);
    if (!known->step()) throw BadInput(db.where() + ": no account " + account);
  }
  return rows;
}

// Lists only what is still open: deciding for one terminal removes all the readings of that meter
// from the list.
Rows conflicts(Database& db, const std::string& period) {
  require_planned(db, period);
  return query(db, {"account", "meter", "terminal", "end", "consumption", "image"},
               "SELECT r.account, r.meter, r.terminal, r.end_reading, r.consumption, i.path "
               "FROM reading r JOIN image i ON i.hash = r.image WHERE r.period = ? AND r.conflict = 1 AND NOT " +
                   resolved("r") + " ORDER BY r.account, r.meter, r.terminal",
               period);
}

// Taken from the plan, so a period appears before anything has been read in it. Periods are
// written YYYY-MM, so sorting them as text also sorts them by time.
Rows periods(Database& db) {
  return query(db, {"period"}, "SELECT DISTINCT period FROM plan ORDER BY period DESC");
}

// Readings with flags or in conflict come first, the rest after them, both in walk order. The
// conflict mark stays here even after a decision, unlike in district_meters.
Rows collected(Database& db, const std::string& image_path) {
  // The image's readings are found through its terminal's districts, the way they are indexed.
  return query(db, {"district", "box", "account", "meter", "terminal", "end", "consumption", "flags", "conflict"},
               "SELECT r.district, r.box, r.account, r.meter, r.terminal, r.end_reading, r.consumption, r.flags, "
               "CASE WHEN r.conflict = 1 THEN '1' ELSE '' END FROM image i "
               "JOIN plan p ON p.period = i.period AND p.terminal = i.terminal "
               "JOIN district d ON d.number = p.district "
               "JOIN reading r ON r.period = p.period AND r.district = p.district AND r.terminal = p.terminal "
               "AND r.image = i.hash WHERE i.path = ? "
               "ORDER BY CASE WHEN r.flags <> '' OR r.conflict = 1 THEN 0 ELSE 1 END, d.walk, r.walk",
               image_path);
}

// The terminal is part of the join, so each decision is shown with the reading that was chosen and
// not with the ones it was chosen over.
Rows resolutions(Database& db, const std::string& period) {
  require_planned(db, period);
  return query(db, {"account", "meter", "terminal", "end", "consumption", "reason", "who", "at"},
               "SELECT s.account, s.meter, s.terminal, r.end_reading, r.consumption, s.reason, s.person, s.at "
               "FROM resolution s JOIN reading r ON r.period = s.period AND r.account = s.account "
               "AND r.meter = s.meter AND r.terminal = s.terminal WHERE s.period = ? ORDER BY s.account, s.meter",
               period);
}

// The count in rows is set to 0 here and leaves out the header line, so it equals the number of
// billed meters.
std::string billing_text(Database& db, const std::string& period, size_t& rows) {
  require_planned(db, period);
  // A conflict counts once a supervisor has chosen one of its readings: that one is billed.
  auto q = db.prepare(
      "SELECT r.account, r.meter, r.start_reading, r.end_reading, r.consumption, r.multiplier, r.read_date, "
      "r.read_time, r.flags FROM reading r WHERE r.period = ? AND (r.conflict = 0 OR EXISTS (SELECT 1 FROM "
      "resolution s WHERE s.period = r.period AND s.account = r.account AND s.meter = r.meter AND "
      "s.terminal = r.terminal)) ORDER BY r.account, r.meter, r.terminal");
  q->bind(1, period);
  std::string out = csv::format({"account", "meter", "start", "end", "consumption", "multiplier", "read at", "flags"});
  rows = 0;
  // The query sorts by account and meter, so comparing with the row before is enough to find
  // repeats. If terminals A and B both read 120, A's row is written and B's skipped. The test of
  // rows keeps the first reading from being compared with these still empty values.
  std::string last_account, last_meter;
  Progress progress("billing " + period, 0);
  while (q->step()) {
    // Terminals that agree on a meter give one row.
    if (rows && q->text(0) == last_account && q->text(1) == last_meter) continue;
    last_account = q->text(0);
    last_meter = q->text(1);
    out += csv::format({last_account, last_meter, q->text(2), q->text(3), q->text(4), q->text(5),
                        read_at(q->text(6), q->text(7)), q->text(8)});
    progress.set(++rows);
  }
  return out;
}

size_t billing(Database& db, const std::string& period, const std::string& csv_file) {
  size_t rows = 0;
  // The whole text is built before write_files is called, so a query that fails leaves the file
  // untouched, and rows is filled by the time it is returned.
  write_files({{csv_file, billing_text(db, period, rows)}});
  return rows;
}

}  // namespace rounds
