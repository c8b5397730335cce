// What the clerk and billing read from the rounds.
#include <map>
#include "csv.h"
#include "file_output.h"
#include "past.h"
#include "progress.h"
#include "report_data.h"
#include "rounds.h"

namespace rounds {

namespace {

// Every row of a query with the given parameters, all columns as text.
template <typename... Values>
Rows query(Database& db, std::vector<std::string> header, const std::string& sql, const Values&... values) {
  auto q = db.prepare(sql);
  int index = 0;
  (q->bind(++index, values), ...);
  Rows rows{std::move(header), {}};
  while (q->step()) {
    std::vector<std::string> cells;
    for (size_t c = 0; c < rows.header.size(); ++c) cells.push_back(q->text(int(c)));
    rows.cells.push_back(std::move(cells));
  }
  return rows;
}

// A reading's date and time for a person: 2026-12-18 10:15:00.
std::string read_at(const std::string& date, const std::string& time) {
  if (date.empty()) return "";
  return report::date_text(date) + " " + report::time_text(time);
}

}  // namespace

Rows status(Database& db, const std::string& period) {
  require_planned(db, period);
  // Three passes over the period, each grouped: per district (planned, unread), per district
  // and terminal (read, flagged, in conflict), and the plan's rows in walk order.
  const Rows meters = query(db, {"district", "planned", "unread"},
                            "SELECT m.district, COUNT(*), SUM(CASE WHEN r.account IS NULL THEN 1 ELSE 0 END) "
                            "FROM meter m LEFT JOIN (SELECT DISTINCT account, meter FROM reading WHERE period = ?) r "
                            "ON r.account = m.account AND r.meter = m.number WHERE m.active = 1 AND m.district IN "
                            "(SELECT district FROM plan WHERE period = ?) GROUP BY m.district",
                            period, period);
  const Rows readings = query(db, {"district", "terminal", "read", "flagged", "conflicts"},
                              "SELECT district, terminal, COUNT(*), SUM(CASE WHEN flags <> '' THEN 1 ELSE 0 END), "
                              "SUM(conflict) FROM reading WHERE period = ? GROUP BY district, terminal",
                              period);
  std::map<std::string, std::vector<std::string>> by_district;
  for (const auto& c : meters.cells) by_district[c[0]] = c;
  std::map<std::pair<std::string, std::string>, std::vector<std::string>> by_terminal;
  for (const auto& c : readings.cells) by_terminal[{c[0], c[1]}] = c;
  Rows rows = query(db, {"district", "terminal"},
                    "SELECT p.district, p.terminal FROM plan p JOIN district d ON d.number = p.district "
                    "WHERE p.period = ? ORDER BY d.walk, p.terminal",
                    period);
  rows.header = {"district", "terminal", "planned", "read", "unread", "flagged", "conflicts"};
  for (auto& c : rows.cells) {
    const auto d = by_district.find(c[0]);
    const auto t = by_terminal.find({c[0], c[1]});
    const std::vector<std::string> none = {"", "", "0", "0", "0"};
    const std::vector<std::string>& m = d == by_district.end() ? none : d->second;
    const std::vector<std::string>& r = t == by_terminal.end() ? none : t->second;
    c = {c[0], c[1], m[1].empty() ? "0" : m[1], r[2], m[2].empty() ? "0" : m[2], r[3], r[4]};
  }
  return rows;
}

Rows unread(Database& db, const std::string& period) {
  require_planned(db, period);
  return query(db, {"district", "box", "account", "meter", "location"},
               "SELECT m.district, m.box, m.account, m.number, b.location FROM meter m "
               "JOIN district d ON d.number = m.district "
               "JOIN box b ON b.district = m.district AND b.number = m.box "
               "WHERE m.active = 1 AND m.district IN (SELECT p.district FROM plan p WHERE p.period = ?) "
               "AND NOT EXISTS (SELECT 1 FROM reading r WHERE r.period = ? AND r.account = m.account "
               "AND r.meter = m.number) ORDER BY d.walk, m.walk",
               period, period);
}

Rows history(Database& db, const std::string& account) {
  Rows rows = query(db, {"period", "meter", "terminal", "start", "end", "consumption", "read at", "time", "flags"},
                    "SELECT period, meter, terminal, start_reading, end_reading, consumption, read_date, read_time, "
                    "flags FROM reading WHERE account = ? ORDER BY meter, period, terminal",
                    account);
  // The reading's date and time in one column.
  rows.header.erase(rows.header.begin() + 7);
  for (std::vector<std::string>& c : rows.cells) {
    c[6] = read_at(c[6], c[7]);
    c.erase(c.begin() + 7);
  }
  if (rows.cells.empty()) {
    auto known = db.prepare("SELECT 1 FROM meter WHERE account = ?");
    known->bind(1, account);
    if (!known->step()) throw BadInput(db.where() + ": no account " + account);
  }
  return rows;
}

Rows conflicts(Database& db, const std::string& period) {
  require_planned(db, period);
  return query(db, {"account", "meter", "terminal", "end", "consumption", "image"},
               "SELECT r.account, r.meter, r.terminal, r.end_reading, r.consumption, i.path "
               "FROM reading r JOIN image i ON i.hash = r.image WHERE r.period = ? AND r.conflict = 1 "
               "ORDER BY r.account, r.meter, r.terminal",
               period);
}

size_t billing(Database& db, const std::string& period, const std::string& csv_file) {
  require_planned(db, period);
  auto q = db.prepare(
      "SELECT r.account, r.meter, r.start_reading, r.end_reading, r.consumption, r.multiplier, r.read_date, "
      "r.read_time, r.flags FROM reading r WHERE r.period = ? AND r.conflict = 0 "
      "ORDER BY r.account, r.meter, r.terminal");
  q->bind(1, period);
  std::string out = csv::format({"account", "meter", "start", "end", "consumption", "multiplier", "read at", "flags"});
  size_t rows = 0;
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
  write_files({{csv_file, out}});
  return rows;
}

}  // namespace rounds
