/*
 * Reuses idle connections before opening more; a lease's end puts its connection back and wakes
 * one waiting thread.
 */
#include "pool.h"

namespace rounds::web {

Pool::Pool(std::string spec, size_t size) : spec_(std::move(spec)), size_(size) {}

Pool::Lease::~Lease() {
  if (!db_) return;
  std::lock_guard lock(pool_.mutex_);
  pool_.idle_.push_back(std::move(db_));
  pool_.returned_.notify_one();
}

Pool::Lease Pool::borrow() {
  std::unique_lock lock(mutex_);
  returned_.wait(lock, [&] { return !idle_.empty() || open_ < size_; });
  if (!idle_.empty()) {
    auto db = std::move(idle_.back());
    idle_.pop_back();
    return Lease(*this, std::move(db));
  }
  // Counted before the lock is released, so threads opening at once cannot together pass size_; a
  // failed open gives its place back.
  ++open_;
  lock.unlock();
  try {
    return Lease(*this, open_database(spec_, false));
  } catch (...) {
    std::lock_guard relock(mutex_);
    --open_;
    returned_.notify_one();
    throw;
  }
}

}  // namespace rounds::web
