/*
 * Gives a test a database of its own and removes it afterwards where a server holds it. For SQLite
 * that is just a path in the test's folder; for PostgreSQL the constructor creates a database
 * through the server's URL and the destructor drops it the same way. Dumps and direct SQL each
 * open their own connection from the spec, so they see only what other connections have committed.
 */
#include "backend.h"
#include <gtest/gtest.h>
#include <unistd.h>
#include <fstream>
#include "db.h"

namespace test {

namespace {

// The URL of the run's server, written by pg_server.sh start.
std::string server_url() {
  // If the file is missing, both reads fail and url stays empty, which the check below turns into
  // an explanation.
  std::ifstream state(PG_STATE);
  std::string dir, url;
  std::getline(state, dir);
  std::getline(state, url);
  if (url.empty())
    throw std::runtime_error(std::string("no PostgreSQL server for the tests: ") + PG_STATE +
                             " is missing, so the fixture test rounds.pg_start did not start one (see its output)");
  return url;
}

// Each table with its columns in a fixed order.
const char* const kTables[][2] = {
    {"schema_version", "version"},
    {"layout", "name, header"},
    {"district", "number, walk, name, cells, active"},
    {"box", "district, number, walk, location, cells, active"},
    {"meter", "account, number, district, box, walk, start_reading, reference, cells, active"},
    {"plan", "period, terminal, district"},
    {"image", "hash, period, terminal, path, readings"},
    {"reading",
     "period, account, meter, terminal, district, box, walk, start_reading, end_reading, stored, consumption, "
     "multiplier, read_date, read_time, forced, flags, accepted, conflict, image"},
    {"person", "name, role, password_hash"},
    {"resolution", "period, account, meter, terminal, reason, person, at"},
    {"audit", "at, person, kind, period, subject, detail"},
};

}  // namespace

TestDatabase::TestDatabase(Backend backend, const std::filesystem::path& dir) {
  if (backend == Backend::sqlite) {
    spec_ = (dir / "rounds.db").string();
    return;
  }
  server_ = server_url();
  static int serial = 0;
  // The process id separates test processes running side by side, the counter the databases within
  // one, as in t4711_2.
  name_ = "t" + std::to_string(getpid()) + "_" + std::to_string(++serial);
  rounds::open_database(server_, false)->execute("CREATE DATABASE " + name_);
  // Swaps the database name after the URL's last slash for the new one; anything else after that
  // slash is lost too.
  spec_ = server_.substr(0, server_.rfind('/') + 1) + name_;
}

TestDatabase::~TestDatabase() {
  if (name_.empty()) return;
  // An exception leaving a destructor would end the whole test program, so a failed drop becomes a
  // test failure instead.
  try {
    rounds::open_database(server_, false)->execute("DROP DATABASE IF EXISTS " + name_ + " WITH (FORCE)");
  } catch (const std::exception& e) {
    ADD_FAILURE() << e.what();
  }
}

std::string TestDatabase::dump() const {
  auto db = rounds::open_database(spec_, false);
  std::string out;
  for (const auto& [table, columns] : kTables) {
    const std::string cols = columns;
    const size_t n = size_t(std::count(cols.begin(), cols.end(), ',')) + 1;
    // Sorting by every listed column makes the dump independent of insertion order. A column
    // absent from kTables goes uncompared.
    auto q = db->prepare("SELECT " + cols + " FROM " + table + " ORDER BY " + cols);
    out += std::string(table) + ":\n";
    while (q->step()) {
      for (size_t c = 0; c < n; ++c) out += (c ? "|" : "") + q->text(int(c));
      out += "\n";
    }
  }
  return out;
}

void TestDatabase::execute(const std::string& sql) const { rounds::open_database(spec_, false)->execute(sql); }

}  // namespace test
