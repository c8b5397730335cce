#include "past.h"
#include <cstdio>
#include <tuple>

namespace rounds {

namespace {

constexpr int kRecentMonths = 6;  // where nearly every meter read monthly finds its last three
constexpr size_t kLast = 3;       // periods a meter's mean is taken over

// The period months before period (both YYYY-MM).
std::string months_before(const std::string& period, int months) {
  const int index = std::stoi(period.substr(0, 4)) * 12 + std::stoi(period.substr(5, 2)) - 1 - months;
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d", index / 12, index % 12 + 1);
  return text;
}

// A counting reading of a period: terminals that agree give the same one.
struct Counting {
  std::string period, end, consumption;
};

// A meter's counting readings of its newest kLast periods, newest first.
using Newest = std::vector<Counting>;

void keep(Newest& newest, Counting r) {
  auto at = newest.begin();
  while (at != newest.end() && at->period > r.period) ++at;
  if (at != newest.end() && at->period == r.period) {
    if (std::tie(r.end, r.consumption) < std::tie(at->end, at->consumption)) *at = std::move(r);
    return;
  }
  if (size_t(at - newest.begin()) == kLast) return;
  newest.insert(at, std::move(r));
  if (newest.size() > kLast) newest.pop_back();
}

// The known ones of the staged meters with their counting readings from `from` (inclusive) to
// period, read from the index reading_past (and, for a reading in conflict, the supervisor's
// decision). CROSS JOIN keeps SQLite going from the few
// staged meters to the many readings.
void readings_between(Database& db, const Staged& meters, const std::string& from, const std::string& period,
                      std::map<MeterKey, Newest>& out) {
  auto q = db.prepare("SELECT k.account, k.meter, r.period, r.end_reading, r.consumption FROM " + meters.name() +
                      " k CROSS JOIN meter m LEFT JOIN reading r ON r.account = k.account AND r.meter = k.meter "
                      "AND r.period >= ? AND r.period < ? AND r.accepted = 1 AND (r.conflict = 0 OR EXISTS "
                      "(SELECT 1 FROM resolution s WHERE s.period = r.period AND s.account = r.account "
                      "AND s.meter = r.meter AND s.terminal = r.terminal)) "
                      "WHERE m.account = k.account AND m.number = k.meter");
  q->bind(1, from);
  q->bind(2, period);
  MeterKey key;
  auto meter = out.end();  // key's entry: a meter's rows come one after another, mostly
  while (q->step()) {
    if (meter == out.end() || q->text(0) != key.first || q->text(1) != key.second) {
      key = {q->text(0), q->text(1)};
      meter = out.try_emplace(key).first;
    }
    if (std::string at = q->text(2); !at.empty()) keep(meter->second, {std::move(at), q->text(3), q->text(4)});
  }
}

}  // namespace

std::vector<std::vector<std::string>> meter_rows(const std::vector<MeterKey>& meters) {
  std::vector<std::vector<std::string>> rows;
  rows.reserve(meters.size());
  for (const auto& [account, meter] : meters) rows.push_back({account, meter});
  return rows;
}

std::map<MeterKey, Past> past_of(Database& db, const Staged& meters, const std::string& period) {
  // The recent months first, so that the work stays the same however many years are stored;
  // only meters with fewer than three readings there are looked up further back.
  std::map<MeterKey, Newest> found;
  readings_between(db, meters, months_before(period, kRecentMonths), period, found);
  std::vector<MeterKey> short_of_three;
  for (const auto& [key, newest] : found)
    if (newest.size() < kLast) short_of_three.push_back(key);
  if (!short_of_three.empty()) {
    const Staged further(db, meters.name() + "_further", kMeterColumns, meter_rows(short_of_three));
    readings_between(db, further, "", period, found);
  }
  std::map<MeterKey, Past> out;
  for (auto& [key, newest] : found) {
    Past& p = out[key];
    if (!newest.empty()) p.end = newest[0].end;
    for (Counting& c : newest) p.consumptions.push_back(std::move(c.consumption));
  }
  return out;
}

std::map<MeterKey, Past> past_of(Database& db, const std::vector<MeterKey>& meters, const std::string& period) {
  return past_of(db, Staged(db, "looked_up_meter", kMeterColumns, meter_rows(meters)), period);
}

}  // namespace rounds
