/*
 * Appends changes to the audit table under a UTC time stamp, and reads them back through one query
 * that both lookups share.
 */
#include "audit.h"
#include <ctime>

namespace rounds {

namespace {

Rows changes(Database& db, const std::string& where, const std::string& value, int64_t limit) {
  // `where` becomes part of the SQL because a placeholder cannot stand for a column name, so
  // callers pass only literals; the value and the limit are bound.
  auto q = db.prepare("SELECT at, person, kind, period, subject, detail FROM audit WHERE " + where +
                      " = ? ORDER BY at DESC LIMIT ?");
  q->bind(1, value);
  q->bind(2, limit);
  Rows rows{{"at", "who", "kind", "period", "subject", "what"}, {}};
  while (q->step()) rows.cells.push_back({q->text(0), q->text(1), q->text(2), q->text(3), q->text(4), q->text(5)});
  return rows;
}

}  // namespace

std::string now_text() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char text[32];
  // Fixed-width fields, year first, make text order match time order, which ORDER BY at needs;
  // changes within one second tie.
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &utc);
  return text;
}

void record(Database& db, const std::string& who, const std::string& kind, const std::string& period,
            const std::string& subject, const std::string& detail) {
  db.prepare("INSERT INTO audit (at, person, kind, period, subject, detail) VALUES (?, ?, ?, ?, ?, ?)")
      ->run(now_text(), who, kind, period, subject, detail);
}

Rows changes_of_period(Database& db, const std::string& period, int64_t limit) {
  return changes(db, "period", period, limit);
}

Rows changes_of_subject(Database& db, const std::string& subject, int64_t limit) {
  return changes(db, "subject", subject, limit);
}

}  // namespace rounds
