/*
 * Builds the HTML that the page handlers put together, as strings. Both whole-page functions go
 * through one frame, which escapes the title but takes the menu and body as finished HTML. Plain
 * text therefore has to be escaped exactly once, by the function that puts it into markup. Labels
 * are looked up by key in the language the context or the caller gives.
 */
#include "html.h"
#include <cstdio>
#include "words.h"

namespace rounds::web {

namespace {

constexpr const char* kStyle =
    "body{font-family:'Noto Sans CJK SC','WenQuanYi Micro Hei',sans-serif;margin:0;color:#222}"
    "nav{background:#24476b;color:#fff;padding:.5em 1em;display:flex;gap:1.2em;align-items:center}"
    "nav a{color:#fff}nav form{margin:0 0 0 auto}main{padding:1em}"
    "table{border-collapse:collapse;margin:.5em 0}td,th{border:1px solid #bbb;padding:.2em .5em;text-align:left}"
    "th{background:#eef2f6}.flag{color:#a05a00}.conflict{color:#b00020;font-weight:bold}"
    ".message{background:#fff4d6;border:1px solid #e0b84a;padding:.5em}"
    "@media print{nav,.noprint{display:none}}";

std::string frame(bool english, const std::string& title, const std::string& nav, const std::string& body) {
  return std::string("<!DOCTYPE html><html lang=\"") + (english ? "en" : "zh-CN") +
         "\"><head><meta charset=\"utf-8\"><title>" + escape(title) + "</title><style>" + kStyle +
         "</style></head><body><nav>" + nav + "</nav><main><h1>" + escape(title) + "</h1>" + body +
         "</main></body></html>";
}

std::string language_link(bool english) {
  return english ? "<a href=\"/lang?to=zh\">中文</a>" : "<a href=\"/lang?to=en\">English</a>";
}

}  // namespace

const char* Context::w(const char* key) const { return word(key, english); }

// Works on single characters, so the ampersand of an entity it has just written is not escaped
// again. Calling it twice on the same text would show the entities to the reader.
std::string escape(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  return out;
}

// Percent-encodes byte by byte, so a UTF-8 character becomes several groups: 中 gives %E4%B8%AD.
// The unsigned type keeps bytes above 127 valid for isalnum and two digits long in hex.
std::string url_value(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += char(c);
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    }
  }
  return out;
}

// Logging out is a POST form with the form token, not a link like the others in the menu.
std::string page(const Context& context, const std::string& title, const std::string& body) {
  const std::string nav = std::string("<a href=\"/\">") + context.w("periods") + "</a>" +
                          language_link(context.english) + "<form method=\"post\" action=\"/logout\">" +
                          escape(context.session.person.name) + " (" +
                          context.w(role_name(context.session.person.role)) + ") " + csrf_field(context) +
                          "<button>" + context.w("log out") + "</button></form>";
  return frame(context.english, title, nav, body);
}

// There is no Context before login, so the language and the form token come in as arguments.
std::string login_page(bool english, const std::string& csrf, const std::string& message) {
  const std::string body =
      (message.empty() ? "" : "<p class=\"message\">" + escape(message) + "</p>") +
      "<form method=\"post\" action=\"/login\"><input type=\"hidden\" name=\"csrf\" value=\"" + escape(csrf) +
      "\"><p><label>" + word("name", english) + " <input name=\"name\" autocomplete=\"username\"></label></p><p><label>" +
      word("password", english) +
      " <input type=\"password\" name=\"password\" autocomplete=\"current-password\"></label></p><button>" +
      word("log in", english) + "</button></form>";
  return frame(english, word("rounds", english), language_link(english), body);
}

// Header keys decide how many columns show. A row may carry further cells, which are not printed
// but which the callback can still read, as the district page does for its conflict mark.
std::string table(const Context& context, const Rows& rows, const std::vector<const char*>& header,
                  const CellHtml& cell) {
  std::string out = "<table><tr>";
  for (const char* h : header) out += std::string("<th>") + context.w(h) + "</th>";
  out += "</tr>";
  for (const auto& row : rows.cells) {
    out += "<tr>";
    for (size_t c = 0; c < header.size() && c < row.size(); ++c) {
      // What the callback returns goes out unescaped, so it must escape its own text. An empty
      // result means the plain cell, escaped here.
      const std::string html = cell ? cell(row, c) : "";
      out += "<td>" + (html.empty() ? escape(row[c]) : html) + "</td>";
    }
    out += "</tr>";
  }
  return out + "</table>";
}

// Lays the parts side by side from the left, each starting where the last ended. With a whole of
// 200, a part of 50 is 60 wide out of 240. A whole of zero gives parts of no width instead of a
// division by zero.
std::string bar(double whole, const std::vector<BarPart>& parts) {
  constexpr double kWidth = 240;
  std::string out = "<svg width=\"240\" height=\"14\" role=\"img\"><rect width=\"240\" height=\"14\" fill=\"#e6e6e6\"/>";
  double x = 0;
  for (const BarPart& p : parts) {
    const double w = whole > 0 ? kWidth * p.value / whole : 0;
    char rect[160];
    std::snprintf(rect, sizeof rect, "<rect x=\"%.1f\" width=\"%.1f\" height=\"14\" fill=\"%s\">", x, w, p.colour);
    // The title is added outside the fixed buffer because its length is not bounded.
    out += std::string(rect) + "<title>" + escape(p.title) + "</title></rect>";
    x += w;
  }
  return out + "</svg>";
}

// The url must already contain a query and be encoded for an attribute, since it is written as it
// stands with the page number joined by an ampersand.
std::string pager(const Context& context, const std::string& url, int64_t page, bool more) {
  std::string out = "<p class=\"noprint\">";
  if (page > 1) out += "<a href=\"" + url + "&amp;page=" + std::to_string(page - 1) + "\">" + context.w("previous") + "</a> ";
  out += context.w("page") + std::string(" ") + std::to_string(page);
  if (more) out += " <a href=\"" + url + "&amp;page=" + std::to_string(page + 1) + "\">" + context.w("next") + "</a>";
  return out + "</p>";
}

std::string csrf_field(const Context& context) {
  return "<input type=\"hidden\" name=\"csrf\" value=\"" + escape(context.session.csrf) + "\">";
}

}  // namespace rounds::web
