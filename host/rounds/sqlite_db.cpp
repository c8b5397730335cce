// The SQLite back end: the embedded default, one file.
#include <sqlite3.h>
#include <filesystem>
#include <vector>
#include "db.h"

namespace rounds {

namespace {

constexpr int kBusyMillis = 30000;  // how long a writer waits for another to finish
// The page cache, in KiB: a collect touches a few index pages per meter all over the history
// indexes, which SQLite's default 2 MB cannot keep once years are stored.
constexpr const char* kCache = "PRAGMA cache_size = -262144";

class SqliteStatement : public Statement {
 public:
  SqliteStatement(sqlite3* db, const std::string& sql, const std::string& where) : db_(db), where_(where) {
    if (sqlite3_prepare_v2(db, sql.c_str(), int(sql.size()), &stmt_, nullptr) != SQLITE_OK)
      fail("cannot prepare \"" + sql + "\"");
  }
  ~SqliteStatement() override { sqlite3_finalize(stmt_); }

  void bind(int index, const std::string& value) override {
    rewind();
    check(sqlite3_bind_text(stmt_, index, value.data(), int(value.size()), SQLITE_TRANSIENT));
  }
  void bind(int index, int64_t value) override {
    rewind();
    check(sqlite3_bind_int64(stmt_, index, value));
  }
  bool step() override {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    sqlite3_reset(stmt_);
    if (rc != SQLITE_DONE) fail("a statement failed");
    return false;
  }
  std::string text(int column) const override {
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    return p ? std::string(p, size_t(sqlite3_column_bytes(stmt_, column))) : std::string();
  }
  int64_t integer(int column) const override { return sqlite3_column_int64(stmt_, column); }
  void reset() override { sqlite3_reset(stmt_); }

 private:
  // A statement rebound halfway through its rows starts again.
  void rewind() {
    if (sqlite3_stmt_busy(stmt_)) sqlite3_reset(stmt_);
  }
  void check(int rc) {
    if (rc != SQLITE_OK) fail("cannot bind a parameter");
  }
  [[noreturn]] void fail(const std::string& what) const {
    throw std::runtime_error(where_ + ": " + what + ": " + sqlite3_errmsg(db_));
  }

  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
  const std::string& where_;
};

class SqliteDatabase : public Database {
 public:
  SqliteDatabase(const std::string& path, bool create) : where_(path) {
    if (!create && !std::filesystem::exists(path))
      throw BadInput(path + ": no such database (rounds load makes it)");
    const int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0);
    if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
      const std::string why = db_ ? sqlite3_errmsg(db_) : "out of memory";
      sqlite3_close(db_);
      throw BadInput(path + ": cannot open the database: " + why);
    }
    sqlite3_busy_timeout(db_, kBusyMillis);
    try {
      // Readers go on while a collect writes.
      execute("PRAGMA journal_mode=WAL");
      execute(kCache);
    } catch (const std::runtime_error& e) {
      sqlite3_close(db_);
      throw BadInput(e.what());
    }
  }
  ~SqliteDatabase() override { sqlite3_close(db_); }

  std::unique_ptr<Statement> prepare(const std::string& sql) override {
    return std::make_unique<SqliteStatement>(db_, sql, where_);
  }
  void execute(const std::string& sql) override {
    char* message = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
      const std::string why = message ? message : sqlite3_errmsg(db_);
      sqlite3_free(message);
      throw std::runtime_error(where_ + ": " + why);
    }
  }
  // In the same process a prepared statement run once a row costs no more than one run over
  // them all.
  void insert_rows(const std::string& table, const std::vector<std::vector<std::string>>& rows) override {
    if (rows.empty()) return;
    std::string sql = "INSERT INTO " + table + " VALUES (?";
    for (size_t c = 1; c < rows[0].size(); ++c) sql += ", ?";
    SqliteStatement insert(db_, sql + ")", where_);
    for (const std::vector<std::string>& row : rows) {
      for (size_t c = 0; c < row.size(); ++c) insert.bind(int(c + 1), row[c]);
      while (insert.step()) {
      }
    }
  }
  void begin() override { execute("BEGIN IMMEDIATE"); }
  const std::string& where() const override { return where_; }

 private:
  std::string where_;
  sqlite3* db_ = nullptr;
};

}  // namespace

std::unique_ptr<Database> open_sqlite(const std::string& path, bool create) {
  return std::make_unique<SqliteDatabase>(path, create);
}

}  // namespace rounds
