#include "district_check.h"
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include "app/main_tables.h"

namespace district_check {

namespace {

struct Link {
  size_t first_field, count_field;
  const char *what, *linked, *linked_plural;
};

// The value as the terminal converts it: an optional sign and digits, anything else ends it.
long number(const std::string& text) { return std::strtol(text.c_str(), nullptr, 10); }

std::string lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

std::vector<std::string> warnings(const std::string& name, const dbf_file::Table& table, long linked) {
  Link link;
  const std::string n = lower(name);
  if (n == "tqk.dbf") link = {tqk::QSBX, tqk::BXSL, "district", "box", "boxes"};
  else if (n == "bxk.dbf") link = {bxk::QSXH, bxk::BS, "box", "meter", "meters"};
  else return {};
  std::vector<std::string> found;
  if (table.fields.size() <= std::max(link.first_field, link.count_field)) return found;
  for (size_t r = 0; r < table.records.size(); ++r) {
    const long first = number(table.records[r][link.first_field]);
    const long count = number(table.records[r][link.count_field]);
    std::string problem;
    if (count < 0)
      problem = "its " + std::string(link.linked) + " count " + std::to_string(count) + " is below 0";
    else if (count > 0 && first < 1)
      problem = "its first " + std::string(link.linked) + " " + std::to_string(first) + " is below 1";
    else if (count > 0 && linked != kUnknown && first - 1 + count > linked)
      problem = "its " + std::string(link.linked_plural) + " " + std::to_string(first) + " to " +
                std::to_string(first - 1 + count) + " reach past the " + link.linked + " table's " +
                std::to_string(linked) + " records";
    if (!problem.empty())
      found.push_back("warning: " + name + " record " + std::to_string(r + 1) + ": " + problem +
                      "; the terminal cannot walk this " + link.what);
  }
  return found;
}

}  // namespace district_check
