// What every page is made with: the server's shared parts, and who is asking in which language.
#pragma once
#include <string>
#include "people.h"
#include "pool.h"
#include "throttle.h"

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace rounds::web {

struct App {
  Pool pool;
  LoginThrottle throttle;
};

struct Context {
  Session session;
  bool english;
  // The page's word for a key of words.cpp, in the person's language.
  const char* w(const char* key) const;
};

// A request's refusal that the page says as such: its status (4xx) and message.
struct Refusal {
  int status;
  std::string message;
};

using Handler = void (*)(App& app, const Context& context, const httplib::Request& request,
                         httplib::Response& response);

}  // namespace rounds::web
