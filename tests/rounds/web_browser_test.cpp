// A clerk's and a supervisor's round in headless Chromium (web/flow.js, through puppeteer-core),
// against `rounds serve` on a free loopback port and a fresh database: three months of history,
// a next-day terminal's reading already collected, and the clerk uploading a terminal's image
// read in the simulator. What the browser saw is held here against the commands' own output.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include "command_run.h"
#include "people.h"
#include "round_day.h"
#include "rounds.h"
#include "schema.h"
#include "scratch_dir.h"
#include "terminal_image.h"
#include "typed_image.h"

namespace {

namespace fs = std::filesystem;
using test::BoxVisit;

constexpr const char* kCity = "3301020001";

// `rounds serve` in a child process, on the port it found free.
class Served {
 public:
  explicit Served(const std::string& db) {
    int out[2];
    if (pipe(out) != 0) throw std::runtime_error("pipe");
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], STDOUT_FILENO);
      close(out[0]);
      execl(ROUNDS, ROUNDS, "--db", db.c_str(), "serve", "--listen", "127.0.0.1:0", nullptr);
      _exit(127);
    }
    close(out[1]);
    FILE* lines = fdopen(out[0], "r");
    char line[512] = {};
    if (!fgets(line, sizeof line, lines)) line[0] = 0;
    fclose(lines);
    std::smatch m;
    const std::string said = line;
    if (std::regex_search(said, m, std::regex("http://127\\.0\\.0\\.1:[0-9]+"))) url_ = m[0];
  }
  ~Served() {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  const std::string& url() const { return url_; }

 private:
  pid_t pid_;
  std::string url_;
};

// The rows of `rounds status` before its conflicts, as cells.
std::vector<std::vector<std::string>> status_rows(const std::string& out) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream lines(out);
  std::string line;
  std::getline(lines, line);  // the header
  while (std::getline(lines, line) && !line.empty()) {
    std::istringstream cells(line);
    rows.emplace_back();
    for (std::string cell; cells >> cell;) rows.back().push_back(cell);
  }
  return rows;
}

// The JSON array of arrays of strings flow.js writes.
std::vector<std::vector<std::string>> json_rows(const std::string& json) {
  std::vector<std::vector<std::string>> rows;
  for (size_t at = 0; (at = json.find('[', at + 1)) != std::string::npos;) {
    const std::string row = json.substr(at, json.find(']', at) - at);
    rows.emplace_back();
    const std::regex cell("\"([^\"]*)\"");
    for (auto i = std::sregex_iterator(row.begin(), row.end(), cell); i != std::sregex_iterator(); ++i)
      rows.back().push_back((*i)[1]);
  }
  return rows;
}

TEST(Browser, AClerkCollectsAndASupervisorDecidesInChromium) {
  test::ScratchDir scratch("rounds_browser");
  const fs::path dir = scratch.path();
  const std::string spec = scratch.file("rounds.db"), demo = DEMO_DIR;
  const std::string upload = scratch.file("t1-2026-12.img");
  {
    auto db = rounds::open_database(spec, true);
    rounds::migrate(*db);
    rounds::load(*db, {demo + "/tqk.csv", demo + "/bxk.csv", demo + "/dfk.csv"});
    // Three months in which every meter of the city used 100.
    for (const char* month : {"09", "10", "11"}) {
      const std::string period = std::string("2026-") + month, image = scratch.file("t1-" + period + ".img");
      rounds::plan(*db, period, "T1", {kCity});
      test::type_readings(*db, period, "T1", image, [](const std::string&, int64_t start) { return start + 100; },
                          std::string("26") + month + "18");
      rounds::collect(*db, period, {image});
    }
    rounds::plan(*db, "2026-12", "T1", {kCity});
    rounds::plan(*db, "2026-12", "T3", {kCity});
    // The next day's terminal read the first meter already, differently.
    test::type_readings(*db, "2026-12", "T3", scratch.file("t3.img"),
                        [](const std::string& account, int64_t start) -> std::optional<int64_t> {
                          if (account == "0001010001") return start + 160;
                          return std::nullopt;
                        },
                        "261219");
    rounds::collect(*db, "2026-12", {scratch.file("t3.img")});
    rounds::prepare(*db, "2026-12", "T1", upload);
  }
  // T1's day in the simulator: the second meter used 500 (five times its mean), the rest 100-150.
  const test::Day day = test::day_script(
      rounds::read_image(upload).tables, "2026-12-18 09:00:00",
      {{0, {{BoxVisit::without_check, 0, {"12907", "9142", "23416", "6019"}}, {BoxVisit::without_check, 1, {"3981"}}}}});
  std::ofstream(scratch.file("day.keys")) << day.script;
  ASSERT_EQ(std::system((std::string(BOXREADER) + " --flash " + upload + " --script " + scratch.file("day.keys") +
                         " >/dev/null 2>&1").c_str()),
            0);
  const std::string rounds = std::string(ROUNDS) + " --db " + spec + " ";
  for (const char* person : {"anna --role clerk", "bo --role supervisor"}) {
    const test::CommandResult r =
        test::run_command("echo " + std::string(person).substr(0, 2) + "-secret-1 | " + rounds + "user add " + person,
                          dir / "errors.txt");
    ASSERT_EQ(r.status, 0) << r.errors;
  }

  const fs::path out = dir / "browser";
  fs::create_directories(out);
  {
    Served served(spec);
    ASSERT_FALSE(served.url().empty()) << "rounds serve did not say where it listens";
    const std::string run = "cd " + out.string() + " && ROUNDS_URL=" + served.url() + " IMAGE=" + upload +
                            " OUT=" + out.string() + " NODE_DIR=" + NODE_DIR + " CHROMIUM=/usr/bin/chromium" +
                            " CLERK=anna CLERK_PASSWORD=an-secret-1 SUPERVISOR=bo SUPERVISOR_PASSWORD=bo-secret-1" +
                            " node " + FLOW_JS;
    ASSERT_EQ(std::system(run.c_str()), 0) << "the browser's round failed (its output above)";
  }

  // The district page showed what `rounds status` counts: before the decision one conflict on
  // each terminal, after it none; and the download is `rounds billing`'s file.
  const auto before = json_rows(test::file_text(out / "district-counts-before.json"));
  EXPECT_EQ(before, (std::vector<std::vector<std::string>>{{kCity, "T1", "17", "5", "12", "1", "1"},
                                                           {kCity, "T3", "17", "1", "12", "0", "1"}}));
  const auto after = json_rows(test::file_text(out / "district-counts.json"));
  EXPECT_EQ(after, status_rows(test::run_command(rounds + "status 2026-12", dir / "errors.txt").out));
  EXPECT_EQ(after.at(0).at(6), "0");
  ASSERT_EQ(test::run_command(rounds + "billing 2026-12 --csv " + scratch.file("billing.csv"), dir / "errors.txt").status, 0);
  const std::string billing = test::file_text(scratch.file("billing.csv"));
  EXPECT_EQ(test::file_text(out / "billing-2026-12.csv"), billing);
  EXPECT_NE(billing.find("0001010001,3300104512300,12757,12907,150,"), std::string::npos) << billing;
  if (const char* keep = std::getenv("ROUNDS_SCREENSHOTS"))
    for (const char* png : {"overview.png", "district.png", "chart.png", "meter.png"})
      fs::copy_file(out / png, fs::path(keep) / png, fs::copy_options::overwrite_existing);
}

}  // namespace
