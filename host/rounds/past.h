// Meters' accepted readings before a period: what the next round starts from and what its
// readings are held against.
#pragma once
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>
#include "db.h"

namespace rounds {

// A reading is in conflict (reading.conflict = 1) while another terminal's reading of the same
// meter in the same period has another end reading; collect keeps the mark. Readings that count
// are accepted (a known meter, a number) and not in conflict.

using MeterKey = std::pair<std::string, std::string>;  // account, meter number

struct Past {
  std::string end;                        // the last end reading; empty when there is none
  std::vector<std::string> consumptions;  // of the last three periods read, newest first
};

// Meters go to the database a few hundred at a time, each batch one query.
inline constexpr size_t kBatch = 500;

// "(?, ?), (?, ?), ..." for n rows of `columns` parameters.
std::string parameter_rows(size_t n, size_t columns);

// Runs sql over the meters in batches: "ROWS" in it stands for a batch's rows of (account, meter
// number) parameters, bound first, then the extra values; row is called for each result row.
template <typename Row>
void in_batches(Database& db, const std::string& sql, const std::vector<MeterKey>& meters,
                const std::vector<std::string>& extra, Row row) {
  std::map<size_t, std::unique_ptr<Statement>> prepared;  // by batch size: all but the last are full
  for (size_t from = 0; from < meters.size(); from += kBatch) {
    const size_t n = std::min(kBatch, meters.size() - from);
    auto& q = prepared[n];
    if (!q) {
      std::string text = sql;
      text.replace(text.find("ROWS"), 4, parameter_rows(n, 2));
      q = db.prepare(text);
    }
    int index = 0;
    for (size_t i = from; i < from + n; ++i) {
      q->bind(++index, meters[i].first);
      q->bind(++index, meters[i].second);
    }
    for (const std::string& v : extra) q->bind(++index, v);
    while (q->step()) row(*q);
  }
}

// The past of each of the meters that has one.
std::map<MeterKey, Past> past_of(Database& db, const std::vector<MeterKey>& meters, const std::string& period);
// Those of the meters that the master data knows.
std::map<MeterKey, bool> known(Database& db, const std::vector<MeterKey>& meters);

}  // namespace rounds
