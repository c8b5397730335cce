// The database a test works on, on either back end: a SQLite file in the test's folder, or a
// database of its own on the run's private PostgreSQL server.
#pragma once
#include <filesystem>
#include <string>

namespace test {

enum class Backend { sqlite, postgres };

class TestDatabase {
 public:
  TestDatabase(Backend backend, const std::filesystem::path& dir);
  ~TestDatabase();
  TestDatabase(const TestDatabase&) = delete;
  TestDatabase& operator=(const TestDatabase&) = delete;

  const std::string& spec() const { return spec_; }  // the --db value
  // Every row rounds keeps, as text: equal dumps are equal databases.
  std::string dump() const;
  // Runs SQL on it directly (a test's own damage).
  void execute(const std::string& sql) const;

 private:
  std::string server_, name_, spec_;
};

}  // namespace test
