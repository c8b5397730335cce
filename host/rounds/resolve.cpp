// A supervisor's decision between conflicting readings.
#include "audit.h"
#include "rounds.h"
#include "status_count.h"

namespace rounds {

namespace {

// The districts the meter's readings of the period count in.
std::set<std::string> districts_read(Database& db, const std::string& period, const std::string& account,
                                     const std::string& meter) {
  // Readings of one meter from different terminals may carry different districts, so the result is
  // a set, and recount gets all of them.
  auto q = db.prepare("SELECT DISTINCT district FROM reading WHERE period = ? AND account = ? AND meter = ?");
  q->bind(1, period);
  q->bind(2, account);
  q->bind(3, meter);
  std::set<std::string> districts;
  while (q->step()) districts.insert(q->text(0));
  return districts;
}

}  // namespace

// The decision, its audit record and the new counts share one transaction, so they are committed
// together. Deciding again for the same meter and period replaces the earlier choice.
Summary resolve(Database& db, const std::string& period, const std::string& account, const std::string& meter,
                const std::string& terminal, const std::string& reason, const std::string& who) {
  require_planned(db, period);
  if (reason.find_first_not_of(" \t\r\n") == std::string::npos)
    throw BadInput("a conflict is decided with a reason");
  Transaction t(db);
  // Only a reading marked as in conflict can be chosen. The decision does not clear that mark
  // here, so a later call can still find the other terminal's reading and switch to it.
  auto chosen = db.prepare(
      "SELECT end_reading FROM reading WHERE period = ? AND account = ? AND meter = ? AND terminal = ? AND conflict = 1");
  chosen->bind(1, period);
  chosen->bind(2, account);
  chosen->bind(3, meter);
  chosen->bind(4, terminal);
  if (!chosen->step())
    throw BadInput(db.where() + ": no conflicting reading of the meter " + meter + " of the account " + account +
                   " on " + terminal + " in " + period);
  // Copied before the reset, which drops the current row and with it the text.
  const std::string end = chosen->text(0);
  chosen->reset();
  const std::string at = now_text();
  db.prepare(
        "INSERT INTO resolution (period, account, meter, terminal, reason, person, at) VALUES (?, ?, ?, ?, ?, ?, ?) "
        "ON CONFLICT (period, account, meter) DO UPDATE SET terminal = excluded.terminal, reason = excluded.reason, "
        "person = excluded.person, at = excluded.at")
      ->run(period, account, meter, terminal, reason, who, at);
  const Summary done = "the meter " + meter + " of the account " + account + " is billed with " + terminal +
                       "'s reading " + end + " in " + period;
  record(db, who, "resolve", period, account, done + ": " + reason);
  // Runs after the insert so that the counts are made with the decision in place, and before the
  // commit so that both appear at once.
  recount(db, period, districts_read(db, period, account, meter));
  t.commit();
  return done;
}

}  // namespace rounds
