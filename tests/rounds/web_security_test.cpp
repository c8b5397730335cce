// rounds serve refuses what it must, and a refusal changes nothing: requests without a session,
// forms without their session's token, a clerk's try at a supervisor's form, outside text meant
// as SQL or as a path in every parameter, uploads that are no image, bodies too large; failed
// logins slow the next ones down; sessions end.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <chrono>
#include <thread>
#include "html.h"
#include "past.h"
#include "web_fixture.h"

namespace {

using test::Backend;
using test::Visitor;

// The server is a member, so each test starts with its own data and its own running server. The
// backend's number keeps the scratch names of the two backends apart.
class WebSecurity : public ::testing::TestWithParam<Backend> {
 protected:
  test::WebFixture web{GetParam(), "web_security_" + std::to_string(int(GetParam()))};
};

// The order matters: the refusal test uses the value as an index into its printed labels.
enum class Token { session, missing, forged, other_persons };
enum class Who { nobody, clerk, supervisor };

// A status of 0 stands for any status from 400 to 499, for cases where the kind of refusal is left
// to the route.
struct Case {
  Who who;
  std::string method, path;
  httplib::Params form;
  Token token;
  int status;
  std::string says;  // in the body, or the Location of a redirect
};

// Two parameters a=1 and b=2 give "?a=1&b=2", and no parameters give an empty string, so a bare
// path stays as it is. Only the values are encoded; the names are written as they stand.
std::string query(const httplib::Params& params) {
  std::string out;
  for (const auto& [k, v] : params) out += (out.empty() ? "?" : "&") + k + "=" + rounds::web::url_value(v);
  return out;
}

// A reply's status; 0 when the connection ended without one.
int status(const httplib::Result& r) { return r ? r->status : 0; }

// The last entry is what gives the search for "<script>" in every reply its point: a page that
// echoed the parameter unescaped would contain it.
const char* const kNasty[] = {"' OR '1'='1", "1; DROP TABLE reading; --", "../../../etc/passwd", "..%2F..%2Fetc%2Fpasswd",
                              "\"><script>alert(1)</script>"};

// Fixed cases and generated ones go into one list and run against one server. The database is
// dumped once before the loop and compared after each case, so a failure names the request that
// changed something.
TEST_P(WebSecurity, RefusalsAreFourHundredsAndChangeNothing) {
  const Visitor nobody, clerk = web.login(test::kClerk, test::kClerkPassword),
                        supervisor = web.login(test::kSupervisor, test::kSupervisorPassword);
  // The resolve values are sound: a later test sends the same account, meter and terminal as
  // supervisor and gets 303. Here the refusal must therefore come from the role or the token.
  const httplib::Params plan = {{"p", test::kPeriod}, {"terminal", "T9"}, {"districts", test::kCity}};
  const httplib::Params resolve = {{"p", test::kPeriod}, {"account", test::kConflictAccount},
                                   {"meter", "3300104512300"}, {"terminal", "T3"}, {"reason", "checked on site"}};
  // The expected statuses also fix the order of the checks. Without a session even a POST with a
  // forged token is redirected to the login page, while 403 is for someone logged in who lacks the
  // role or the token.
  std::vector<Case> cases = {
      {Who::nobody, "GET", "/", {}, Token::missing, 303, "/login"},
      {Who::nobody, "GET", "/period?p=2026-12", {}, Token::missing, 303, "/login"},
      {Who::nobody, "GET", "/billing.csv?p=2026-12", {}, Token::missing, 303, "/login"},
      {Who::nobody, "POST", "/plan", plan, Token::forged, 303, "/login"},
      {Who::clerk, "POST", "/plan", plan, Token::session, 403, ""},
      {Who::clerk, "POST", "/resolve", resolve, Token::session, 403, ""},
      {Who::supervisor, "POST", "/plan", plan, Token::missing, 403, ""},
      {Who::supervisor, "POST", "/plan", plan, Token::forged, 403, ""},
      {Who::supervisor, "POST", "/resolve", resolve, Token::other_persons, 403, ""},
      {Who::clerk, "POST", "/logout", {}, Token::forged, 403, ""},
      {Who::clerk, "GET", "/nowhere", {}, Token::missing, 404, ""},
      {Who::clerk, "GET", "/../../etc/passwd", {}, Token::missing, 404, ""},
      {Who::clerk, "GET", "/district?p=2026-12&d=3301020001&page=0", {}, Token::missing, 400, ""},
      {Who::supervisor, "POST", "/plan", {{"p", "2026-12"}, {"terminal", "T9"}, {"districts", ""}}, Token::session, 400, ""},
  };
  // Every parameter of every route, each given text meant as SQL, as a path or as markup while
  // the others are sound.
  const std::vector<std::tuple<Who, std::string, std::string, httplib::Params>> routes = {
      {Who::clerk, "GET", "/period", {{"p", test::kPeriod}}},
      {Who::clerk, "GET", "/district", {{"p", test::kPeriod}, {"d", test::kCity}, {"page", "1"}}},
      {Who::clerk, "GET", "/meter", {{"a", test::kConflictAccount}}},
      {Who::clerk, "GET", "/conflicts", {{"p", test::kPeriod}}},
      {Who::clerk, "GET", "/collect", {{"p", test::kPeriod}}},
      {Who::clerk, "GET", "/unread", {{"p", test::kPeriod}, {"page", "1"}}},
      {Who::clerk, "GET", "/billing.csv", {{"p", test::kPeriod}}},
      {Who::supervisor, "POST", "/plan", plan},
      {Who::supervisor, "POST", "/resolve", resolve},
  };
  // One parameter is spoiled at a time, so a refusal can't be owed to another one. The routes have
  // 17 parameters besides the reason; with five texts each that makes 85 cases on top of the 14
  // fixed ones.
  for (const auto& [who, method, path, params] : routes)
    for (const auto& [name, value] : params) {
      // Such a reason is legal, so the post would succeed and change the database, which this test
      // takes for a failure.
      if (name == "reason") continue;  // free text: stored as typed (below)
      for (const char* nasty : kNasty) {
        httplib::Params changed = params;
        changed.find(name)->second = nasty;
        // A GET carries its parameters in the path and leaves the form empty; a POST carries them
        // in the form together with the right token, so that the token is not what gets it
        // refused.
        if (method == "GET") cases.push_back({who, method, path + query(changed), {}, Token::missing, 0, ""});
        else cases.push_back({who, method, path, changed, Token::session, 0, ""});
      }
    }

  // Taken after both logins, because sessions are stored in the database too and would show up as
  // a difference.
  const std::string before = web.db.dump();
  for (const Case& c : cases) {
    const Visitor& v = c.who == Who::clerk ? clerk : c.who == Who::supervisor ? supervisor : nobody;
    // The copy has the cookies but no token. Given v itself, web.post would add the right token to
    // a form without one, and the cases for a missing token would test nothing.
    Visitor as{v.cookies, ""};
    httplib::Params form = c.form;
    if (c.token == Token::session) form.emplace("csrf", v.csrf);
    if (c.token == Token::forged) form.emplace("csrf", std::string(64, 'a'));
    // v refers to one of the three visitors, so comparing addresses tells who it is: the clerk
    // borrows the supervisor's token, anyone else the clerk's.
    if (c.token == Token::other_persons) form.emplace("csrf", (&v == &clerk ? supervisor : clerk).csrf);
    const httplib::Result r = c.method == "GET" ? web.get(as, c.path) : web.post(as, c.path, form);
    const std::string what = c.method + " " + c.path + query(c.form);
    // Fatal, since the reply is dereferenced from here on.
    ASSERT_TRUE(r) << what;
    const char* tokens[] = {"token", "no token", "forged", "other's"};
    std::printf("%-10s %-8s %-4s %s -> %d\n",
                c.who == Who::clerk ? "clerk" : c.who == Who::supervisor ? "supervisor" : "nobody",
                c.method == "GET" ? "" : tokens[int(c.token)], c.method.c_str(), (c.path + query(c.form)).c_str(),
                r->status);
    // With status 0 a 400 and a 404 both pass, but a redirect, a 200 or a 500 fails.
    if (c.status) EXPECT_EQ(r->status, c.status) << what;
    else EXPECT_TRUE(r->status >= 400 && r->status < 500) << what << ": " << r->status;
    if (c.status == 303) EXPECT_EQ(r->get_header_value("Location"), c.says) << what;
    EXPECT_EQ(r->body.find("<script>"), std::string::npos) << what;
    EXPECT_EQ(web.db.dump(), before) << what;
  }
}

// Each request breaks one bound: content, token, upload size, form size and, last, HTTP itself.
// The dump taken after the login must still match at the end.
TEST_P(WebSecurity, UploadsAndBodiesOutOfBoundsCollectNothing) {
  const Visitor clerk = web.login(test::kClerk, test::kClerkPassword);
  const std::string before = web.db.dump();
  // Goes to the client directly, because web.post sends an ordinary form and an upload has to be
  // multipart. Nothing adds the token here, so each call passes the one it wants.
  auto upload = [&](const std::string& csrf, const std::string& bytes) {
    return web.client().Post("/collect", {{"Cookie", clerk.cookie_header()}},
                             httplib::MultipartFormDataItems{{"p", test::kPeriod, "", ""},
                                                             {"csrf", csrf, "", ""},
                                                             {"image", bytes, "notes.txt", "text/plain"}});
  };
  httplib::Result r = upload(clerk.csrf, "these are not the readings you are looking for");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 400);
  // The quotes around the file's name must arrive escaped, as the name comes from the client.
  EXPECT_NE(r->body.find("&quot;notes.txt&quot;: not a flash image"), std::string::npos) << r->body;
  EXPECT_EQ(r->body.find("rounds-upload-"), std::string::npos) << "the temporary file's name is no one's business";
  // Exactly 8 MiB of image plus the multipart framing still fits. The answer is therefore 403 for
  // the token and not 413 for the size.
  EXPECT_EQ(status(upload(std::string(64, '0'), std::string(8388608, '\xff'))), 403);
  // Refused before its body is read: the client may see the 413, or only the connection closed
  // under the body it was still sending.
  const int too_large = status(upload(clerk.csrf, std::string(8388608 + 65 * 1024, '\xff')));
  EXPECT_TRUE(too_large == 413 || too_large == 0) << too_large;
  // An ordinary form has a much lower limit than an upload: 71680 bytes are already too many. The
  // size also counts before the role, since a clerk's plan would otherwise get 403.
  EXPECT_EQ(status(web.post(clerk, "/plan", {{"p", std::string(70 * 1024, '1')}})), 413);
  EXPECT_EQ(web.db.dump(), before);

