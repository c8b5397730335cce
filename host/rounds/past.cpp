#include "past.h"

namespace rounds {

PastReadings::PastReadings(Database& db)
    : query_(db.prepare(std::string("SELECT r.period, MIN(r.end_reading), MIN(r.consumption) FROM reading r "
                                    "WHERE r.account = ? AND r.meter = ? AND r.period < ? AND r.accepted = 1 AND ") +
                        kNoConflict + " GROUP BY r.period ORDER BY r.period DESC LIMIT 3")) {}

Past PastReadings::before(const std::string& account, const std::string& meter, const std::string& period) {
  query_->bind(1, account);
  query_->bind(2, meter);
  query_->bind(3, period);
  Past past;
  while (query_->step()) {
    if (past.end.empty()) past.end = query_->text(1);
    past.consumptions.push_back(query_->text(2));
  }
  return past;
}

}  // namespace rounds
