/*
 * Runs a complete server inside the test process: the constructor fills the database with schema,
 * master data, plans, readings and people, and only then starts the server on its own thread over
 * the same database. Requests go out through get and post, which read a Visitor's cookies and
 * token but never change it. Replies reach a Visitor only through keep, so a test that ignores a
 * reply goes on with its old cookies.
 */
#include "web_fixture.h"
#include <gtest/gtest.h>
#include <regex>
#include "rounds.h"
#include "people.h"
#include "schema.h"
#include "typed_image.h"

namespace test {

std::string Visitor::cookie_header() const {
  std::string out;
  for (const auto& [name, value] : cookies) out += (out.empty() ? "" : "; ") + name + "=" + value;
  return out;
}

void Visitor::keep(const httplib::Result& result) {
  if (!result) return;
  for (const auto& [key, value] : result->headers) {
    if (key != "Set-Cookie") continue;
    const size_t eq = value.find('='), end = value.find(';');
    // Attributes are dropped: "a=1; Path=/" has eq 1 and end 3, so one character is taken. Without
    // a semicolon the count becomes huge and substr stops at the end.
    cookies[value.substr(0, eq)] = value.substr(eq + 1, end - eq - 1);
  }
}

std::string csrf_of(const std::string& page) {
  std::smatch m;
  return std::regex_search(page, m, std::regex("name=\"csrf\" value=\"([0-9a-f]+)\"")) ? m[1].str() : "";
}

WebFixture::WebFixture(Backend backend, const std::string& name) : scratch(name), db(backend, scratch.path()) {
  auto d = rounds::open_database(db.spec(), true);
  rounds::migrate(*d);
  const std::string demo = DEMO_DIR;
  rounds::load(*d, {demo + "/tqk.csv", demo + "/bxk.csv", demo + "/dfk.csv"});
  for (const char* terminal : {"T1", "T3"}) rounds::plan(*d, kPeriod, terminal, {kCity});
  const std::string t1 = (scratch.path() / "t1.img").string(), t3 = (scratch.path() / "t3.img").string();
  // T1 reads every meter 100 above its start, T3 only the conflict account and 110 above, so the
  // two images differ by 10 there.
  type_readings(*d, kPeriod, "T1", t1, [](const std::string&, int64_t start) { return start + 100; });
  type_readings(*d, kPeriod, "T3", t3, [](const std::string& account, int64_t start) -> std::optional<int64_t> {
    if (account == kConflictAccount) return start + 110;
    return std::nullopt;
  });
  rounds::collect(*d, kPeriod, {t1, t3});
  rounds::web::add_person(*d, kClerk, rounds::web::Role::clerk, kClerkPassword);
  rounds::web::add_person(*d, kSupervisor, rounds::web::Role::supervisor, kSupervisorPassword);
  server_ = std::make_unique<rounds::web::Server>(db.spec());
  // Port 0 lets the system choose a free one. Binding comes before the thread starts, so port_ is
  // known before the first request.
  port_ = server_->bind("127.0.0.1", 0);
  thread_ = std::thread([this] { server_->run(); });
}

WebFixture::~WebFixture() {
  server_->stop();
  // Destroying a thread that is still joinable would end the process, hence stop and then join.
  thread_.join();
}

httplib::Client WebFixture::client() const {
  httplib::Client c("127.0.0.1", port_);
  c.set_read_timeout(60);
  return c;
}

Visitor WebFixture::login(const std::string& name, const std::string& password) {
  Visitor v;
  const httplib::Result form = get(v, "/login");
  v.keep(form);
  // The form's token goes into a temporary Visitor for this one post; v gets its own from the
  // start page, fetched with the new cookies.
  v.keep(post(Visitor{v.cookies, csrf_of(form->body)}, "/login", {{"name", name}, {"password", password}}));
  v.csrf = csrf_of(get(v, "/")->body);
  EXPECT_FALSE(v.csrf.empty()) << name << " did not get in";
  return v;
}

httplib::Result WebFixture::get(const Visitor& v, const std::string& path) {
  return client().Get(path.c_str(), {{"Cookie", v.cookie_header()}});
}

httplib::Result WebFixture::post(const Visitor& v, const std::string& path, const httplib::Params& form) {
  httplib::Params with = form;
  // A token already in the form wins, which lets a test send a wrong one; a Visitor without a
  // token sends none.
  if (!v.csrf.empty() && !form.count("csrf")) with.emplace("csrf", v.csrf);
  return client().Post(path.c_str(), {{"Cookie", v.cookie_header()}}, with);
}

}  // namespace test
