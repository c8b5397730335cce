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

Rows StatusCache::status(Database& db, const std::string& period) {
  std::shared_ptr<Entry> entry;
  {
    std::lock_guard lock(mutex_);
    auto& e = entries_[period];
    if (!e) e = std::make_shared<Entry>();
    entry = e;
  }
  std::lock_guard lock(entry->counting);
  const std::string now = fingerprint(db, period);
  const auto at = std::chrono::steady_clock::now();
  if (entry->rows.header.empty() || now != entry->fingerprint || at - entry->counted > kLongest) {
    entry->rows = rounds::status(db, period);
    entry->fingerprint = now;
    entry->counted = at;
  }
  return entry->rows;
}

}  // namespace rounds::web
