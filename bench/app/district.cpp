/*
 * Builds a flash image of a district of any size by repeating one demo record per table. Each demo
 * CSV gives its header and first record; write_csv copies that record for each row, and a callback
 * overwrites the columns that must vary or agree between tables. The three CSVs are then converted
 * to dbf files and imported together into a newly created image. A failed step throws and leaves
 * the files written so far in place.
 */
#include "district.h"
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace bench {

namespace {

using Row = std::vector<std::string>;

// The header line and the first record of a demo table: the layout and a typical record.
struct Table {
  std::string header;
  Row sample;
};

Table demo_table(const std::string& name) {
  std::ifstream in(std::string(BOXREADER_DEMO_DIR) + "/" + name + ".csv");
  Table t;
  std::string line;
  if (!std::getline(in, t.header) || !std::getline(in, line)) throw std::runtime_error("no demo table " + name);
  std::istringstream fields(line);
  for (std::string f; std::getline(fields, f, ',');) t.sample.push_back(f);
  // getline yields no field after a final comma, so "a,b," would give two; the empty third is
  // added to keep the column count.
  if (!line.empty() && line.back() == ',') t.sample.emplace_back();
  return t;
}

std::string digits(uint32_t value, int width) {
  std::string s = std::to_string(value);
  return std::string(s.size() < size_t(width) ? width - s.size() : 0, '0') + s;
}

void write_csv(const std::string& path, const Table& t, uint32_t rows, auto&& fill) {
  std::ofstream out(path);
  out << t.header << '\n';
  for (uint32_t i = 0; i < rows; ++i) {
    Row r = t.sample;
    fill(i, r);
    for (size_t f = 0; f < r.size(); ++f) out << (f ? "," : "") << r[f];
    out << '\n';
  }
  if (!out) throw std::runtime_error("cannot write " + path);
}

// flashtool with these arguments, no shell in between.
void flashtool(const std::vector<std::string>& args) {
  std::vector<char*> argv{const_cast<char*>(BOXREADER_FLASHTOOL)};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    execv(argv[0], argv.data());
    // Reached only when execv fails: the child leaves without flushing its copy of the parent's
    // stdio buffers, and 127 makes the parent throw.
    _exit(127);
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw std::runtime_error("flashtool " + args.front() + " failed");
}

}  // namespace

void build_district(const DistrictSize& size, const std::string& dir, const std::string& image) {
  const Table tqk = demo_table("tqk"), bxk = demo_table("bxk"), dfk = demo_table("dfk");
  const std::string name = tqk.sample[1], number = tqk.sample[0];
  write_csv(dir + "/tqk.csv", tqk, 1, [&](uint32_t, Row& r) {
    r[2] = "1";  // first box record
    r[3] = std::to_string(size.boxes());
  });
  write_csv(dir + "/bxk.csv", bxk, size.boxes(), [&](uint32_t b, Row& r) {
    const uint32_t first = b * kMetersPerBox;
    r[0] = digits(100001 + b, 6);
    r[1] = name;
    r[2] = number;
    // The last box takes the remainder: with 1010 meters, box 50 starts at 1000 and holds 10.
    r[3] = std::to_string(std::min(kMetersPerBox, size.meters - first));
    r[5] = std::to_string(first + 1);
    r[7] = b % 2 ? "1" : "0";
    r[8] = r[9] = "";
  });
  write_csv(dir + "/dfk.csv", dfk, size.meters, [&](uint32_t m, Row& r) {
    // The first meter of each of the first unread() boxes gets 0: with 1000 meters, m = 0, 20, 40,
    // 60 and 80.
    r[0] = m % kMetersPerBox == 0 && m / kMetersPerBox < size.unread() ? "0" : "1";
    r[1] = digits(m + 1, 10);
  });
  std::vector<std::string> import{"import", image};
  for (const char* t : {"tqk", "bxk", "dfk"}) {
    const std::string csv = dir + "/" + t + ".csv", dbf = dir + "/" + t + ".dbf";
    flashtool({"csv2dbf", csv, dbf});
    import.push_back(dbf);
  }
  flashtool({"create", image});
  flashtool(import);
}

}  // namespace bench
