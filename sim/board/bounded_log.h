// A record of what a device did, for tests; long runs keep only the most recent entries.
#pragma once
#include <cstddef>
#include <vector>

namespace sim {

template <typename T>
class BoundedLog {
 public:
  static constexpr size_t kKeep = 4096;
  void add(T entry) {
    if (entries_.size() >= kKeep) entries_.erase(entries_.begin(), entries_.begin() + kKeep / 2);
    entries_.push_back(std::move(entry));
  }
  T& back() { return entries_.back(); }
  const std::vector<T>& all() const { return entries_; }
  void clear() { entries_.clear(); }

 private:
  std::vector<T> entries_;
};

}  // namespace sim
