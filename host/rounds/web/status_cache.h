// A period's status as the overview and district pages show it, kept between requests: at a
// utility's scale counting a period takes seconds, and the counts change only when something is
// collected, planned or decided. Each request asks the database a cheap question that any such
// change answers differently (how many plan rows, images, readings collected and recorded
// changes the period has); a different answer, or counts older than a minute (for master data
// loaded beside), makes that request count the period again. Meanwhile the other requests get
// the counts kept so far, so a collect never holds up every page for a count; only the first
// request of a period waits for its count.
#pragma once
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include "rounds.h"

namespace rounds::web {

class StatusCache {
 public:
  // rounds::status of the period, counted again when it may have changed.
  Rows status(Database& db, const std::string& period);

 private:
  struct Counts {
    std::string fingerprint;
    std::chrono::steady_clock::time_point counted;
    Rows rows;
  };
  struct Entry {
    std::mutex counting;  // held by the request counting the period
    std::mutex kept;      // guards counts
    Counts counts;
  };
  static bool current(const Counts& counts, const std::string& fingerprint);
  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<Entry>> entries_;
};

}  // namespace rounds::web
