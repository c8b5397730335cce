#include "csv.h"
#include <stdexcept>

namespace csv {

namespace {

// A NUL cannot stand in a table's value: the terminal would read the value only up to it.
void take(std::string& cell, char c, size_t line, size_t column) {
  if (c == '\0')
    throw std::runtime_error("line " + std::to_string(line) + ", column " + std::to_string(column) +
                             ": the value holds a NUL byte");
  cell += c;
}

// The quoted part of cell `column` from the opening quote at i; i ends after the closing quote.
std::string quoted(const std::string& text, size_t& i, size_t& line, size_t column) {
  const size_t opened = line;
  std::string cell;
  for (++i;; ++i) {
    if (i >= text.size())
      throw std::runtime_error("line " + std::to_string(opened) + ": a quote is not closed");
    if (text[i] == '"') {
      if (i + 1 < text.size() && text[i + 1] == '"') {
        cell += '"';
        ++i;
        continue;
      }
      ++i;
      return cell;
    }
    take(cell, text[i], line, column);
    if (text[i] == '\n') ++line;
  }
}

bool row_end(char c) { return c == '\n' || c == '\r'; }

}  // namespace

std::vector<Row> parse(const std::string& text) {
  std::vector<Row> rows;
  size_t i = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  size_t line = 1;
  while (i < text.size()) {
    Row row{line, {}};
    bool any_quote = false;
    for (;;) {
      std::string cell;
      if (i < text.size() && text[i] == '"') {
        cell = quoted(text, i, line, row.cells.size() + 1);
        any_quote = true;
      }
      for (; i < text.size() && text[i] != ',' && !row_end(text[i]); ++i)
        take(cell, text[i], line, row.cells.size() + 1);
      row.cells.push_back(std::move(cell));
      if (i < text.size() && text[i] == ',') {
        ++i;
        continue;
      }
      if (i < text.size() && text[i] == '\r') ++i;
      if (i < text.size() && text[i] == '\n') ++i;
      ++line;
      break;
    }
    // An empty line holds no row; a row of one empty value is written as "".
    if (row.cells.size() == 1 && row.cells[0].empty() && !any_quote) continue;
    rows.push_back(std::move(row));
  }
  return rows;
}

std::string format(const std::vector<std::string>& cells) {
  std::string out;
  for (size_t c = 0; c < cells.size(); ++c) {
    if (c) out += ',';
    const std::string& v = cells[c];
    const bool quote = v.find_first_of(",\"\r\n") != std::string::npos || (v.empty() && cells.size() == 1);
    if (!quote) {
      out += v;
      continue;
    }
    out += '"';
    for (char ch : v) {
      if (ch == '"') out += '"';
      out += ch;
    }
    out += '"';
  }
  out += '\n';
  return out;
}

}  // namespace csv
