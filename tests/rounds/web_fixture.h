// rounds serve in the test's own process, on a free loopback port, over a database with the demo
// master data, the city district planned for T1 and T3 in 2026-12 and both images collected (the
// first meter read differently: a conflict), a clerk and a supervisor.
#pragma once
#include <httplib.h>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include "backend.h"
#include "scratch_dir.h"
#include "server.h"

namespace test {

inline constexpr const char* kPeriod = "2026-12";
inline constexpr const char* kCity = "3301020001";
inline constexpr const char* kConflictAccount = "0001010001";
inline constexpr const char* kClerk = "anna", *kClerkPassword = "anna-password";
inline constexpr const char* kSupervisor = "bo", *kSupervisorPassword = "bo-password";

// A browser's cookies and the form token of its session.
struct Visitor {
  std::map<std::string, std::string> cookies;
  std::string csrf;
  std::string cookie_header() const;
  void keep(const httplib::Result& result);
};

class WebFixture {
 public:
  WebFixture(Backend backend, const std::string& name);
  ~WebFixture();

  httplib::Client client() const;
  int port() const { return port_; }
  // Logs in through the login form; the visitor holds the session and its token after.
  Visitor login(const std::string& name, const std::string& password);
  httplib::Result get(const Visitor& v, const std::string& path);
  httplib::Result post(const Visitor& v, const std::string& path, const httplib::Params& form);

  ScratchDir scratch;
  TestDatabase db;

 private:
  std::unique_ptr<rounds::web::Server> server_;
  std::thread thread_;
  int port_ = 0;
};

// The value of a page's first hidden csrf field.
std::string csrf_of(const std::string& page);

}  // namespace test
