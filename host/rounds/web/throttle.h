// Failed logins slow down the next tries of the same name and of the same address: each failure
// doubles the wait before another try is heard, up to five minutes; a login that succeeds ends
// its name's wait.
#pragma once
#include <chrono>
#include <map>
#include <mutex>
#include <string>

namespace rounds::web {

class LoginThrottle {
 public:
  // Whole seconds to wait before the name may try again from the address; 0 when it may now.
  int64_t wait(const std::string& name, const std::string& address);
  void failed(const std::string& name, const std::string& address);
  void succeeded(const std::string& name);

 private:
  using Clock = std::chrono::steady_clock;
  struct Failures {
    int count = 0;
    Clock::time_point until;
  };
  static bool stale(const Failures& f, Clock::time_point now);
  void forget_old(Clock::time_point now);

  std::mutex mutex_;
  std::map<std::string, Failures> failures_;  // by "name:..." and "address:..."
};

}  // namespace rounds::web
