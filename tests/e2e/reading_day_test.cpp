// The property check of a reading day, end to end: district sets as the back office makes them,
// sound and damaged, imported with flashtool; a random day of key presses on the terminal; the
// tables exported again and read back with flashtool's CSV, python-dbf and dbfread. Every
// reading accepted on screen is in the export on the meter it was typed for, with the consumption
// exact decimal arithmetic gives; no meter the screens did not read is marked read; no box the
// terminal cannot walk is stamped, marked complete or read; nothing else in the tables changes;
// a damaged set the import refuses leaves the image as it was, and goes in unchecked to be walked
// on the terminal all the same.
//
//   reading_day_test [--cases N] [--seed S] [--only CASE] [--both-builds] [--keep DIR]
//
// --both-builds runs each day on the host build and on the shipped image and requires the same
// screens and flash; --only runs one case of the seed, --keep leaves its files in DIR.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>
#include "app/main_tables.h"
#include "district_set.h"
#include "reading_day.h"
#include "reading_oracle.h"
#include "scratch_dir.h"
#include "script_run.h"

namespace fs = std::filesystem;
using namespace e2e;

namespace {

struct Options {
  int cases = 200;
  unsigned seed = 22;
  int only = -1;
  bool both_builds = false;
  std::string keep;
} options;

int shell(const std::string& command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

std::string trimmed(const std::string& s) {
  const size_t from = s.find_first_not_of(' ');
  return from == std::string::npos ? "" : s.substr(from, s.find_last_not_of(' ') + 1 - from);
}

// The rows of a CSV file as flashtool writes it (quoted cells where needed), header row first.
std::vector<std::vector<std::string>> read_csv(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  std::vector<std::vector<std::string>> rows(1);
  std::string cell;
  bool quoted_cell = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted_cell) {
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') cell += text[i++];
      else if (c == '"') quoted_cell = false;
      else cell += c;
    } else if (c == '"') {
      quoted_cell = true;
    } else if (c == ',') {
      rows.back().push_back(std::move(cell));
      cell.clear();
    } else if (c == '\n') {
      rows.back().push_back(std::move(cell));
      cell.clear();
      rows.emplace_back();
    } else if (c != '\r') {
      cell += c;
    }
  }
  rows.pop_back();  // after the last line end
  return rows;
}

// The screens a script printed, 20 lines each.
using Screen = std::vector<std::string>;
std::vector<Screen> split_screens(const std::string& text) {
  std::vector<Screen> screens;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (screens.empty() || screens.back().size() == 20) screens.emplace_back();
    screens.back().push_back(line);
  }
  return screens;
}

bool starts(const std::string& line, const std::string& prefix) { return line.rfind(prefix, 0) == 0; }
std::string after(const std::string& line, const std::string& prefix) { return trimmed(line.substr(prefix.size())); }

struct Accepted {
  size_t screen;
  std::string box, account, end, consumption;
};

// The reading entry's acceptance: the meter screen above, "止码:" with the end reading and
// "表量:" with the consumption below.
std::optional<Accepted> acceptance(const Screen& s, size_t index) {
  if (!starts(s[2], "表箱:") || !starts(s[6], "户号:") || !starts(s[16], "止码:") || !starts(s[18], "表量:"))
    return std::nullopt;
  const std::string box = after(s[2], "表箱:");
  return Accepted{index, box.substr(0, box.find('-')), after(s[6], "户号:"), after(s[16], "止码:"),
                  after(s[18], "表量:")};
}

// The box on a box screen, and whether it shows the box complete ("√").
std::optional<std::pair<std::string, bool>> box_screen(const Screen& s) {
  if (!starts(s[2], "表箱号")) return std::nullopt;
  const std::string rest = after(s[2], "表箱号");
  return std::make_pair(rest.substr(0, rest.find(' ')), s[0].find("√") != std::string::npos);
}

