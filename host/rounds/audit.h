// Who changed what when: every collect, plan and resolution is recorded with the person who
// made it, and shown beside what it changed.
#pragma once
#include <string>
#include "rounds.h"

namespace rounds {

// The time now for a record: UTC, "2026-12-19 08:30:12".
std::string now_text();

// Records a change: its kind ("collect", "plan", "resolve"), the period it touched, what it
// touched (an image, a terminal, an account) and a line saying what was done.
void record(Database& db, const std::string& who, const std::string& kind, const std::string& period,
            const std::string& subject, const std::string& detail);

// The newest changes, newest first: of a period, or of one subject (an account).
Rows changes_of_period(Database& db, const std::string& period, int64_t limit);
Rows changes_of_subject(Database& db, const std::string& subject, int64_t limit);

}  // namespace rounds
