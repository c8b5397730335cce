/*
 * Keeps one shared Entry per period. mutex_ covers only the map lookup; an entry's counting lock
 * picks the one request that counts, and its kept lock is held just to read or replace the counts,
 * so the slow count blocks no reader of older ones.
 */
#include "status_cache.h"

namespace rounds::web {

namespace {

constexpr auto kLongest = std::chrono::seconds(60);

std::string fingerprint(Database& db, const std::string& period) {
  auto q = db.prepare(
      "SELECT (SELECT COUNT(*) FROM plan WHERE period = ?), (SELECT COUNT(*) FROM image WHERE period = ?), "
      "(SELECT COALESCE(SUM(readings), 0) FROM image WHERE period = ?), "
      "(SELECT COUNT(*) FROM audit WHERE period = ?)");
  for (int i = 1; i <= 4; ++i) q->bind(i, period);
  if (!q->step()) return "";
  return q->text(0) + "/" + q->text(1) + "/" + q->text(2) + "/" + q->text(3);
}

}  // namespace

bool StatusCache::current(const Counts& counts, const std::string& fingerprint) {
  // An empty header marks an entry that was never counted.
  return !counts.rows.header.empty() && counts.fingerprint == fingerprint &&
         std::chrono::steady_clock::now() - counts.counted <= kLongest;
}

Rows StatusCache::status(Database& db, const std::string& period) {
  std::shared_ptr<Entry> entry;
  {
    std::lock_guard lock(mutex_);
    auto& e = entries_[period];
    if (!e) e = std::make_shared<Entry>();
    entry = e;
  }
  // Taken before the count: a change that lands during it leaves the older fingerprint stored, and
  // the next request counts again.
  const std::string now = fingerprint(db, period);
  std::unique_lock counting(entry->counting, std::try_to_lock);
  {
    std::lock_guard kept(entry->kept);
    const Counts& counts = entry->counts;
    // Current counts, or another request is counting and these are the last ones.
    if (current(counts, now) || (!counting.owns_lock() && !counts.rows.header.empty())) return counts.rows;
  }
  if (!counting.owns_lock()) {
    counting.lock();  // the period's first count: wait for it
    std::lock_guard kept(entry->kept);
    // The request waited for may have stored counts that still fit.
    if (current(entry->counts, now)) return entry->counts.rows;
  }
  Counts counts{now, std::chrono::steady_clock::now(), rounds::status(db, period)};
  std::lock_guard kept(entry->kept);
  entry->counts = counts;
  return counts.rows;
}

}  // namespace rounds::web