// Properties whose fix has not reached this branch yet: their breaks are counted and shown, not
// failed. Empty the list once the fix is in.
const std::set<std::string> awaiting_fix = {};

struct Tally {
  int cases = 0, sound = 0, refused = 0, walked = 0, accepted = 0;
  std::map<std::string, int> damaged;
  std::map<std::string, int> broken;  // cases by the property they break
};

class Case {
 public:
  Case(int index, const fs::path& blank, const fs::path& dir, Tally& tally)
      : index_(index), blank_(blank), dir_(dir), tally_(tally) {}

  void run() {
    std::mt19937 random(options.seed * 1000003u + unsigned(index_));
    set_ = generate_district_set(random);
    fs::create_directories(dir_);
    set_.write_csv(dir_);
    const fs::path image = dir_ / "imported.img";
    fs::copy_file(blank_, image, fs::copy_options::overwrite_existing);
    ++tally_.cases;
    if (set_.damage == Damage::none) ++tally_.sound;
    else ++tally_.damaged[damage_name(set_.damage)];
    if (import(image, "") != 0) {
      fail_if("a sound set is imported", set_.damage == Damage::none, "the import refused a sound set");
      fail_if("a refused import leaves the image", slurp(image) != slurp(blank_), "the refused import changed the image");
      ++tally_.refused;
      // the terminal must walk around it all the same, should such a set reach it
      if (set_.damage == Damage::none || import(image, " --unchecked") != 0) return;
    }
    if (set_.damage != Damage::none) ++tally_.walked;
    const Session day = reading_day(set_, random, 2);
    const fs::path script = dir_ / "day.keys";
    std::ofstream(script) << day.script;
    const Outcome outcome = options.both_builds ? expect_same(script, image, dir_ / "day", {0, 10})
                                                : e2e::run(script, image, false, dir_ / "day");
    fail_if("the day runs", outcome.status != 0, "boxreader exit " + std::to_string(outcome.status));
    check_screens(split_screens(outcome.screens), day);
    const fs::path out = dir_ / "export";
    const int exported = shell(std::string("'") + FLASHTOOL + "' export " + quoted(outcome.flash) +
                               " " + quoted(out) + " --csv > " + quoted(dir_ / "export.txt") + " 2>&1");
    bool written = exported == 0;
    for (const char* name : {"tqk", "bxk", "dfk"})
      written &= fs::exists(out / (std::string(name) + ".csv")) && fs::exists(out / (std::string(name) + ".dbf"));
    fail_if("export writes every table", !written, "export exit " + std::to_string(exported) + ", tables missing");
    if (written) check_export(out);
  }

  const std::vector<std::string>& failures() const { return failures_; }
  std::string describe() const {
    return "case " + std::to_string(index_) + " (" + damage_name(set_.damage) + ", files in " + dir_.string() + ")";
  }

 private:
  int index_;
  fs::path blank_, dir_;
  Tally& tally_;
  DistrictSet set_;
  std::vector<std::string> failures_;
  std::map<size_t, Accepted> last_reading_;  // by meter record
  std::set<std::string> broken_;

  // A property the case breaks: its name counted once per case, the detail kept.
  int import(const fs::path& image, const std::string& option) const {
    return shell(std::string("'") + FLASHTOOL + "' import " + quoted(image) + " " + quoted(dir_ / "tqk.csv") + " " +
                 quoted(dir_ / "bxk.csv") + " " + quoted(dir_ / "dfk.csv") + option + " >> " +
                 quoted(dir_ / "import.txt") + " 2>&1");
  }

  void fail_if(const char* property, bool fault, const std::string& detail) {
    if (!fault) return;
    if (!awaiting_fix.count(property)) failures_.push_back(detail);
    if (broken_.insert(property).second) ++tally_.broken[property];
  }

  std::optional<size_t> record_of(const Table& t, size_t field, const std::string& value) const {
    for (size_t r = 0; r < t.rows.size(); ++r)
      if (t.rows[r][field] == value) return r;
    return std::nullopt;
  }

