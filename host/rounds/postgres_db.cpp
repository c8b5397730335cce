// The PostgreSQL back end, for a utility's scale. Rows come one at a time (single-row mode), so
// a period's billing never sits in memory whole.
#include <libpq-fe.h>
#include <vector>
#include "db.h"

namespace rounds {

namespace {

// The SQL with `?` numbered as $1, $2, ... (outside quoted text).
std::string numbered(const std::string& sql) {
  std::string out;
  int n = 0;
  bool quoted = false;
  for (char c : sql) {
    if (c == '\'') quoted = !quoted;
    if (c == '?' && !quoted) out += "$" + std::to_string(++n);
    else out += c;
  }
  return out;
}

// The server and database of a connection for messages: user, host, port and name, never the
// password or other settings.
std::string server_of(const std::string& url) {
  char* error = nullptr;
  PQconninfoOption* options = PQconninfoParse(url.c_str(), &error);
  if (!options) {
    PQfreemem(error);
    return "postgresql://(a connection string that does not parse)";
  }
  std::string user, host, port, name;
  for (PQconninfoOption* o = options; o->keyword; ++o) {
    const std::string key = o->keyword, value = o->val ? o->val : "";
    if (key == "user") user = value;
    if (key == "host" || (key == "hostaddr" && host.empty())) host = value;
    if (key == "port") port = value;
    if (key == "dbname") name = value;
  }
  PQconninfoFree(options);
  return "postgresql://" + (user.empty() ? "" : user + "@") + host + (port.empty() ? "" : ":" + port) + "/" + name;
}

// A value in COPY's text format: the characters that end a value or a row escaped.
void put_copy_value(std::string& out, const std::string& value) {
  for (char c : value) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
}

class PostgresStatement;

// The connection, and the statement whose rows are coming in on it: a connection runs one
// statement at a time, so whatever runs next drains the rest of them (its last row stays
// readable).
struct Connection {
  PGconn* conn = nullptr;
  PostgresStatement* running = nullptr;
  void free_for(PostgresStatement* next);
};

class PostgresStatement : public Statement {
 public:
  PostgresStatement(Connection& c, const std::string& sql, const std::string& where, int serial)
      : c_(c), conn_(c.conn), where_(where), name_("s" + std::to_string(serial)) {
    c_.free_for(nullptr);
    PGresult* r = PQprepare(conn_, name_.c_str(), numbered(sql).c_str(), 0, nullptr);
    const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
    PQclear(r);
    if (!ok) fail("cannot prepare \"" + sql + "\"");
  }
  ~PostgresStatement() override {
    finish();
    c_.free_for(nullptr);
    PQclear(PQexec(conn_, ("DEALLOCATE " + name_).c_str()));
  }

  void bind(int index, const std::string& value) override {
    finish();
    if (size_t(index) > values_.size()) values_.resize(size_t(index));
    values_[size_t(index - 1)] = value;
  }
  void bind(int index, int64_t value) override { bind(index, std::to_string(value)); }

  bool step() override {
    if (!running_) {
      c_.free_for(this);
      std::vector<const char*> params;
      for (const std::string& v : values_) params.push_back(v.c_str());
      if (!PQsendQueryPrepared(conn_, name_.c_str(), int(params.size()), params.data(), nullptr, nullptr, 0))
        fail("cannot run a statement");
      PQsetSingleRowMode(conn_);
      running_ = true;
      c_.running = this;
    }
    PQclear(row_);
    row_ = PQgetResult(conn_);
    const ExecStatusType status = row_ ? PQresultStatus(row_) : PGRES_COMMAND_OK;
    if (status == PGRES_SINGLE_TUPLE) return true;
    const bool ok = status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK;
    const std::string why = row_ && !ok ? PQresultErrorMessage(row_) : "";
    finish();
    if (!ok) throw std::runtime_error(where_ + ": a statement failed: " + why);
    return false;
  }
  std::string text(int column) const override {
    return row_ ? std::string(PQgetvalue(row_, 0, column), size_t(PQgetlength(row_, 0, column))) : "";
  }
  int64_t integer(int column) const override {
    const std::string t = text(column);
    return t.empty() ? 0 : std::stoll(t);
  }
  void reset() override { finish(); }

