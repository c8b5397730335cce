// The one small interface rounds speaks to its database through, with a SQLite and a
// PostgreSQL back end. Statements are prepared once and take every value from outside as a
// bound parameter, written `?` in the SQL text of either back end.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace rounds {

// Input that rounds refuses: a file, a table, a period, a database it cannot use. The message
// names what and where; nothing has been written.
struct BadInput : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class Statement {
 public:
  virtual ~Statement() = default;
  // Parameters count from 1; a statement keeps its bindings until they are set again.
  virtual void bind(int index, const std::string& value) = 0;
  virtual void bind(int index, int64_t value) = 0;
  // Runs the statement (on the first call after binding) and moves to its next row: false when
  // there is none. A statement stepped to its end, or reset, can run again.
  virtual bool step() = 0;
  virtual std::string text(int column) const = 0;  // columns count from 0; NULL reads ""
  virtual int64_t integer(int column) const = 0;
  virtual void reset() = 0;

  // Binds each value in turn from parameter 1 and runs a statement that returns no rows.
  template <typename... Values>
  void run(const Values&... values) {
    int index = 0;
    (bind(++index, values), ...);
    while (step()) {
    }
  }
};

class Database {
 public:
  virtual ~Database() = default;
  virtual std::unique_ptr<Statement> prepare(const std::string& sql) = 0;
  // SQL text without outside input: the schema, transaction control.
  virtual void execute(const std::string& sql) = 0;
  // Adds the rows, each a value for every column of the table in its order, in one go: a COPY
  // on PostgreSQL, so that they cross to the server at once. The table's name is ours; the
  // values may come from outside.
  virtual void insert_rows(const std::string& table, const std::vector<std::vector<std::string>>& rows) = 0;
  // A transaction that writes: with SQLite it takes the write lock at once, so that two
  // writers wait for each other instead of failing halfway.
  virtual void begin() = 0;
  void commit() { execute("COMMIT"); }
  void rollback() { execute("ROLLBACK"); }
  // The database for messages: its file, or its server and name (never a password).
  virtual const std::string& where() const = 0;
};

// The database a --db value names: postgresql://... (or postgres://...) a server, anything
// else a SQLite file. A SQLite file is made only when create is set.
std::unique_ptr<Database> open_database(const std::string& spec, bool create);

// A transaction that rolls back unless committed: a failure anywhere leaves the database as it
// was before begin.
class Transaction {
 public:
  explicit Transaction(Database& db) : db_(db) { db_.begin(); }
  ~Transaction() {
    if (open_) try {
        db_.rollback();
      } catch (...) {
      }
  }
  void commit() {
    db_.commit();
    open_ = false;
  }

 private:
  Database& db_;
  bool open_ = true;
};

// A temporary table of rows for statements that work on all of them at once, joined to the
// stored tables, instead of a batch of parameters at a time. It has the columns of `select`
// (a SELECT without WHERE; none of its rows) and is dropped when this ends; a transaction that
// fails takes it along too, so none is left behind on a connection that goes on.
class Staged {
 public:
  Staged(Database& db, std::string name, const std::string& select, const std::vector<std::vector<std::string>>& rows);
  ~Staged();
  Staged(const Staged&) = delete;
  Staged& operator=(const Staged&) = delete;
  const std::string& name() const { return name_; }

 private:
  void drop() noexcept;

  Database& db_;
  std::string name_;
};

// Back ends.
std::unique_ptr<Database> open_sqlite(const std::string& path, bool create);
std::unique_ptr<Database> open_postgres(const std::string& url);

}  // namespace rounds