  // A request that is no HTTP at all.
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(uint16_t(web.port()));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
  // The HTTP client can't send this, hence the plain socket. The empty line at the end closes the
  // header, so the server need not wait for more.
  const std::string garbage = "\x16\x03\x01 not a request\r\n\r\n";
  ASSERT_EQ(write(fd, garbage.data(), garbage.size()), ssize_t(garbage.size()));
  char reply[64] = {};
  // The buffer starts zeroed and the last byte is never read into, so reply is a terminated string
  // even when 63 bytes arrive.
  EXPECT_GT(read(fd, reply, sizeof reply - 1), 0);
  close(fd);
  EXPECT_EQ(std::string(reply).substr(0, 12), "HTTP/1.1 400");
  EXPECT_EQ(web.db.dump(), before);
}

// The steps build on each other: the failed login causes the delay, the wait ends it, and the
// session opened after that is the one that expires.
TEST_P(WebSecurity, LoginsFailSlowlyAndSessionsEnd) {
  Visitor v;
  // Unlike web.login this returns the reply, whatever its status, and keeps the cookies in the
  // shared v. Every try fetches a new form, so a refusal is never due to an old token.
  auto login = [&](const std::string& password) {
    const httplib::Result form = web.get(v, "/login");
    v.keep(form);
    httplib::Result r = web.post(Visitor{v.cookies, test::csrf_of(form->body)}, "/login",
                                 {{"name", test::kClerk}, {"password", password}});
    v.keep(r);
    return r;
  };
  EXPECT_EQ(login("not-her-password")->status, 401);
  EXPECT_EQ(login(test::kClerkPassword)->status, 429);  // the right one, but too soon
  // Must outlast the delay that one failed login brings, or the next try gets 429 again.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  const httplib::Result in = login(test::kClerkPassword);
  ASSERT_EQ(in->status, 303);
  const std::string cookie = in->get_header_value("Set-Cookie");
  EXPECT_TRUE(cookie.starts_with("rounds_session=")) << cookie;
  // 28800 seconds are 8 hours.
  for (const char* attribute : {"; HttpOnly", "; SameSite=Strict", "; Max-Age=28800"})
    EXPECT_NE(cookie.find(attribute), std::string::npos) << cookie;
  const std::string id = v.cookies.at("rounds_session");
  EXPECT_EQ(id.size(), 64u);
  EXPECT_EQ(web.db.dump().find(id), std::string::npos) << "the database keeps the id's hash only";
  EXPECT_EQ(web.get(v, "/")->status, 200);

  // A forged login form, an expired session, a session logged out.
  EXPECT_EQ(web.post(Visitor{v.cookies, std::string(64, 'b')}, "/login",
                     {{"name", test::kClerk}, {"password", test::kClerkPassword}})->status, 403);
  // Ends every session there is, without touching the browser's cookie. The next request is
  // redirected at once, so the server goes by the stored time and not by the cookie's age.
  web.db.execute("UPDATE web_session SET expires = 0");
  EXPECT_EQ(web.get(v, "/")->get_header_value("Location"), "/login");
  Visitor again = web.login(test::kClerk, test::kClerkPassword);
  EXPECT_EQ(web.post(again, "/logout", {})->get_header_value("Location"), "/login");
  // The reply to the logout was not kept, so again still sends its old cookie. The redirect shows
  // that the session ended on the server and not just in the browser.
  EXPECT_EQ(web.get(again, "/")->get_header_value("Location"), "/login");
}

