// A period's status as the overview and district pages show it, kept between requests: at a
// utility's scale counting a period takes seconds, and the counts change only when something is
// collected, planned or decided. Each request asks the database a cheap question that any such
// change answers differently (how many plan rows, images, readings collected and decisions the
// period has); a different answer, or an entry older than a minute (for master data loaded
// beside), counts the period again.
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
  struct Entry {
    std::mutex counting;  // one count of a period at a time; the others wait for it
    std::string fingerprint;
    std::chrono::steady_clock::time_point counted;
    Rows rows;
  };
  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<Entry>> entries_;
};

}  // namespace rounds::web
