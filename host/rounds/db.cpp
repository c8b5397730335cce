#include "db.h"

namespace rounds {

std::unique_ptr<Database> open_database(const std::string& spec, bool create) {
  if (spec.starts_with("postgresql://") || spec.starts_with("postgres://")) return open_postgres(spec);
  return open_sqlite(spec, create);
}

}  // namespace rounds