  void check_screens(const std::vector<Screen>& screens, const Session& day) {
    fail_if("every screen printed", screens.size() != day.screen_keys.size(),
            std::to_string(screens.size()) + " screens, the script prints " + std::to_string(day.screen_keys.size()));
    const std::vector<bool> walkable = set_.walkable_boxes();
    std::vector<bool> read;
    for (const auto& row : set_.dfk.rows) read.push_back(row[dfk::CBBZ] == "1");
    for (size_t i = 0; i < screens.size() && i < day.screen_keys.size(); ++i) {
      const Screen& s = screens[i];
      if (s.size() != 20) continue;
      const std::string at = "screen " + std::to_string(i + 1) + ": ";
      if (auto a = acceptance(s, i)) {
        ++tally_.accepted;
        check_reading(*a, at, walkable);
        if (auto m = record_of(set_.dfk, dfk::HH, a->account)) {
          read[*m] = true;
          last_reading_[*m] = *a;
        }
      }
      if (auto b = box_screen(s); b && b->second) {
        const auto box = record_of(set_.bxk, bxk::BXH, b->first);
        bool complete = box && walkable[*box];
        if (complete)
          for (int m = set_.meters_of(*box).first; m <= set_.meters_of(*box).second; ++m) complete &= read[size_t(m)];
        fail_if("√ only on a complete box", !complete, at + "box " + b->first + " shown complete (√) with meters unread or not walkable");
      }
      // "all read" comes one key after the unread query's title page, which names the district
      // (the title runs on into the next text row when it is long)
      if (starts(s[0], "恭喜!") && i > 0 && day.screen_keys[i - 1] + 1 == day.screen_keys[i]) {
        const std::string title = screens[i - 1][0];
        std::optional<size_t> d;
        for (size_t k = 0; k < set_.tqk.rows.size(); ++k)
          if (starts(title, set_.tqk.rows[k][tqk::TQMC] + "未抄")) d = k;
        if (!d) continue;
        bool all_read = d && set_.walkable_district(*d);
        if (all_read)
          for (int b = set_.boxes_of(*d).first; b <= set_.boxes_of(*d).second; ++b) {
            all_read &= walkable[size_t(b)];
            if (!walkable[size_t(b)]) break;
            for (int m = set_.meters_of(size_t(b)).first; m <= set_.meters_of(size_t(b)).second; ++m)
              all_read &= read[size_t(m)];
          }
        fail_if("恭喜 only when all is read", !all_read, at + "\"恭喜\" (all read) for " + title + " with meters or boxes unread");
      }
    }
  }

  // An accepted reading: on a meter of the box shown, a box the terminal can walk; the end reading
  // a number; the consumption shown the one exact arithmetic gives.
  void check_reading(const Accepted& a, const std::string& at, const std::vector<bool>& walkable) {
    const std::string what = at + "reading " + a.end + " (consumption " + a.consumption + ") of account " +
                             a.account + " in box " + a.box;
    const auto box = record_of(set_.bxk, bxk::BXH, a.box);
    const auto meter = record_of(set_.dfk, dfk::HH, a.account);
    if (!box || !meter) return fail_if("a reading is on a meter of its box", true, what + ": no such box or meter");
    auto [first, last] = set_.meters_of(*box);
    fail_if("no reading in a box that cannot be walked", !walkable[*box], what + ": accepted in a box the terminal cannot walk");
    fail_if("a reading is on a meter of its box", int(*meter) < first || int(*meter) > last,
            what + ": stored on meter record " + std::to_string(*meter + 1) + ", not one of the box's");
    const auto end = parse_decimal(a.end);
    if (!end) return fail_if("an accepted end reading is a number", true, what + ": the end reading is no number");
    const auto& row = set_.dfk.rows[*meter];
    const auto expected = expected_consumption(a.end, row[dfk::QM], row[dfk::WS], row[dfk::BL]);
    const auto shown = parse_decimal(a.consumption);
    fail_if("the consumption shown is exact", !expected || !shown || !same_value(*expected, *shown),
            what + ": the consumption is " + (expected ? to_text(*expected) : "not exact in 8 characters: refuse"));
  }

