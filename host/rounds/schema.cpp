#include "schema.h"
#include <string>
#include <vector>
#include "status_count.h"

namespace rounds {

namespace {

// One step per schema version: its text, in the SQL both back ends speak, and what fills what it
// made from the rows already stored. Keys are the utility's own:
// a district's number, a box's number within its district, a meter's account and meter number.
// Master records keep their CSV row (cells), so that an image is prepared with every field.
struct Migration {
  const char* sql;
  void (*fill)(Database& db) = nullptr;
};

const std::vector<Migration> kMigrations = {
    // 1: master data, plans, collected images and readings.
    {R"(
CREATE TABLE layout (name TEXT PRIMARY KEY, header TEXT NOT NULL);
CREATE TABLE district (number TEXT PRIMARY KEY, walk INTEGER NOT NULL, name TEXT NOT NULL,
  cells TEXT NOT NULL, active INTEGER NOT NULL);
CREATE TABLE box (district TEXT NOT NULL, number TEXT NOT NULL, walk INTEGER NOT NULL,
  location TEXT NOT NULL, cells TEXT NOT NULL, active INTEGER NOT NULL, PRIMARY KEY (district, number));
CREATE TABLE meter (account TEXT NOT NULL, number TEXT NOT NULL, district TEXT NOT NULL, box TEXT NOT NULL,
  walk INTEGER NOT NULL, start_reading TEXT NOT NULL, reference TEXT NOT NULL, cells TEXT NOT NULL,
  active INTEGER NOT NULL, PRIMARY KEY (account, number));
CREATE INDEX meter_walk ON meter (district, walk);
CREATE TABLE plan (period TEXT NOT NULL, terminal TEXT NOT NULL, district TEXT NOT NULL,
  PRIMARY KEY (period, terminal, district));
CREATE INDEX plan_district ON plan (period, district);
CREATE TABLE image (hash TEXT PRIMARY KEY, period TEXT NOT NULL, terminal TEXT NOT NULL, path TEXT NOT NULL,
  readings INTEGER NOT NULL);
CREATE TABLE reading (period TEXT NOT NULL, account TEXT NOT NULL, meter TEXT NOT NULL, terminal TEXT NOT NULL,
  district TEXT NOT NULL, box TEXT NOT NULL, walk INTEGER NOT NULL,
  start_reading TEXT NOT NULL, end_reading TEXT NOT NULL, stored TEXT NOT NULL, consumption TEXT NOT NULL,
  multiplier TEXT NOT NULL, read_date TEXT NOT NULL, read_time TEXT NOT NULL, forced INTEGER NOT NULL,
  flags TEXT NOT NULL, accepted INTEGER NOT NULL, conflict INTEGER NOT NULL, image TEXT NOT NULL,
  PRIMARY KEY (period, account, meter, terminal));
CREATE INDEX reading_history ON reading (account, meter, period);
CREATE INDEX reading_district ON reading (period, district, terminal);
)"},
    // 2: a meter's past is read from an index alone (a meter's readings in period order with
    // every column the lookup needs), so a collect does not fetch rows from all over the table;
    // a period's conflicts from an index of just them.
    {R"(
DROP INDEX reading_history;
CREATE INDEX reading_past ON reading (account, meter, period, accepted, conflict, end_reading, consumption);
CREATE INDEX reading_conflict ON reading (period) WHERE conflict = 1;
)"},
    // 3: the people who use the back office in a browser, their sessions, the supervisors'
    // choices between conflicting readings, and who changed what when. A session is kept by the
    // hash of its id only, so the table gives no one a way in.
    {R"(
CREATE TABLE person (name TEXT PRIMARY KEY, role TEXT NOT NULL, password_hash TEXT NOT NULL);
CREATE TABLE web_session (id_hash TEXT PRIMARY KEY, person TEXT NOT NULL, expires INTEGER NOT NULL);
CREATE TABLE resolution (period TEXT NOT NULL, account TEXT NOT NULL, meter TEXT NOT NULL, terminal TEXT NOT NULL,
  reason TEXT NOT NULL, person TEXT NOT NULL, at TEXT NOT NULL, PRIMARY KEY (period, account, meter));
CREATE TABLE audit (at TEXT NOT NULL, person TEXT NOT NULL, kind TEXT NOT NULL, period TEXT NOT NULL,
  subject TEXT NOT NULL, detail TEXT NOT NULL);
CREATE INDEX audit_period ON audit (period, at);
CREATE INDEX audit_subject ON audit (subject, at);
)"},
    // 4: a period's status counts, per planned district and terminal, kept up to date by every
    // change (status_count.h), counted here for the periods already stored.
    {R"(
CREATE TABLE status_count (period TEXT NOT NULL, district TEXT NOT NULL, terminal TEXT NOT NULL,
  planned INTEGER NOT NULL, read INTEGER NOT NULL, unread INTEGER NOT NULL, flagged INTEGER NOT NULL,
  conflicts INTEGER NOT NULL, PRIMARY KEY (period, district, terminal));
)",
     recount_all},
};

int stored_version(Database& db) {
  db.execute("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)");
  auto get = db.prepare("SELECT version FROM schema_version");
  return get->step() ? int(get->integer(0)) : 0;
}

}  // namespace

void migrate(Database& db) {
  const int known = int(kMigrations.size());
  int version;
  {
    Transaction t(db);
    version = stored_version(db);
    if (version == 0) db.prepare("INSERT INTO schema_version (version) VALUES (0)")->run();
    t.commit();
  }
  if (version > known)
    throw BadInput(db.where() + ": a database of schema version " + std::to_string(version) +
                   "; this rounds knows versions up to " + std::to_string(known));
  for (int v = version; v < known; ++v) {
    Transaction t(db);
    const Migration& m = kMigrations[size_t(v)];
    db.execute(m.sql);
    if (m.fill) m.fill(db);
    db.prepare("UPDATE schema_version SET version = ?")->run(int64_t(v + 1));
    t.commit();
  }
}

}  // namespace rounds