  // Reads what is left of a running statement's results, so the connection is free again.
  void drain() {
    if (!running_) return;
    while (PGresult* r = PQgetResult(conn_)) PQclear(r);
    running_ = false;
    if (c_.running == this) c_.running = nullptr;
  }

 private:
  void finish() {
    PQclear(row_);
    row_ = nullptr;
    drain();
  }
  [[noreturn]] void fail(const std::string& what) const {
    throw std::runtime_error(where_ + ": " + what + ": " + PQerrorMessage(conn_));
  }

  Connection& c_;
  PGconn* conn_;
  const std::string& where_;
  std::string name_;
  std::vector<std::string> values_;
  PGresult* row_ = nullptr;
  bool running_ = false;
};

void Connection::free_for(PostgresStatement* next) {
  if (running && running != next) running->drain();
}

class PostgresDatabase : public Database {
 public:
  explicit PostgresDatabase(const std::string& url) : where_(server_of(url)) {
    c_.conn = PQconnectdb(url.c_str());
    if (PQstatus(c_.conn) != CONNECTION_OK) {
      std::string why = PQerrorMessage(c_.conn);
      while (!why.empty() && (why.back() == '\n' || why.back() == ' ')) why.pop_back();
      PQfinish(c_.conn);
      throw BadInput(where_ + ": cannot reach the database server: " + why);
    }
    PQsetNoticeProcessor(c_.conn, [](void*, const char*) {}, nullptr);  // "already exists, skipping"
    // Batches of meter keys are planned with their values: a generic plan cannot see how few
    // rows a batch selects.
    execute("SET plan_cache_mode = force_custom_plan");
  }
  ~PostgresDatabase() override { PQfinish(c_.conn); }

  std::unique_ptr<Statement> prepare(const std::string& sql) override {
    return std::make_unique<PostgresStatement>(c_, sql, where_, ++serial_);
  }
  void execute(const std::string& sql) override {
    c_.free_for(nullptr);
    PGresult* r = PQexec(c_.conn, sql.c_str());
    const bool rows = PQresultStatus(r) == PGRES_TUPLES_OK;  // a query run for its effect
    expect(r, rows ? PGRES_TUPLES_OK : PGRES_COMMAND_OK);
  }
  void insert_rows(const std::string& table, const std::vector<std::vector<std::string>>& rows) override {
    if (rows.empty()) return;
    c_.free_for(nullptr);
    expect(PQexec(c_.conn, ("COPY " + table + " FROM STDIN").c_str()), PGRES_COPY_IN);
    constexpr size_t kChunk = 1 << 16;
    std::string chunk;
    bool sent = true;
    for (const std::vector<std::string>& row : rows) {
      for (size_t c = 0; c < row.size(); ++c) {
        if (c) chunk += '\t';
        put_copy_value(chunk, row[c]);
      }
      chunk += '\n';
      if (chunk.size() >= kChunk) {
        sent = PQputCopyData(c_.conn, chunk.data(), int(chunk.size())) == 1;
        chunk.clear();
        if (!sent) break;
      }
    }
    if (sent && !chunk.empty()) sent = PQputCopyData(c_.conn, chunk.data(), int(chunk.size())) == 1;
    PQputCopyEnd(c_.conn, sent ? nullptr : "the rows could not be sent");
    PGresult* done = PQgetResult(c_.conn);
    while (PGresult* r = PQgetResult(c_.conn)) PQclear(r);
    expect(done, PGRES_COMMAND_OK);
  }
  void begin() override { execute("BEGIN"); }
  const std::string& where() const override { return where_; }

 private:
  // Takes the result, which must have the status.
  void expect(PGresult* r, ExecStatusType status) {
    const bool ok = PQresultStatus(r) == status;
    const std::string why = ok ? "" : r ? PQresultErrorMessage(r) : PQerrorMessage(c_.conn);
    PQclear(r);
    if (!ok) throw std::runtime_error(where_ + ": " + why);
  }

  std::string where_;
  Connection c_;
  int serial_ = 0;
};

}  // namespace

std::unique_ptr<Database> open_postgres(const std::string& url) { return std::make_unique<PostgresDatabase>(url); }

}  // namespace rounds
