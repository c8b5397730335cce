// Database connections for the server's threads: each request borrows one and gives it back.
// At most `size` are open; a request finding them all lent waits for one.
#pragma once
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>
#include "db.h"

namespace rounds::web {

class Pool {
 public:
  Pool(std::string spec, size_t size);

  class Lease {
   public:
    Lease(Pool& pool, std::unique_ptr<Database> db) : pool_(pool), db_(std::move(db)) {}
    Lease(Lease&&) = default;
    ~Lease();
    Database& operator*() const { return *db_; }
    Database* operator->() const { return db_.get(); }

   private:
    Pool& pool_;
    std::unique_ptr<Database> db_;
  };
  Lease borrow();

 private:
  const std::string spec_;
  const size_t size_;
  std::mutex mutex_;
  std::condition_variable returned_;
  std::vector<std::unique_ptr<Database>> idle_;
  size_t open_ = 0;
};

}  // namespace rounds::web
