#include "past.h"
#include <cstdio>

namespace rounds {

namespace {

constexpr int kRecentMonths = 6;  // where nearly every meter read monthly finds its last three

// The period months before period (both YYYY-MM).
std::string months_before(const std::string& period, int months) {
  const int index = std::stoi(period.substr(0, 4)) * 12 + std::stoi(period.substr(5, 2)) - 1 - months;
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d", index / 12, index % 12 + 1);
  return text;
}

// The newest three counting periods of each meter from `from` (inclusive) to period.
void newest_three(Database& db, const std::vector<MeterKey>& meters, const std::string& from,
                  const std::string& period, std::map<MeterKey, Past>& out) {
  // One row per period (terminals that agree give the same values).
  in_batches(db,
             "WITH k (account, meter) AS (VALUES ROWS) SELECT account, meter, end_reading, consumption FROM "
             "(SELECT r.account, r.meter, MIN(r.end_reading) AS end_reading, MIN(r.consumption) AS consumption, "
             "ROW_NUMBER() OVER (PARTITION BY r.account, r.meter ORDER BY r.period DESC) AS n "
             "FROM k JOIN reading r ON r.account = k.account AND r.meter = k.meter "
             "WHERE r.period >= ? AND r.period < ? AND r.accepted = 1 AND r.conflict = 0 "
             "GROUP BY r.account, r.meter, r.period) h WHERE n <= 3 ORDER BY account, meter, n",
             meters, {from, period}, [&](Statement& q) {
               Past& p = out[{q.text(0), q.text(1)}];
               if (p.end.empty()) p.end = q.text(2);
               p.consumptions.push_back(q.text(3));
             });
}

}  // namespace

std::string parameter_rows(size_t n, size_t columns) {
  std::string row = "(?";
  for (size_t c = 1; c < columns; ++c) row += ", ?";
  row += ")";
  std::string out;
  for (size_t i = 0; i < n; ++i) out += (i ? ", " : "") + row;
  return out;
}

std::map<MeterKey, Past> past_of(Database& db, const std::vector<MeterKey>& meters, const std::string& period) {
  // The recent months first, so that the work stays the same however many years are stored;
  // only meters with fewer than three readings there are looked up further back.
  std::map<MeterKey, Past> out;
  const std::string recent = months_before(period, kRecentMonths);
  newest_three(db, meters, recent, period, out);
  std::vector<MeterKey> short_of_three;
  for (const MeterKey& m : meters)
    if (const auto p = out.find(m); p == out.end() || p->second.consumptions.size() < 3) short_of_three.push_back(m);
  for (const MeterKey& m : short_of_three) out.erase(m);
  newest_three(db, short_of_three, "", period, out);
  return out;
}

std::map<MeterKey, bool> known(Database& db, const std::vector<MeterKey>& meters) {
  std::map<MeterKey, bool> out;
  in_batches(db, "WITH k (account, number) AS (VALUES ROWS) SELECT m.account, m.number FROM k JOIN meter m "
             "ON m.account = k.account AND m.number = k.number", meters, {},
             [&](Statement& q) { out[{q.text(0), q.text(1)}] = true; });
  return out;
}

}  // namespace rounds
