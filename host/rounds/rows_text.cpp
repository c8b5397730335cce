#include "rows_text.h"
#include <algorithm>

namespace rounds {

namespace {

// Screen columns of a UTF-8 text: two for a Hanzi (and other characters of three or more
// bytes), one for the rest.
size_t width(const std::string& s) {
  size_t w = 0;
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    const size_t bytes = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    w += bytes >= 3 ? 2 : 1;
    i += bytes;
  }
  return w;
}

}  // namespace

std::string text(const Rows& rows) {
  std::vector<size_t> widths;
  for (const std::string& h : rows.header) widths.push_back(width(h));
  for (const auto& row : rows.cells)
    for (size_t c = 0; c < row.size() && c < widths.size(); ++c) widths[c] = std::max(widths[c], width(row[c]));
  auto line = [&](const std::vector<std::string>& cells) {
    std::string out;
    for (size_t c = 0; c < cells.size(); ++c) {
      out += cells[c];
      if (c + 1 < cells.size()) out += std::string(widths[c] - width(cells[c]) + 2, ' ');
    }
    return out + "\n";
  };
  std::string out = line(rows.header);
  for (const auto& row : rows.cells) out += line(row);
  return out;
}

}  // namespace rounds
