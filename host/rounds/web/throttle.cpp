#include "throttle.h"
#include <algorithm>

namespace rounds::web {

namespace {

constexpr int64_t kLongestWait = 300;
constexpr size_t kKept = 100000;  // failures remembered at most, so a flood cannot fill memory

std::string name_key(const std::string& name) { return "name:" + name; }
std::string address_key(const std::string& address) { return "address:" + address; }

}  // namespace

// A failure long past its wait says nothing more.
bool LoginThrottle::stale(const Failures& f, Clock::time_point now) {
  return f.until + std::chrono::seconds(kLongestWait) < now;
}

int64_t LoginThrottle::wait(const std::string& name, const std::string& address) {
  std::lock_guard lock(mutex_);
  const auto now = Clock::now();
  int64_t longest = 0;
  for (const std::string& key : {name_key(name), address_key(address)}) {
    const auto f = failures_.find(key);
    if (f != failures_.end() && f->second.until > now)
      longest = std::max<int64_t>(
          longest, std::chrono::ceil<std::chrono::seconds>(f->second.until - now).count());
  }
  return longest;
}

void LoginThrottle::failed(const std::string& name, const std::string& address) {
  std::lock_guard lock(mutex_);
  const auto now = Clock::now();
  if (failures_.size() >= kKept) forget_old(now);
  for (const std::string& key : {name_key(name), address_key(address)}) {
    Failures& f = failures_[key];
    if (stale(f, now)) f.count = 0;
    f.count = std::min(f.count + 1, 30);
    f.until = now + std::chrono::seconds(std::min<int64_t>(int64_t(1) << (f.count - 1), kLongestWait));
  }
}

void LoginThrottle::succeeded(const std::string& name) {
  std::lock_guard lock(mutex_);
  // The address's failures stay: a login of one's own must not clear the way to guess others'.
  failures_.erase(name_key(name));
}

void LoginThrottle::forget_old(Clock::time_point now) {
  std::erase_if(failures_, [&](const auto& f) { return stale(f.second, now); });
  if (failures_.size() >= kKept) failures_.clear();
}

}  // namespace rounds::web