  void check_export(const fs::path& out) {
    check_unchanged(read_csv(out / "tqk.csv"), set_.tqk, "tqk", {});
    const auto boxes = read_csv(out / "bxk.csv");
    const std::vector<bool> walkable = set_.walkable_boxes();
    for (size_t b = 0; b < walkable.size() && b + 1 < boxes.size(); ++b)
      if (!walkable[b])
        for (size_t f : {bxk::CBRQ, bxk::CBSJ, bxk::QZ})
          fail_if("no stamp on a box that cannot be walked", trimmed(boxes[b + 1][f]) != set_.bxk.rows[b][f],
                  "box " + set_.bxk.rows[b][bxk::BXH] + ", which cannot be walked, was stamped (" +
                      set_.bxk.fields[f].name + " " + boxes[b + 1][f] + ")");
    check_unchanged(boxes, set_.bxk, "bxk", {bxk::CBRQ, bxk::CBSJ, bxk::QZ});
    const auto meters = read_csv(out / "dfk.csv");
    check_unchanged(meters, set_.dfk, "dfk", {dfk::CBBZ, dfk::ZM, dfk::DL});
    for (size_t m = 0; m < set_.dfk.rows.size() && m + 1 < meters.size(); ++m) {
      const auto& got = meters[m + 1];
      const auto& had = set_.dfk.rows[m];
      const std::string meter = "meter " + had[dfk::HH] + ": ";
      auto reading = last_reading_.find(m);
      if (reading == last_reading_.end()) {
        for (size_t f : {dfk::CBBZ, dfk::ZM, dfk::DL})
          fail_if("no meter changes that was not read on screen", trimmed(got[f]) != had[f], meter + "not read on screen, yet " + set_.dfk.fields[f].name +
                                                 " is " + got[f] + ", was " + had[f]);
        continue;
      }
      const Accepted& a = reading->second;
      fail_if("an accepted reading is stored", trimmed(got[dfk::CBBZ]) != "1", meter + "read on screen, not marked read");
      const auto end = parse_decimal(a.end), stored_end = parse_decimal(got[dfk::ZM]);
      fail_if("an accepted reading is stored", !end || !stored_end || !same_value(*end, *stored_end),
              meter + "end reading " + a.end + " accepted, " + got[dfk::ZM] + " stored");
      const auto expected = expected_consumption(a.end, had[dfk::QM], had[dfk::WS], had[dfk::BL]);
      const auto stored = parse_decimal(got[dfk::DL]);
      fail_if("the consumption stored is exact", !expected || !stored || !same_value(*expected, *stored),
              meter + "consumption " + (expected ? to_text(*expected) : "?") + " expected for end reading " +
                  a.end + ", " + got[dfk::DL] + " stored");
    }
  }

  // Every value of the exported table as imported, but for the fields the terminal writes.
  void check_unchanged(const std::vector<std::vector<std::string>>& got, const Table& had, const std::string& name,
                       const std::vector<size_t>& written) {
    if (got.size() != had.rows.size() + 1) return fail_if("nothing else changes", true, name + ": " + std::to_string(got.size()) + " rows exported");
    for (size_t r = 0; r < had.rows.size(); ++r) {
      if (got[r + 1].size() != had.fields.size()) return fail_if("nothing else changes", true, name + ": row " + std::to_string(r + 1) + " cut");
      for (size_t f = 0; f < had.fields.size(); ++f)
        if (std::find(written.begin(), written.end(), f) == written.end())
          fail_if("nothing else changes", trimmed(got[r + 1][f]) != trimmed(had.rows[r][f]),
                  name + " record " + std::to_string(r + 1) + " " + had.fields[f].name + ": " + got[r + 1][f] +
                      " exported, " + had.rows[r][f] + " imported");
    }
  }
};

