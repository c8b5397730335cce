// The counts a period's status shows, kept per planned district and terminal in status_count.
// Counting a period afresh takes seconds at a utility's scale; a district is a few thousand
// meters. So every change that can alter the counts (a collect, a plan, a decision, a load of
// master data) recounts the districts it touched, in its own transaction: the counts are never
// stale and reading them costs one small query.
#pragma once
#include <set>
#include <string>
#include "db.h"

namespace rounds {

// Makes the transaction take turns with every other that writes readings or counts of the
// period's districts: their plan rows are locked, in the same order by each, until it ends; what
// it reads after sees what the others stored. (SQLite's writers always take turns.)
void take_turn(Database& db, const std::string& period, const std::set<std::string>& districts);
// Counts the period's districts anew, within the caller's transaction.
void recount(Database& db, const std::string& period, const std::set<std::string>& districts);
// Counts every planned district of every period anew, within the caller's transaction.
void recount_all(Database& db);

}  // namespace rounds
