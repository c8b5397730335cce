// The pages: what the commands print, for a person at a desk.
#include <httplib.h>
#include <algorithm>
#include <map>
#include "audit.h"
#include "chart.h"
#include "decimal.h"
#include "handlers.h"
#include "html.h"
#include "past.h"

namespace rounds::web {

namespace {

// Meters are counted for the first and rows for the second; see trim_meters and trim.
constexpr int64_t kMetersPerPage = 100, kUnreadPerPage = 500;
constexpr int64_t kChanges = 20;
constexpr const char* kRead = "#4caf50", *kFlagged = "#f0a030", *kConflict = "#c62828";

// Empty text counts as 0, but text that does not start with a number makes stod throw, so cells
// that may hold something else need a check first.
double number(const std::string& text) { return text.empty() ? 0 : std::stod(text); }

// The page a request asks for, from 1.
int64_t page_of(const httplib::Request& request) {
  const std::string page = field(request, "page");
  if (page.empty()) return 1;
  // The order matters: the length and digit checks come before stoll, which then can neither
  // overflow nor meet a non-digit. The range left is 1 to 999999.
  if (page.size() > 6 || page.find_first_not_of("0123456789") != std::string::npos || std::stoll(page) < 1)
    throw Refusal{400, "page: " + page.substr(0, 20) + "?"};
  return std::stoll(page);
}

// Asks for one more than is shown, so that the trim functions can tell whether a next page exists.
// Page 3 at 100 per page gives 200 and 101.
Page slice(int64_t page, int64_t per_page) { return {(page - 1) * per_page, per_page + 1}; }

// A page's rows beyond the one asked for only say that there are more.
bool trim(Rows& rows, int64_t per_page) {
  // Exactly per_page rows means this is the last page; the extra row is dropped only after it has
  // served as the sign for more.
  if (int64_t(rows.cells.size()) <= per_page) return false;
  rows.cells.resize(size_t(per_page));
  return true;
}

// The same for a page of meters, a meter on as many rows as it has readings.
bool trim_meters(Rows& rows, int64_t per_page) {
  // Counts meters rather than rows, so a meter with readings from two terminals is not split
  // between pages. It relies on the rows of one meter standing next to each other.
  int64_t meters = 0;
  for (size_t i = 0; i < rows.cells.size(); ++i) {
    // Columns 2 and 3 are the account and the meter; a change in either starts a new meter.
    const bool next = i == 0 || rows.cells[i][2] != rows.cells[i - 1][2] || rows.cells[i][3] != rows.cells[i - 1][3];
    if (next && ++meters > per_page) {
      // Row i is the first of the meter too many, so cutting here keeps all rows of the one before
      // it.
      rows.cells.resize(i);
      return true;
    }
  }
  return false;
}

// The result already holds a query, so callers add further fields with an escaped ampersand.
std::string period_url(const char* path, const std::string& period) {
  return std::string(path) + "?p=" + url_value(period);
}

// Only the text is escaped; the url must come ready for an attribute, with its values passed
// through url_value.
std::string link(const std::string& url, const std::string& text) {
  return "<a href=\"" + url + "\">" + escape(text) + "</a>";
}

void send(httplib::Response& response, const std::string& body) {
  response.set_content(body, "text/html; charset=utf-8");
}

// Returns nothing at all for no rows, so the page has no heading over an empty table.
std::string changes(const Context& c, const Rows& rows) {
  if (rows.cells.empty()) return "";
  return std::string("<h2>") + c.w("changes") + "</h2>" +
         table(c, rows, {"at", "who", "kind", "period", "subject", "what"});
}

// The plan form: a period (given, or typed for a new one), a terminal and its districts.
std::string plan_form(const Context& c, const std::string& period) {
  // Other roles get an empty string, which lets the pages append the result without asking for the
  // role themselves.
  if (c.session.person.role != Role::supervisor) return "";
  return std::string("<h2>") + c.w("plan") + "</h2><form method=\"post\" action=\"/plan\">" + csrf_field(c) +
         (period.empty() ? std::string("<label>") + c.w("period") + " <input name=\"p\" placeholder=\"2026-12\"></label> "
                         : "<input type=\"hidden\" name=\"p\" value=\"" + escape(period) + "\">") +
         "<label>" + c.w("terminal") + " <input name=\"terminal\"></label> <label>" + c.w("districts") +
         " <input name=\"districts\" size=\"40\"></label> <button>" + c.w("plan") + "</button></form>";
}

// The status rows with their bars: the share read of what was planned, and of what was read,
// the shares flagged and in conflict.
std::string status_table(const Context& c, const std::string& period, const Rows& rows) {
  // Works on a copy because each row needs an eighth, empty cell: table() stops at the end of a
  // row, and without that cell the bars column would never reach the callback.
  Rows shown = rows;
  for (auto& row : shown.cells) row.push_back("");
  return table(c, shown, {"district", "terminal", "planned", "read", "unread", "flagged", "conflicts", "bars"},
               [&](const std::vector<std::string>& row, size_t column) -> std::string {
                 // The callback returns HTML for the district link, a conflict count other than 0
                 // and the bars; an empty string leaves the other cells to table().
                 if (column == 0)
                   return link(period_url("/district", period) + "&amp;d=" + url_value(row[0]), row[0]);
                 if (column == 6 && row[6] != "0") return "<span class=\"conflict\">" + escape(row[6]) + "</span>";
                 if (column != 7) return "";
                 // The two bars have different wholes. With 200 planned, 150 read and 15 flagged,
                 // the upper bar is filled to 180 of 240, and the flagged part of the lower one is
                 // 24 wide, a tenth of what was read.
                 const double planned = number(row[2]), read = number(row[3]);
                 return bar(planned, {{read, kRead, c.w("read") + (" " + row[3])}}) + "<br>" +
                        bar(read, {{number(row[5]), kFlagged, c.w("flagged") + (" " + row[5])},
                                   {number(row[6]), kConflict, c.w("conflicts") + (" " + row[6])}});
               });
}

// The status summed per terminal over its districts.
std::string terminal_table(const Context& c, const Rows& rows) {
  // The map puts the terminals in order of their names, whatever order the status rows come in.
  std::map<std::string, std::vector<double>> sums;  // planned, read, flagged, conflicts, districts
  for (const auto& row : rows.cells) {
    auto& s = sums[row[1]];
    // Fills in five zeros when the terminal is first met and changes nothing afterwards.
    s.resize(5);
    s[0] += number(row[2]);
    s[1] += number(row[3]);
    s[2] += number(row[5]);
    s[3] += number(row[6]);
    // Each status row counts as one district, so this needs a single row per district and
    // terminal.
    s[4] += 1;
  }
  Rows t{{}, {}};
  // The sums are cast to whole numbers so that to_string prints no decimals. The empty last cell
  // is the place for the bar.
  for (const auto& [terminal, s] : sums)
    t.cells.push_back({terminal, std::to_string(int64_t(s[4])), std::to_string(int64_t(s[0])),
                       std::to_string(int64_t(s[1])), std::to_string(int64_t(s[2])), std::to_string(int64_t(s[3])), ""});
  return table(c, t, {"terminal", "districts", "planned", "read", "flagged", "conflicts", "bars"},
               [&](const std::vector<std::string>& row, size_t column) -> std::string {
                 if (column != 6) return "";
                 return bar(number(row[2]), {{number(row[3]), kRead, c.w("read") + (" " + row[3])}});
               });
}

}  // namespace

void periods_page(App& app, const Context& c, const httplib::Request&, httplib::Response& response) {
  // The borrowed connection is a temporary that lives only for this statement, so none is held
  // while the page is built.
  const Rows periods = rounds::periods(*app.pool.borrow());
  std::string body = "<ul>";
  for (const auto& row : periods.cells) body += "<li>" + link(period_url("/period", row[0]), row[0]) + "</li>";
  body += "</ul>";
  // Replaces the empty list; the plan form still follows, so a supervisor can start the first
  // period here.
  if (periods.cells.empty()) body = std::string("<p>") + c.w("no period is planned yet") + "</p>";
  send(response, page(c, c.w("periods"), body + plan_form(c, "")));
}

void overview_page(App& app, const Context& c, const httplib::Request& request, httplib::Response& response) {
  const std::string period = period_of(request);
  auto db = app.pool.borrow();
  // Read once and used for both tables, so the totals by terminal always agree with the rows by
  // district above them.
  const Rows status = rounds::status(*db, period);
  const std::string links = "<p class=\"noprint\">" + link(period_url("/conflicts", period), c.w("conflicts")) + " · " +
                            link(period_url("/unread", period), c.w("unread list")) + " · " +
                            link(period_url("/collect", period), c.w("collect an image")) + " · " +
                            link(period_url("/billing.csv", period), c.w("billing CSV")) + "</p>";
  send(response, page(c, c.w("round") + (" " + period),
                      links + "<h2>" + c.w("by district") + "</h2>" + status_table(c, period, status) + "<h2>" +
                          c.w("by terminal") + "</h2>" + terminal_table(c, status) + plan_form(c, period) +
                          changes(c, changes_of_period(*db, period, kChanges))));
}

void district_page(App& app, const Context& c, const httplib::Request& request, httplib::Response& response) {
  const std::string period = period_of(request), district = field(request, "d");
  const int64_t at = page_of(request);
  auto db = app.pool.borrow();
  Rows status = rounds::status(*db, period);
  // Keeps the district's row for every terminal planned there. Nothing left means the district is
  // not in the period's plan, which is answered with a 404 before any meters are fetched.
  std::erase_if(status.cells, [&](const auto& row) { return row[0] != district; });
  if (status.cells.empty())
    throw Refusal{404, c.w("the district is not planned in this period") + (": " + district.substr(0, 40))};
  Rows meters = district_meters(*db, period, district, slice(at, kMetersPerPage));
  // Must be trim_meters, as a meter read by two terminals takes two rows here.
  const bool more = trim_meters(meters, kMetersPerPage);
  const std::string meter_table =
      table(c, meters, {"box", "location", "account", "meter", "terminal", "end", "consumption", "flags"},
            [&](const std::vector<std::string>& row, size_t column) -> std::string {
              // Column numbers follow the row, not just the header: row[8] lies beyond the eight
              // headers, so it is never printed and only decides whether the conflict mark is put
              // before the flags.
              if (column == 2) return link("/meter?a=" + url_value(row[2]), row[2]);
              // A row without a terminal is a meter nobody has read in this period.
              if (column == 4 && row[4].empty()) return std::string("<i>") + c.w("unread") + "</i>";
              if (column == 7) {
                const std::string conflict =
                    row[8].empty() ? "" : std::string("<span class=\"conflict\">") + c.w("conflict") + "</span> ";
                return conflict + "<span class=\"flag\">" + escape(row[7]) + "</span>";
              }
              return "";
            });
  send(response, page(c, c.w("district") + (" " + district + " · " + period),
                      status_table(c, period, status) + "<h2>" + c.w("meters in walk order") + "</h2>" + meter_table +
                          pager(c, period_url("/district", period) + "&amp;d=" + url_value(district), at, more)));
}

void meter_page(App& app, const Context& c, const httplib::Request& request, httplib::Response& response) {
  const std::string account = field(request, "a");
  auto db = app.pool.borrow();
  // Covers all periods and meters of the account; the table, the charts and the band lookups below
  // all start from these rows.
  const Rows readings = history(*db, account);
  // One chart per meter of the account; each period's band is the one collect held its reading to.
  std::vector<MeterKey> meters;
  // Meters and periods are collected without repeats, in the order in which they first appear.
  std::vector<std::string> periods;
  for (const auto& row : readings.cells) {
    if (std::find(meters.begin(), meters.end(), MeterKey{account, row[1]}) == meters.end())
      meters.emplace_back(account, row[1]);
    if (std::find(periods.begin(), periods.end(), row[0]) == periods.end()) periods.push_back(row[0]);
  }
  std::map<std::string, std::map<MeterKey, Past>> past;  // by period
  if (!meters.empty()) {
    // The account's meters are staged once and serve the lookups of every period, so this object
    // has to live through the loop. With no readings there is nothing to stage and the step is
    // skipped.
    const Staged staged(*db, "charted_meter", kMeterColumns, meter_rows(meters));
    for (const std::string& period : periods) past[period] = past_of(*db, staged, period);
  }
  std::map<std::string, std::vector<ChartPoint>> charts;
  for (const auto& row : readings.cells) {
    // Points keep the order of the history rows, and that order becomes the chart's left to right.
    std::vector<ChartPoint>& points = charts[row[1]];
    // Only the last point is compared, so a meter's rows for one period must follow one another.
    // The first terminal's reading is the one drawn.
    if (!points.empty() && points.back().period == row[0]) continue;  // a second terminal's reading
    ChartPoint point{row[0], {}, {}, {}};
    // Text that is no number leaves the point without a consumption: the period keeps its slot but
    // gets no dot, and number() is not given text it would throw on.
    if (decimal::is_number(row[5])) point.consumption = number(row[5]);
    const auto& before = past[row[0]];
    // Without earlier consumptions both limits stay unset, and chart() draws no band for the
    // period. They are set together, as chart() requires.
    if (const auto p = before.find({account, row[1]}); p != before.end() && !p->second.consumptions.empty()) {
      // The mean is taken in decimal text to two places and turned into doubles only for drawing.
      // Consumptions of 10, 12 and 14 give a mean of 12 and a band from 6 to 24.
      const std::string mean = decimal::mean(p->second.consumptions, 2);
      point.low = number(decimal::half(mean));
      point.high = number(decimal::twice(mean));
    }
    points.push_back(point);
  }
  std::string body = table(c, readings, {"period", "meter", "terminal", "start", "end", "consumption", "read at", "flags"});
  for (const auto& [meter, points] : charts)
    body += "<h2>" + escape(c.w("meter") + (" " + meter)) + "</h2><figure>" +
            chart(points, c.w("consumption and the plausible band") + (" · " + meter)) + "</figure>";
  send(response, page(c, c.w("account") + (" " + account),
                      body + changes(c, changes_of_subject(*db, account, kChanges))));
}

void conflicts_page(App& app, const Context& c, const httplib::Request& request, httplib::Response& response) {
  const std::string period = period_of(request);
  auto db = app.pool.borrow();
  const Rows open = conflicts(*db, period);
  // Gathers the competing readings under account and meter, so each meter gets one table and one
  // form.
  std::map<MeterKey, Rows> by_meter;
  for (const auto& row : open.cells) {
    Rows& rows = by_meter[{row[0], row[1]}];
    rows.cells.push_back(row);
  }
  std::string body;
  if (by_meter.empty()) body = std::string("<p>") + c.w("no conflicts are open") + "</p>";
  // Changes only the note after the button; the form itself is shown to both roles.
  const bool supervisor = c.session.person.role == Role::supervisor;
  for (const auto& [key, rows] : by_meter) {
    body += "<h2>" + escape(c.w("account") + (" " + key.first + " · " + c.w("meter") + " " + key.second)) + "</h2>" +
            table(c, rows, {"account", "meter", "terminal", "end", "consumption", "image"});
    // The hidden fields name the period, account and meter, and the radio button adds the
    // terminal; together they say which reading was chosen.
    body += "<form method=\"post\" action=\"/resolve\" class=\"resolve\">" + csrf_field(c) +
            "<input type=\"hidden\" name=\"p\" value=\"" + escape(period) +
            "\"><input type=\"hidden\" name=\"account\" value=\"" + escape(key.first) +
            "\"><input type=\"hidden\" name=\"meter\" value=\"" + escape(key.second) + "\">";
    // No button is preselected, so the person has to pick a reading.
    for (const auto& row : rows.cells)
      body += "<label><input type=\"radio\" name=\"terminal\" value=\"" + escape(row[2]) + "\"> " + escape(row[2]) +
              ": " + escape(row[3]) + "</label> ";
    body += std::string("<label>") + c.w("reason") + " <input name=\"reason\" size=\"40\"></label> <button>" +
            c.w("bill this reading") + "</button>" +
            (supervisor ? "" : std::string(" <i>") + c.w("only a supervisor may do this") + "</i>") + "</form>";
  }
  // Decided conflicts are listed apart and have no form.
  const Rows decided = resolutions(*db, period);
  if (!decided.cells.empty())
    body += std::string("<h2>") + c.w("decided") + "</h2>" +
            table(c, decided, {"account", "meter", "terminal", "end", "consumption", "reason", "who", "at"});
  send(response, page(c, c.w("conflicts") + (" · " + period), body));
}

void collect_page(App& app, const Context& c, const httplib::Request& request, httplib::Response& response) {
  const std::string period = period_of(request);
  // Comes before the form is sent, so if this throws, no form goes out.
  require_planned(*app.pool.borrow(), period);
  // The multipart encoding is what makes a browser send the file's contents and not just its name.
  send(response, page(c, c.w("collect an image") + (" · " + period),
                      "<form method=\"post\" action=\"/collect\" enctype=\"multipart/form-data\">" + csrf_field(c) +
                          "<input type=\"hidden\" name=\"p\" value=\"" + escape(period) +
                          "\"><p><input type=\"file\" name=\"image\"></p><button>" + c.w("collect") +
                          "</button></form>"));
}

void unread_page(App& app, const Context& c, const httplib::Request& request, httplib::Response& response) {
  const std::string period = period_of(request);
  const int64_t at = page_of(request);
  Rows rows = unread(*app.pool.borrow(), period, slice(at, kUnreadPerPage));
  // Counts rows, unlike the district page: row 501, if there is one, is cut off and turns on the
  // link to the next page.
  const bool more = trim(rows, kUnreadPerPage);
  send(response, page(c, c.w("unread list") + (" · " + period),
                      table(c, rows, {"district", "box", "account", "meter", "location"}) +
                          pager(c, period_url("/unread", period), at, more)));
}

void billing_csv(App& app, const Context&, const httplib::Request& request, httplib::Response& response) {
  const std::string period = period_of(request);
  size_t rows = 0;
  response.set_content(billing_text(*app.pool.borrow(), period, rows), "text/csv; charset=utf-8");
  // Makes the browser save the text as a file named after the period instead of showing it.
  response.set_header("Content-Disposition", "attachment; filename=\"billing-" + period + ".csv\"");
}

}  // namespace rounds::web
