// Pages that open in any browser without a network: the pictures are inline SVG drawn from
// rectangles on whole pixels, and there are no scripts. The overview holds the pictures and the
// districts' counts, each district's lists are on a page of its own, so that no page grows with
// the number of districts beyond a line per district.
#include <algorithm>
#include <array>
#include <cstdint>
#include "report_output.h"
#include "term/termsvc.h"

namespace report {

namespace {

// The colours of the pictures, each used for nothing else on the page.
constexpr const char* kRead = "#2e7d32";
constexpr const char* kUnread = "#c62828";
constexpr const char* kPlausible = "#1565c0";
constexpr const char* kQuestioned = "#ef6c00";

constexpr int kLabelWidth = 220, kBarLength = 480, kBarHeight = 18, kRowHeight = 30;

std::string escaped(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string n(uint64_t v) { return std::to_string(v); }

std::string rect(int x, int y, int w, int h, const char* colour) {
  return "<rect x=\"" + n(uint64_t(x)) + "\" y=\"" + n(uint64_t(y)) + "\" width=\"" + n(uint64_t(w)) +
         "\" height=\"" + n(uint64_t(h)) + "\" fill=\"" + colour + "\"/>";
}

std::string label(int x, int y, const std::string& text, const char* anchor = "start") {
  return "<text x=\"" + n(uint64_t(x)) + "\" y=\"" + n(uint64_t(y)) + "\" text-anchor=\"" + anchor + "\">" +
         escaped(text) + "</text>";
}

std::string svg(int width, int height, const std::string& title, const std::string& body) {
  return "<svg width=\"" + n(uint64_t(width)) + "\" height=\"" +
         n(uint64_t(height)) + "\" shape-rendering=\"crispEdges\" font-size=\"13\" role=\"img\"><title>" +
         escaped(title) + "</title>" + body + "</svg>\n";
}

// A bar per district: its meters read and unread, on one scale for all districts.
std::string district_bars(const Report& r, const Words& w) {
  uint32_t largest = 1;
  for (const District& d : r.districts) largest = std::max(largest, counts(d).meters);
  std::string body;
  int y = 0;
  for (const District& d : r.districts) {
    const Counts c = counts(d);
    const int total = int(uint64_t(c.meters) * kBarLength / largest);
    const int read = c.meters ? int(uint64_t(c.read) * uint64_t(total) / c.meters) : 0;
    body += label(0, y + 14, d.name);
    body += rect(kLabelWidth, y, read, kBarHeight, kRead);
    body += rect(kLabelWidth + read, y, total - read, kBarHeight, kUnread);
    body += label(kLabelWidth + total + 8, y + 14,
                  std::string(w.read) + " " + n(c.read) + ", " + w.unread + " " + n(c.unread()));
    y += kRowHeight;
  }
  const int legend = y + 4;
  body += rect(kLabelWidth, legend, 10, 10, kRead) + label(kLabelWidth + 14, legend + 10, w.read);
  body += rect(kLabelWidth + 70, legend, 10, 10, kUnread) + label(kLabelWidth + 84, legend + 10, w.unread);
  return svg(kLabelWidth + kBarLength + 160, legend + 16, w.per_district, body);
}

// Consumption against reference, in bins of a quarter of the reference up to twice it and of a
// half beyond; the bins outside a half to twice the reference are those the terminal asks about.
constexpr int kBins = 11;
constexpr std::array<const char*, kBins> kBinLabels = {"<0.25", "0.25", "0.5", "0.75", "1",   "1.25",
                                                       "1.5",   "1.75", ">2",  ">2.5", ">3"};

int bin_of(int64_t q, int64_t f) {
  if (2 * q < f) return 4 * q < f ? 0 : 1;
  if (q <= 2 * f) return int(std::min<int64_t>(7, 4 * q / f));
  if (2 * q <= 5 * f) return 8;
  return q <= 3 * f ? 9 : 10;
}

std::string histogram(const Report& r, const Words& w) {
  std::array<uint32_t, kBins> bins{};
  uint32_t without_reference = 0;
  for (const District& d : r.districts)
    for (const Box& b : d.boxes)
      for (const Meter& m : b.meters) {
        if (!m.read) continue;
        const int32_t f = m.compared_reference;
        if (f <= 0) {
          ++without_reference;
          continue;
        }
        ++bins[size_t(bin_of(stoi(8, m.computed.c_str()), f))];
      }
  const uint32_t highest = std::max<uint32_t>(1, *std::max_element(bins.begin(), bins.end()));
  constexpr int kWidth = 44, kGap = 6, kHeight = 160, kTop = 20, kLeft = 10;
  std::string body;
  for (int i = 0; i < kBins; ++i) {
    const int x = kLeft + i * (kWidth + kGap), h = int(uint64_t(bins[size_t(i)]) * kHeight / highest);
    const bool questioned = i < 2 || i > 7;
    body += rect(x, kTop + kHeight - h, kWidth, h, questioned ? kQuestioned : kPlausible);
    body += label(x + kWidth / 2, kTop + kHeight - h - 4, n(bins[size_t(i)]), "middle");
    body += label(x + kWidth / 2, kTop + kHeight + 16, kBinLabels[size_t(i)], "middle");
  }
  body += rect(kLeft, kTop + kHeight, kBins * (kWidth + kGap) - kGap, 1, "#888");
  const int legend = kTop + kHeight + 28;
  body += rect(kLeft, legend, 10, 10, kPlausible) + label(kLeft + 14, legend + 10, w.accepted);
  body += rect(kLeft + 140, legend, 10, 10, kQuestioned) + label(kLeft + 154, legend + 10, w.asked);
  body += label(kLeft, legend + 30, std::string(w.histogram_note) + " " + n(without_reference));
  return svg(kLeft + kBins * (kWidth + kGap) + 160, legend + 40, w.against_reference, body);
}

// An HTML table; cells of numbers right-aligned; the first cell of row i links to links[i]
// where there is one.
std::string table(const Rows& rows, const std::vector<std::string>& links = {}) {
  std::string out = "<table>";
  if (!rows.heading.empty()) {
    out += "<tr>";
    for (const std::string& h : rows.heading) out += "<th>" + escaped(h) + "</th>";
    out += "</tr>\n";
  }
  for (size_t r = 0; r < rows.cells.size(); ++r) {
    out += "<tr>";
    for (size_t c = 0; c < rows.cells[r].size(); ++c) {
      const std::string& cell = rows.cells[r][c];
      std::string shown = escaped(cell);
      if (c == 0 && r < links.size()) shown = "<a href=\"" + escaped(links[r]) + "\">" + shown + "</a>";
      out += (is_number(cell) ? "<td class=\"n\">" : "<td>") + shown + "</td>";
    }
    out += "</tr>\n";
  }
  return out + "</table>\n";
}

std::string page(const Words& w, const std::string& title, const std::string& body) {
  return std::string("<!DOCTYPE html>\n<html lang=\"") + w.lang + "\">\n<head>\n<meta charset=\"utf-8\">\n<title>" +
         escaped(title) +
         "</title>\n<style>\n"
         "body { font-family: sans-serif; margin: 16px; color: #222; background: #fff; }\n"
         "h1 { font-size: 20px; margin: 0 0 6px; } h2 { font-size: 16px; margin: 18px 0 6px; }\n"
         "table { border-collapse: collapse; font-size: 13px; }\n"
         "th, td { border: 1px solid #bbb; padding: 2px 6px; } th { background: #eee; } td.n { text-align: right; }\n"
         "</style>\n</head>\n<body>\n<h1>" +
         escaped(title) + "</h1>\n" + body + "</body>\n</html>\n";
}

std::string header_table(const Report& r, const Words& w) {
  Rows rows{{}, {}};
  for (const auto& [label, value] : header(r, w)) rows.cells.push_back({label, value});
  return table(rows);
}

// The folder of the district pages: the overview's path without ".html".
std::string folder_of(const std::string& path) {
  return path.ends_with(".html") ? path.substr(0, path.size() - 5) : path + "_districts";
}

std::string base_name(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

// Named by the record, not by the district's number: a page's name never comes from the tables.
std::string page_name(const District& d) { return "district-" + n(d.record + 1) + ".html"; }

// Rows a page shows of one list: a page of a few lists of this length renders in well under two
// seconds, whatever the district's size.
constexpr size_t kRowsPerPage = 500;

// A list with its count in the title. Past kRowsPerPage rows, the page shows the first of them
// and the rest go on pages of their own, `name`-2.html and on, beside it and linked from it.
std::string paged_list(const Words& w, const std::string& title, const Rows& rows, const std::string& name,
                       const std::string& back, const std::string& folder, Files& files) {
  auto slice = [&](size_t from) {
    Rows part{rows.heading, {}};
    part.cells.assign(rows.cells.begin() + long(from),
                      rows.cells.begin() + long(std::min(rows.cells.size(), from + kRowsPerPage)));
    return part;
  };
  std::string links;
  for (size_t from = kRowsPerPage, p = 2; from < rows.cells.size(); from += kRowsPerPage, ++p) {
    const std::string file = name + "-" + n(p) + ".html";
    links += " <a href=\"" + file + "\">" + n(p) + "</a>";
    const std::string heading = title + " (" + n(from + 1) + "-" + n(from + slice(from).cells.size()) + ")";
    files.emplace_back(folder + "/" + file,
                       page(w, heading, "<p><a href=\"" + escaped(back) + "\">" + escaped(back) + "</a></p>\n" +
                                            table(slice(from))));
  }
  std::string out = "<h2>" + escaped(title) + ": " + n(rows.cells.size()) + "</h2>\n";
  if (!links.empty()) out += "<p>" + escaped(w.pages) + ": 1" + links + "</p>\n";
  return out + table(slice(0));
}

void district_pages(const Report& r, const District& d, const Words& w, const std::string& overview,
                    const std::string& folder, Files& files) {
  const Districts one(&d, 1);
  const std::string self = page_name(d), stem = self.substr(0, self.size() - 5);
  files.emplace_back(folder + "/" + self, "");
  const size_t at = files.size() - 1;
  std::string body = "<p><a href=\"../" + escaped(overview) + "\">" + escaped(w.index) + "</a></p>\n" +
                     header_table(r, w) + paged_list(w, w.boxes, box_rows(d, w), stem + "-boxes", self, folder, files) +
                     "<p>" + escaped(w.forced_note) + "</p>\n";
  body += paged_list(w, w.read_list, read_rows(one, w), stem + "-read", self, folder, files);
  body += paged_list(w, w.unread_list, unread_rows(one, w), stem + "-unread", self, folder, files);
  body += paged_list(w, w.second_look, second_look_rows(one, w), stem + "-second-look", self, folder, files);
  files[at].second = page(w, std::string(w.district) + " " + district_title(d), body);
}

}  // namespace

Files html(const Report& r, const Words& w, const std::string& path) {
  const std::string folder = folder_of(path);
  std::vector<std::string> links;
  Files files{{path, ""}};
  for (const District& d : r.districts) {
    links.push_back(base_name(folder) + "/" + page_name(d));
    district_pages(r, d, w, base_name(path), folder, files);
  }
  std::string body = header_table(r, w) + "<p>" + escaped(w.meter_table) + ": " + escaped(w.meters) + " " +
                     n(r.meter_records) + ", " + escaped(w.read) + " " + n(r.meters_read) + ", " + escaped(w.unread) +
                     " " + n(r.meter_records - r.meters_read) + "</p>\n";
  body += "<h2>" + escaped(w.per_district) + "</h2>\n" + district_bars(r, w);
  body += "<h2>" + escaped(w.against_reference) + "</h2>\n" + histogram(r, w);
  body += "<h2>" + escaped(w.district) + "</h2>\n" + table(district_rows(r, w), links) + "<p>" +
          escaped(w.forced_note) + "</p>\n";
  files.front().second = page(w, std::string(w.title) + ": " + base_name(r.image), body);
  return files;
}

}  // namespace report
