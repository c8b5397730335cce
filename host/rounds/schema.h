// The database's tables, made and upgraded by numbered migrations; the version reached is kept
// in the table schema_version.
#pragma once
#include "db.h"

namespace rounds {

// Brings the database to the newest schema this program knows, each migration in its own
// transaction. A database of a newer schema, or one that is not rounds', is refused (BadInput).
void migrate(Database& db);

}  // namespace rounds
