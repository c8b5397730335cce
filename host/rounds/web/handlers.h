// The server's routes: pages (GET) and the forms' actions (POST).
#pragma once
#include "context.h"

namespace rounds::web {

// Pages.
void periods_page(App&, const Context&, const httplib::Request&, httplib::Response&);
void overview_page(App&, const Context&, const httplib::Request&, httplib::Response&);
void district_page(App&, const Context&, const httplib::Request&, httplib::Response&);
void meter_page(App&, const Context&, const httplib::Request&, httplib::Response&);
void conflicts_page(App&, const Context&, const httplib::Request&, httplib::Response&);
void collect_page(App&, const Context&, const httplib::Request&, httplib::Response&);
void unread_page(App&, const Context&, const httplib::Request&, httplib::Response&);
void billing_csv(App&, const Context&, const httplib::Request&, httplib::Response&);

// Actions.
void collect_upload(App&, const Context&, const httplib::Request&, httplib::Response&);
void resolve_action(App&, const Context&, const httplib::Request&, httplib::Response&);
void plan_action(App&, const Context&, const httplib::Request&, httplib::Response&);
void logout_action(App&, const Context&, const httplib::Request&, httplib::Response&);

// A request's field (a query or form value, or a multipart part that is no file), or "".
std::string field(const httplib::Request& request, const char* name);
// The period a request names, or a Refusal.
std::string period_of(const httplib::Request& request);
// Sends a 303 to a page of this server.
void see_other(httplib::Response& response, const std::string& path);

}  // namespace rounds::web
