// CSV as the back office's spreadsheets write it: comma-separated, fields with commas, quotes
// or line breaks in double quotes, quotes doubled inside them.
#pragma once
#include <string>
#include <vector>

namespace csv {

struct Row {
  size_t line;  // line of the file where the row starts, from 1
  std::vector<std::string> cells;
};

// The rows of a CSV text. A UTF-8 byte order mark at the start is skipped, the line break of
// the last row may be missing, CR LF and LF both end rows. A quote left open is an error
// (std::runtime_error naming its line), and so is a NUL byte (naming its line and column).
std::vector<Row> parse(const std::string& text);

// One row, quoted where needed, ended by a line feed.
std::string format(const std::vector<std::string>& cells);

}  // namespace csv
