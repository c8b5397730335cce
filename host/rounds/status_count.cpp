#include "status_count.h"
#include <vector>
#include "decided.h"

namespace rounds {

namespace {

// Locks a district's plan rows of a period (take_turn).
constexpr const char* kTakeTurn = "UPDATE plan SET district = district WHERE period = ? AND district = ?";

// Each (period, district) of the pairs counted anew: the rows of its plan with what its meters
// and readings are now. Planned and unread are the district's meters; read, flagged and in
// conflict the terminal's readings there. The pairs come in order, by period and district, and
// take their turns first.
void recount_pairs(Database& db, const std::vector<std::vector<std::string>>& pairs) {
  if (pairs.empty()) return;
  auto lock = db.prepare(kTakeTurn);
  for (const std::vector<std::string>& p : pairs) lock->run(p[0], p[1]);
  const Staged touched(db, "touched_district", "SELECT period, district FROM plan", pairs);
  const std::string k = touched.name();
  db.prepare("DELETE FROM status_count WHERE EXISTS (SELECT 1 FROM " + k +
             " k WHERE k.period = status_count.period AND k.district = status_count.district)")
      ->run();
  const std::string meters = "FROM meter m WHERE m.district = p.district AND m.active = 1";
  const std::string readings = "FROM reading r WHERE r.period = p.period AND r.district = p.district AND "
                               "r.terminal = p.terminal";
  db.prepare("INSERT INTO status_count (period, district, terminal, planned, read, unread, flagged, conflicts) "
             "SELECT p.period, p.district, p.terminal, (SELECT COUNT(*) " + meters + "), (SELECT COUNT(*) " +
             readings + "), (SELECT COUNT(*) " + meters +
             " AND NOT EXISTS (SELECT 1 FROM reading u WHERE u.period = p.period AND u.account = m.account AND "
             "u.meter = m.number)), (SELECT COUNT(*) " + readings + " AND r.flags <> ''), (SELECT COUNT(*) " +
             readings + " AND r.conflict = 1 AND NOT " + resolved("r") + ") FROM plan p JOIN " + k +
             " k ON k.period = p.period AND k.district = p.district")
      ->run();
}

}  // namespace

void take_turn(Database& db, const std::string& period, const std::set<std::string>& districts) {
  auto lock = db.prepare(kTakeTurn);
  for (const std::string& d : districts) lock->run(period, d);
}

void recount(Database& db, const std::string& period, const std::set<std::string>& districts) {
  std::vector<std::vector<std::string>> pairs;
  for (const std::string& d : districts) pairs.push_back({period, d});
  recount_pairs(db, pairs);
}

void recount_all(Database& db) {
  std::vector<std::vector<std::string>> pairs;
  auto q = db.prepare("SELECT DISTINCT period, district FROM plan ORDER BY period, district");
  while (q->step()) pairs.push_back({q->text(0), q->text(1)});
  recount_pairs(db, pairs);
}

}  // namespace rounds
