// The pieces pages are made of: text made safe for HTML, a page's frame, tables, bars, page
// links, forms' hidden fields.
#pragma once
#include <functional>
#include <string>
#include <vector>
#include "context.h"
#include "rounds.h"

namespace rounds::web {

// Text for HTML, also inside a quoted attribute.
std::string escape(const std::string& text);
// Text for a URL's query value.
std::string url_value(const std::string& text);

// A whole page: the title, the menu (with the person and the log-out form), the body.
std::string page(const Context& context, const std::string& title, const std::string& body);
// The login page (no person yet).
std::string login_page(bool english, const std::string& csrf, const std::string& message);

// A cell as HTML: given the row and column, or empty to show the cell's text as it is.
using CellHtml = std::function<std::string(const std::vector<std::string>& row, size_t column)>;
// The rows as a table; header keys are words.cpp keys.
std::string table(const Context& context, const Rows& rows, const std::vector<const char*>& header,
                  const CellHtml& cell = {});

// A horizontal bar of parts (value, colour) of a whole, as inline SVG, with a title per part.
struct BarPart {
  double value;
  const char* colour;
  std::string title;
};
std::string bar(double whole, const std::vector<BarPart>& parts);

// Links to the page before and after; `url` ends where "&page=N" is added.
std::string pager(const Context& context, const std::string& url, int64_t page, bool more);

// The hidden field with the session's form token.
std::string csrf_field(const Context& context);

}  // namespace rounds::web