double cpu_seconds() {
  double total = 0;
  for (int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
    rusage u{};
    getrusage(who, &u);
    total += double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
  }
  return total;
}

TEST(ReadingDay, EveryAcceptedReadingReachesTheExportAndNothingElseChanges) {
  const auto wall = std::chrono::steady_clock::now();
  test::ScratchDir scratch("reading_day");
  const fs::path root = options.keep.empty() ? scratch.path() : fs::path(options.keep);
  const fs::path blank = root / "blank.img";
  fs::create_directories(root);
  ASSERT_EQ(shell(std::string("'") + FLASHTOOL + "' create " + quoted(blank) + " > /dev/null"), 0);
  Tally tally;
  std::vector<fs::path> exports;
  int failed = 0;
  for (int i = options.only >= 0 ? options.only : 0; i < (options.only >= 0 ? options.only + 1 : options.cases); ++i) {
    Case c(i, blank, root / ("case" + std::to_string(i)), tally);
    c.run();
    if (fs::exists(root / ("case" + std::to_string(i)) / "export" / "dfk.dbf"))
      exports.push_back(root / ("case" + std::to_string(i)) / "export");
    if (c.failures().empty()) continue;
    if (++failed > 10) continue;  // the first ten in full; the count below
    std::string all;
    for (const auto& f : c.failures()) all += "\n  " + f;
    ADD_FAILURE() << c.describe() << ":" << all << "\nreproduce: " << ::testing::internal::GetArgvs()[0]
                  << " --seed " << options.seed << " --only " << i << " --keep /tmp/reading_day"
                  << (options.both_builds ? " --both-builds" : "");
  }
  std::string broken;
  for (const auto& [property, n] : tally.broken)
    broken += "\n  " + std::to_string(n) + " cases: " + property + (awaiting_fix.count(property) ? " (awaiting its fix)" : "");
  if (failed == 0 && !broken.empty()) std::printf("broken, awaiting their fix:%s\n", broken.c_str());
  EXPECT_EQ(failed, 0) << "of " << tally.cases << " cases failed; broken:" << broken;
  // The readers of the distribution read every exported table as flashtool's CSV has it.
  std::string readers = std::string("/usr/bin/python3 '") + DBF_READERS + "'";
  for (const auto& e : exports) readers += " " + quoted(e);
  const int read_back = exports.empty() ? 0 : shell(readers);
  EXPECT_TRUE(read_back == 0 || read_back == 77) << "python-dbf and dbfread differ from the export";
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count();
  std::string damaged;
  for (const auto& [kind, n] : tally.damaged) damaged += ", " + std::to_string(n) + " with " + kind;
  std::printf("%d cases (seed %u): %d sound%s; %d refused by import; %d damaged ones walked on the terminal; "
              "%d readings accepted; %s; %.1f s, %.1f CPU-s\n",
              tally.cases, options.seed, tally.sound, damaged.c_str(), tally.refused, tally.walked, tally.accepted,
              read_back == 77 ? "python-dbf or dbfread missing: not read back" : "read back by python-dbf and dbfread",
              seconds, cpu_seconds());
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool has_value = i + 1 < argc;
    if (a == "--cases" && has_value) options.cases = std::atoi(argv[++i]);
    else if (a == "--seed" && has_value) options.seed = unsigned(std::strtoul(argv[++i], nullptr, 10));
    else if (a == "--only" && has_value) options.only = std::atoi(argv[++i]);
    else if (a == "--keep" && has_value) options.keep = argv[++i];
    else if (a == "--both-builds") options.both_builds = true;
    else {
      std::fprintf(stderr, "usage: %s [--cases N] [--seed S] [--only CASE] [--both-builds] [--keep DIR]\n", argv[0]);
      return 2;
    }
  }
  return RUN_ALL_TESTS();
}