TEST_P(WebSecurity, ASupervisorsDecisionAndPlanAreStoredAsTypedAndRecorded) {
  const Visitor supervisor = web.login(test::kSupervisor, test::kSupervisorPassword);
  // The text would close an SQL string and would also act as markup, so one reason tests both
  // storing and showing. The dump must hold it unchanged, the page escaped.
  const std::string reason = "'); DROP TABLE reading; -- <b>re-read on site</b>";
  const httplib::Result r = web.post(supervisor, "/resolve",
                                     {{"p", test::kPeriod}, {"account", test::kConflictAccount},
                                      {"meter", "3300104512300"}, {"terminal", "T3"}, {"reason", reason}});
  ASSERT_EQ(r->status, 303);
  const std::string dump = web.db.dump();
  EXPECT_NE(dump.find("2026-12|0001010001|3300104512300|T3|" + reason + "|bo|"), std::string::npos) << dump;
  const std::string page = web.get(supervisor, "/conflicts?p=2026-12")->body;
  EXPECT_NE(page.find("&#39;); DROP TABLE reading; -- &lt;b&gt;re-read on site&lt;/b&gt;"), std::string::npos);
  const std::string billing = web.get(supervisor, "/billing.csv?p=2026-12")->body;
  // The fields after the meter are start, end and use: 12457 + 110 = 12567, the reading of T3. Had
  // T1 been chosen, it would be 12557 and 100.
  EXPECT_NE(billing.find("0001010001,3300104512300,12457,12567,110,"), std::string::npos) << billing;
  // The next month starts from the chosen reading.
  const rounds::MeterKey meter{test::kConflictAccount, "3300104512300"};
  // Asks for the month after the decision; at throws if the meter has no past at all.
  EXPECT_EQ(rounds::past_of(*rounds::open_database(web.db.spec(), false), {meter}, "2027-01").at(meter).end, "12567");

  // A plan made in the browser is the command's, recorded with who made it and shown.
  ASSERT_EQ(web.post(supervisor, "/plan", {{"p", "2027-01"}, {"terminal", "T7"}, {"districts", "3301020002, 3301050013"}})
                ->status,
            303);
  const std::string planned = web.db.dump();
  // One form field with two districts becomes two rows, and the space after the comma is not
  // stored.
  EXPECT_NE(planned.find("2027-01|T7|3301020002\n2027-01|T7|3301050013\n"), std::string::npos) << planned;
  EXPECT_NE(planned.find("|bo|plan|2027-01|T7|planned 2 districts for T7 in 2027-01\n"), std::string::npos);
  EXPECT_NE(web.get(supervisor, "/period?p=2027-01")->body.find("planned 2 districts for T7 in 2027-01"),
            std::string::npos);
}

// Both backends run the same four tests, so what is expected of a dump must hold for either.
INSTANTIATE_TEST_SUITE_P(Sqlite, WebSecurity, ::testing::Values(Backend::sqlite));
INSTANTIATE_TEST_SUITE_P(Postgres, WebSecurity, ::testing::Values(Backend::postgres));

}  // namespace
