// A meter's accepted readings before a period: what the next round starts from and what its
// readings are held against.
#pragma once
#include <memory>
#include <string>
#include <vector>
#include "db.h"

namespace rounds {

// Readings that count: of a known meter, a number, and not in conflict with another terminal's
// reading of the same meter in the same period.
inline constexpr const char* kNoConflict =
    "NOT EXISTS (SELECT 1 FROM reading o WHERE o.period = r.period AND o.account = r.account "
    "AND o.meter = r.meter AND o.end_reading <> r.end_reading)";

struct Past {
  std::string end;                        // the last end reading; empty when there is none
  std::vector<std::string> consumptions;  // of the last three periods read, newest first
};

class PastReadings {
 public:
  explicit PastReadings(Database& db);
  Past before(const std::string& account, const std::string& meter, const std::string& period);

 private:
  std::unique_ptr<Statement> query_;
};

}  // namespace rounds
