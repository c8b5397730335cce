#include "db.h"

namespace rounds {

std::unique_ptr<Database> open_database(const std::string& spec, bool create) {
  if (spec.starts_with("postgresql://") || spec.starts_with("postgres://")) return open_postgres(spec);
  return open_sqlite(spec, create);
}

Staged::Staged(Database& db, std::string name, const std::string& select,
               const std::vector<std::vector<std::string>>& rows)
    : db_(db), name_(std::move(name)) {
  db_.execute("CREATE TEMPORARY TABLE " + name_ + " AS " + select + " WHERE 1 = 0");
  try {
    db_.insert_rows(name_, rows);
    db_.execute("ANALYZE " + name_);  // so that the planner knows how many rows the statements join
  } catch (...) {
    drop();
    throw;
  }
}

Staged::~Staged() { drop(); }

void Staged::drop() noexcept {
  try {
    db_.execute("DROP TABLE IF EXISTS " + name_);
  } catch (...) {
    // Only within a failed transaction, whose rollback drops the table.
  }
}

}  // namespace rounds
