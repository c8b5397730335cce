/*
 * Takes requests from the HTTP library to the page and action handlers. A pre-routing step sets
 * the common headers and turns away bodies declared too large; each route of the table then runs
 * through guarded, which finds the session and checks token and role before calling the handler.
 * Login and language have routes of their own, because they work without a session. Refusals
 * travel as exceptions to guarded, and the error handler fills error responses left empty. All
 * requests share one App with its pool and login throttle. bind must come before run.
 */
#include "server.h"
#include <httplib.h>
#include <cstdio>
#include "handlers.h"
#include "html.h"
#include "sim/devices/flash_image.h"
#include "words.h"

namespace rounds::web {

namespace {

constexpr const char* kSessionCookie = "rounds_session";
constexpr const char* kLoginCookie = "rounds_login";  // the login form's own secret, before a session
constexpr const char* kLanguageCookie = "rounds_lang";
// An upload is a flash image and its form's few fields; any other request is a small form.
constexpr size_t kUploadLimit = sim::FlashImage::kSize + 64 * 1024;
constexpr size_t kFormLimit = 64 * 1024;
constexpr size_t kThreads = 64;      // requests served at once (keep-alive connections each hold one)
constexpr size_t kConnections = 16;  // database connections at most

// needs is the least role: guarded tests it only when it is supervisor, so a clerk route admits
// both roles.
struct Route {
  const char* method;
  const char* path;
  Role needs;
  Handler handler;
};

const Route kRoutes[] = {
    {"GET", "/", Role::clerk, periods_page},
    {"GET", "/period", Role::clerk, overview_page},
    {"GET", "/district", Role::clerk, district_page},
    {"GET", "/meter", Role::clerk, meter_page},
    {"GET", "/conflicts", Role::clerk, conflicts_page},
    {"GET", "/collect", Role::clerk, collect_page},
    {"GET", "/unread", Role::clerk, unread_page},
    {"GET", "/billing.csv", Role::clerk, billing_csv},
    {"POST", "/collect", Role::clerk, collect_upload},
    {"POST", "/logout", Role::clerk, logout_action},
    {"POST", "/resolve", Role::supervisor, resolve_action},
    {"POST", "/plan", Role::supervisor, plan_action},
};

// Walks the header pair by pair: "a=1; rounds_lang=en" gives "en" for rounds_lang. The "=" in the
// match keeps a longer name with the same start from answering, and a missing cookie reads as
// empty.
std::string cookie(const httplib::Request& request, const std::string& name) {
  const std::string header = request.get_header_value("Cookie");
  for (size_t at = 0; at < header.size();) {
    size_t end = header.find(';', at);
    if (end == std::string::npos) end = header.size();
    std::string pair = header.substr(at, end - at);
    pair.erase(0, pair.find_first_not_of(' '));
    if (pair.starts_with(name + "=")) return pair.substr(name.size() + 1);
    at = end + 1;
  }
  return "";
}

// A cookie only this site's pages send back, never readable by a script.
void set_cookie(httplib::Response& response, const std::string& name, const std::string& value, int seconds) {
  response.set_header("Set-Cookie", name + "=" + value + "; Path=/; HttpOnly; SameSite=Strict; Max-Age=" +
                                        std::to_string(seconds));
}

bool english(const httplib::Request& request) { return cookie(request, kLanguageCookie) == "en"; }

void html(httplib::Response& response, int status, const std::string& body) {
  response.status = status;
  response.set_content(body, "text/html; charset=utf-8");
}

// The page of a refusal: its status and what it says.
void refuse(const Context& context, httplib::Response& response, const Refusal& r) {
  html(response, r.status, page(context, context.w("refused"), "<p class=\"message\">" + escape(r.message) + "</p>"));
}

// Runs a route's handler for a person with a session and the role it needs; a form must carry
// the session's token. Refusals and bad input become 4xx pages; nothing else is said of faults.
void guarded(App& app, const Route& route, const httplib::Request& request, httplib::Response& response) {
  // Made before the try, so that the catches below can build a page in the right language even
  // when no session was found.
  Context context{{}, english(request)};
  try {
    // The lease is a temporary and goes back at the end of this statement. Kept until the handler
    // borrows its own, it could leave 16 requests each holding one connection and waiting forever
    // for a second.
    std::optional<Session> session = find_session(*app.pool.borrow(), cookie(request, kSessionCookie));
    if (!session) return see_other(response, "/login");
    context.session = *session;
    if (request.method == "POST" && !csrf_matches(cookie(request, kSessionCookie), field(request, "csrf")))
      throw Refusal{403, context.w("the form is out of date or not from this site: nothing was changed")};
    if (route.needs == Role::supervisor && context.session.person.role != Role::supervisor)
      throw Refusal{403, context.w("only a supervisor may do this")};
    route.handler(app, context, request, response);
  } catch (const Refusal& r) {
    refuse(context, response, r);
  } catch (const BadInput& e) {
    refuse(context, response, {400, e.what()});
  } catch (const std::exception& e) {
    std::fprintf(stderr, "rounds serve: %s %s: %s\n", request.method.c_str(), request.path.c_str(), e.what());
    refuse(context, response, {500, context.w("the server failed; nothing was changed")});
  }
}

// Keeps a well-formed secret the browser already has, so a login form open in another tab stays
// valid; a new one is made only when the cookie is missing or malformed.
void login_form(const httplib::Request& request, httplib::Response& response, int status, const std::string& message) {
  std::string secret = cookie(request, kLoginCookie);
  if (!is_secret(secret)) {
    secret = new_secret();
    set_cookie(response, kLoginCookie, secret, kSessionSeconds);
  }
  html(response, status, login_page(english(request), csrf_token(secret), message));
}

// The cheap checks come first: an outdated form or a running wait is answered before a connection
// is borrowed or a password hashed.
void login(App& app, const httplib::Request& request, httplib::Response& response) {
  const bool en = english(request);
  if (!csrf_matches(cookie(request, kLoginCookie), field(request, "csrf")))
    return login_form(request, response, 403, word("the form is out of date or not from this site: nothing was changed", en));
  const std::string name = field(request, "name"), password = field(request, "password");
  // A try during the wait is not counted as a failure, so it does not lengthen the wait.
  if (const int64_t wait = app.throttle.wait(name, request.remote_addr); wait > 0)
    return login_form(request, response, 429,
                      word("too many failed logins: try again in", en) + (" " + std::to_string(wait) + " s"));
  auto db = app.pool.borrow();
  // Over 1024 bytes a password is not checked at all, and the try counts as a wrong one.
  const std::optional<Person> person = password.size() <= 1024 ? check_password(*db, name, password) : std::nullopt;
  if (!person) {
    app.throttle.failed(name, request.remote_addr);
    return login_form(request, response, 401, word("wrong name or password", en));
  }
  app.throttle.succeeded(name);
  set_cookie(response, kSessionCookie, open_session(*db, person->name), kSessionSeconds);
  see_other(response, "/");
}

void add_headers(httplib::Response& response) {
  // Pages load nothing from anywhere and run no script; no other site may frame them.
  response.set_header("Content-Security-Policy",
                      "default-src 'none'; style-src 'unsafe-inline'; img-src 'self' data:; form-action 'self'; "
                      "frame-ancestors 'none'");
  response.set_header("X-Content-Type-Options", "nosniff");
  response.set_header("Cache-Control", "no-store");
}

}  // namespace

// Query and plain form values come from the parameters, those of a multipart form from its parts.
// A part with a file name is an upload, not a field, and is passed over; a missing field reads the
// same as an empty one.
std::string field(const httplib::Request& request, const char* name) {
  if (request.has_param(name)) return request.get_param_value(name);
  if (request.has_file(name)) {
    const httplib::MultipartFormData part = request.get_file_value(name);
    if (part.filename.empty()) return part.content;
  }
  return "";
}

std::string period_of(const httplib::Request& request) {
  const std::string period = field(request, "p");
  check_period(period);
  return period;
}

// 303 makes the browser fetch the path with GET even after a POST, so reloading the new page does
// not send the form again.
void see_other(httplib::Response& response, const std::string& path) {
  response.status = 303;
  response.set_header("Location", path);
}

void logout_action(App& app, const Context&, const httplib::Request& request, httplib::Response& response) {
  close_session(*app.pool.borrow(), cookie(request, kSessionCookie));
  set_cookie(response, kSessionCookie, "", 0);
  see_other(response, "/login");
}

// http is declared after app and so destroyed before it: its handlers hold references to app.
struct Server::Impl {
  // Pool holds a mutex and cannot be moved, so it is built in place inside app.
  explicit Impl(const std::string& spec) : app{Pool(spec, kConnections), {}} {}
  App app;
  httplib::Server http;
};

Server::Server(const std::string& db_spec) : impl_(std::make_unique<Impl>(db_spec)) {
  httplib::Server& http = impl_->http;
  App& app = impl_->app;
  http.new_task_queue = [] { return new httplib::ThreadPool(kThreads); };
  http.set_payload_max_length(kUploadLimit);
  // The library's accept queue holds only 5 connections: clients that keep theirs need not queue
  // again every few requests (reconnecting 50 clients lost SYNs and waited a second).
  http.set_keep_alive_max_count(1000);
  http.set_read_timeout(30);
  // Runs before the body is read. A form of 65536 declared bytes passes and one of 65537 gets 413,
  // with the empty body left for the error handler to fill.
  http.set_pre_routing_handler([](const httplib::Request& request, httplib::Response& response) {
    add_headers(response);
    const size_t length = request.get_header_value<uint64_t>("Content-Length");
    const bool upload = request.method == "POST" && request.path == "/collect";
    if (length > (upload ? kUploadLimit : kFormLimit)) {
      response.status = 413;
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });
  for (const Route& route : kRoutes) {
    // The handler outlives the loop; it may hold route by reference because kRoutes lasts as long
    // as the program.
    auto handler = [&app, &route](const httplib::Request& request, httplib::Response& response) {
      guarded(app, route, request, response);
    };
    if (std::string(route.method) == "GET") http.Get(route.path, handler);
    else http.Post(route.path, handler);
  }
  http.Get("/login", [](const httplib::Request& request, httplib::Response& response) {
    login_form(request, response, 200, "");
  });
  http.Post("/login", [&app](const httplib::Request& request, httplib::Response& response) {
    // login does not pass through guarded, so its exceptions are caught here.
    try {
      login(app, request, response);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "rounds serve: POST /login: %s\n", e.what());
      html(response, 500, word("the server failed; nothing was changed", english(request)));
    }
  });
  http.Get("/lang", [](const httplib::Request& request, httplib::Response& response) {
    set_cookie(response, kLanguageCookie, field(request, "to") == "en" ? "en" : "zh", 365 * 24 * 3600);
    see_other(response, "/");
  });
  // Whatever no route answered: unknown paths and methods, bodies too large, requests that do
  // not parse.
  http.set_error_handler(httplib::Server::HandlerWithResponse(
      [](const httplib::Request& request, httplib::Response& response) {
        // Pages made by refuse also have an error status and come through here; their body is
        // kept.
        if (!response.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
        html(response, response.status,
             std::to_string(response.status) + " " +
                 word(response.status == 413 ? "too large" : "refused", english(request)));
        return httplib::Server::HandlerResponse::Handled;
      }));
}

// Defined here, where Impl is complete, as unique_ptr needs to delete it.
Server::~Server() = default;

int Server::bind(const std::string& host, int port) {
  // A database that cannot be opened is said now, not at the first request.
  impl_->app.pool.borrow();
  const int bound = port == 0 ? impl_->http.bind_to_any_port(host) : (impl_->http.bind_to_port(host, port) ? port : -1);
  if (bound < 0) throw BadInput("cannot listen on " + host + ":" + std::to_string(port));
  return bound;
}

// Needs a bind that succeeded, and blocks until stop is called from elsewhere.
void Server::run() { impl_->http.listen_after_bind(); }

void Server::stop() { impl_->http.stop(); }

bool is_loopback(const std::string& host) {
  return host == "localhost" || host == "::1" || host.starts_with("127.");
}

}  // namespace rounds::web
