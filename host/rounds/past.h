// Meters' accepted readings before a period: what the next round starts from and what its
// readings are held against.
#pragma once
#include <map>
#include <string>
#include <utility>
#include <vector>
#include "db.h"

namespace rounds {

// A reading is in conflict (reading.conflict = 1) while another terminal's reading of the same
// meter in the same period has another end reading; collect keeps the mark. Readings that count
// are accepted (a known meter, a number) and either not in conflict or the one a supervisor chose.

using MeterKey = std::pair<std::string, std::string>;  // account, meter number

// Meters looked up together are staged as a table of these columns (see Staged).
inline constexpr const char* kMeterColumns = "SELECT account, meter FROM reading";
std::vector<std::vector<std::string>> meter_rows(const std::vector<MeterKey>& meters);

struct Past {
  std::string end;                        // the last end reading; empty when there is none
  std::vector<std::string> consumptions;  // of the last three periods read, newest first
};

// Those of the meters that the master data knows, each with its past (none when it was never
// read): of meters staged with kMeterColumns, or of a list of them.
std::map<MeterKey, Past> past_of(Database& db, const Staged& meters, const std::string& period);
std::map<MeterKey, Past> past_of(Database& db, const std::vector<MeterKey>& meters, const std::string& period);

}  // namespace rounds
