// rounds as the back office runs it, on a SQLite file and on a PostgreSQL server alike: two
// months of rounds through the terminal simulator, billing against exact decimal arithmetic,
// collects that are repeated, killed or in conflict, and bad input that leaves all as it was.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <thread>
#include "app/main_tables.h"
#include "backend.h"
#include "command_run.h"
#include "csv.h"
#include "round_day.h"
#include "rounds.h"
#include "schema.h"
#include "scratch_dir.h"
#include "status_count.h"
#include "terminal_image.h"

namespace {

namespace fs = std::filesystem;
using test::Backend;
using test::BoxVisit;

using test::file_text;
using Result = test::CommandResult;

constexpr const char* kCity = "3301020001", *kPark = "3301020002", *kVillage = "3301050013";

class Rounds : public ::testing::TestWithParam<Backend> {
 protected:
  Result run(const std::string& args) {
    return test::run_command(std::string(ROUNDS) + " --db '" + db.spec() + "' " + args, dir / "stderr.txt");
  }
  Result ok(const std::string& args) {
    Result r = run(args);
    EXPECT_EQ(r.status, 0) << "rounds " << args << ":\n" << r.errors;
    return r;
  }
  std::string path(const std::string& name) const { return (dir / name).string(); }
  // Starts rounds with the arguments, its output thrown away; the caller waits for it.
  pid_t start(const std::vector<std::string>& args) const {
    std::vector<const char*> argv = {ROUNDS, "--db", db.spec().c_str()};
    for (const std::string& a : args) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    const pid_t child = fork();
    if (child == 0) {
      const int null = ::open("/dev/null", O_WRONLY);
      dup2(null, 1);
      dup2(null, 2);
      execv(ROUNDS, const_cast<char* const*>(argv.data()));
      _exit(127);
    }
    return child;
  }

  void load_demo() {
    const std::string demo = DEMO_DIR;
    ok("load " + demo + "/tqk.csv " + demo + "/bxk.csv " + demo + "/dfk.csv");
  }
  // Prepares the terminal's image, drives the day on it, and returns what was typed.
  std::map<std::string, std::string> read_day(const std::string& period, const std::string& terminal,
                                              const std::string& clock,
                                              const std::vector<test::DistrictVisit>& visits) {
    const std::string image = path(terminal + "-" + period + ".img");
    ok("prepare " + period + " " + terminal + " " + image);
    const test::Day day = test::day_script(rounds::read_image(image).tables, clock, visits);
    std::ofstream(path("day.keys")) << day.script;
    const int status = std::system((std::string(BOXREADER) + " --flash " + image + " --script " +
                                    path("day.keys") + " >/dev/null 2>&1").c_str());
    EXPECT_EQ(WEXITSTATUS(status), 0) << day.script;
    return day.ends;
  }
  std::string image(const std::string& terminal, const std::string& period) const {
    return path(terminal + "-" + period + ".img");
  }

  // The billing file's rows by account: start, end, consumption, multiplier, read at, flags.
  std::map<std::string, std::vector<std::string>> billing(const std::string& period) {
    ok("billing " + period + " --csv " + path("billing.csv"));
    std::map<std::string, std::vector<std::string>> rows;
    const std::vector<csv::Row> parsed = csv::parse(file_text(dir / "billing.csv"));
    for (size_t i = 1; i < parsed.size(); ++i) rows[parsed[i].cells[0]] = parsed[i].cells;
    return rows;
  }

  test::ScratchDir scratch{"rounds_" + std::to_string(int(GetParam()))};
  const fs::path dir = scratch.path();
  test::TestDatabase db{GetParam(), dir};
};

// The meters of an image's tables by account: start, reference, digits, multiplier.
std::map<std::string, std::vector<std::string>> meters_of(const std::string& image) {
  const report::Tables t = rounds::read_image(image).tables;
  std::map<std::string, std::vector<std::string>> out;
  auto cell = [&](uint32_t r, size_t f) {
    std::string v = t.meters.records[r][f];
    v.erase(0, std::min(v.find_first_not_of(' '), v.size()));
    v.erase(v.find_last_not_of(' ') + 1);
    return v;
  };
  for (uint32_t r = 0; r < t.meters.records.size(); ++r)
    out[cell(r, dfk::HH)] = {cell(r, dfk::QM), cell(r, dfk::CKDL), cell(r, dfk::WS), cell(r, dfk::BL),
                             cell(r, dfk::CBBZ), cell(r, dfk::ZM)};
  return out;
}

// The demo's master values by account: start and reference.
std::map<std::string, std::pair<std::string, std::string>> master_meters() {
  std::map<std::string, std::pair<std::string, std::string>> out;
  const std::vector<csv::Row> rows = csv::parse(file_text(std::string(DEMO_DIR) + "/dfk.csv"));
  for (size_t i = 1; i < rows.size(); ++i) out[rows[i].cells[dfk::HH]] = {rows[i].cells[dfk::QM], rows[i].cells[dfk::CKDL]};
  return out;
}

// The first month of the demo: T1 reads part of the city district (a forced reading, a
// roll-over, meters left unread), T2 one box of the park district; the village stays unread.
const std::vector<test::DistrictVisit> kCityDay = {
    {0,
     {{BoxVisit::tag_fails_forced, 0, {"12600", "8500", "23216", "5700"}},
      {BoxVisit::without_check, 1, {"3700", "120", "7300"}},
      {BoxVisit::untagged, 2, {"16000"}}}}};
const std::vector<test::DistrictVisit> kParkDay = {
    {0, {{BoxVisit::without_check, 0, {"106000", "87600", "132300"}}}}};

TEST_P(Rounds, TwoMonthsOfRoundsCarryTheReadingsOnAndBillExactly) {
  load_demo();
  ok(std::string("plan 2026-12 --terminal T1 --district ") + kCity + " " + kVillage);
  ok(std::string("plan 2026-12 --terminal T2 --district ") + kPark);
  const auto master = master_meters();
  std::map<std::string, std::string> typed = read_day("2026-12", "T1", "2026-12-18 09:00:00", kCityDay);
  const auto park = read_day("2026-12", "T2", "2026-12-18 10:00:00", kParkDay);
  typed.insert(park.begin(), park.end());
  // The first month starts from the master values.
  auto first = meters_of(image("T1", "2026-12"));
  for (const auto& [account, m] : first) {
    EXPECT_EQ(m[0], master.at(account).first) << account;
    EXPECT_EQ(m[1], master.at(account).second) << account;
  }
  const auto park_meters = meters_of(image("T2", "2026-12"));
  first.insert(park_meters.begin(), park_meters.end());
  ok("collect 2026-12 " + image("T1", "2026-12") + " " + image("T2", "2026-12"));

  // Billing against the exact arithmetic, row for row.
  std::map<std::string, int64_t> consumption;
  const auto bill = billing("2026-12");
  ASSERT_EQ(bill.size(), typed.size());
  for (const auto& [account, end] : typed) {
    const auto& m = first.at(account);
    const test::Expected e = test::expect(m[0], end, m[2], m[3], m[1]);
    ASSERT_TRUE(bill.count(account)) << account;
    const auto& row = bill.at(account);
    EXPECT_EQ(test::hundredths(row[2]), test::hundredths(m[0])) << account;
    EXPECT_EQ(row[3], end) << account;
    EXPECT_EQ(test::hundredths(row[4]), e.consumption) << account << " billed " << row[4];
    EXPECT_EQ(row[6].substr(0, 10), "2026-12-18") << account;
    consumption[account] = e.consumption;
  }
  EXPECT_NE(bill.at("0001010001")[7].find("forced reading"), std::string::npos);
  EXPECT_NE(bill.at("0001020006")[7].find("roll-over"), std::string::npos);
  EXPECT_EQ(bill.at("0001020005")[7], "");

  // Unread: every planned meter not typed, in walk order.
  const Result unread = ok("unread 2026-12");
  std::vector<std::string> expected_unread;
  for (const char* image_name : {"T1", "T2"})
    for (const auto& [account, m] : meters_of(image(image_name, "2026-12")))
      if (!typed.count(account)) expected_unread.push_back(account);
  std::vector<std::string> listed;
  std::istringstream lines(unread.out);
  for (std::string line; std::getline(lines, line);)
    if (line.starts_with("33010")) listed.push_back(line.substr(line.find(' ', line.find(' ', 12) + 1) + 1));
  EXPECT_EQ(listed.size(), expected_unread.size()) << unread.out;
  EXPECT_NE(unread.out.find("0001030009"), std::string::npos);
  EXPECT_LT(unread.out.find("0001030011"), unread.out.find("0001040012"));  // walk order
  EXPECT_LT(unread.out.find("0001050017"), unread.out.find("0002020021"));
  EXPECT_LT(unread.out.find("0002030026"), unread.out.find("0013010030"));

  // The next month starts where this one ended.
  ok(std::string("plan 2027-01 --terminal T1 --district ") + kCity + " " + kVillage);
  const std::vector<test::DistrictVisit> january = {
      {0, {{BoxVisit::without_check, 0, {"12750", "9000", "23400", "5790"}}}}};
  const auto typed2 = read_day("2027-01", "T1", "2027-01-18 09:00:00", january);
  const auto second = meters_of(image("T1", "2027-01"));
  for (const auto& [account, m] : second) {
    if (typed.count(account)) {
      EXPECT_EQ(m[0], typed.at(account)) << account;
      EXPECT_EQ(test::hundredths(m[1]), consumption.at(account)) << account;
    } else {
      EXPECT_EQ(m[0], master.at(account).first) << account;
      EXPECT_EQ(m[1], master.at(account).second) << account;
    }
  }
  ok("collect 2027-01 " + image("T1", "2027-01"));
  const auto bill2 = billing("2027-01");
  ASSERT_EQ(bill2.size(), typed2.size());
  for (const auto& [account, end] : typed2) {
    const auto& m = second.at(account);
    EXPECT_EQ(test::hundredths(bill2.at(account)[4]), test::expect(m[0], end, m[2], m[3], m[1]).consumption)
        << account;
  }
  // 500 against a mean of 158: the terminal asked, and the back office flags it against history.
  EXPECT_NE(bill2.at("0001010002")[7].find("over twice the mean of the last three"), std::string::npos)
      << bill2.at("0001010002")[7];
  EXPECT_EQ(bill2.at("0001010003")[7], "");

  const Result history = ok("history 0001010002");
  EXPECT_NE(history.out.find("2026-12"), std::string::npos) << history.out;
  EXPECT_NE(history.out.find("2027-01"), std::string::npos) << history.out;
  EXPECT_LT(history.out.find("8500"), history.out.find("9000"));
}

TEST_P(Rounds, CollectingTwiceChangesNothingAndConflictsAreListedNotChosen) {
  load_demo();
  ok(std::string("plan 2026-12 --terminal T1 --district ") + kCity);
  ok(std::string("plan 2026-12 --terminal T3 --district ") + kCity);  // the next day's work
  read_day("2026-12", "T1", "2026-12-18 09:00:00", kCityDay);
  // T3 reads the first box again: meter 1 differently, meter 2 alike.
  read_day("2026-12", "T3", "2026-12-19 09:00:00", {{0, {{BoxVisit::without_check, 0, {"12610", "8500"}}}}});
  ok("collect 2026-12 " + image("T1", "2026-12"));
  const std::string once = db.dump();
  const Result again = ok("collect 2026-12 " + image("T1", "2026-12"));
  EXPECT_NE(again.errors.find("collected before"), std::string::npos);
  EXPECT_EQ(db.dump(), once);

  ok("collect 2026-12 " + image("T3", "2026-12"));
  const Result status = ok("status 2026-12");
  EXPECT_NE(status.out.find("3301020001  T1        17       8     9       5        1"), std::string::npos)
      << status.out;
  EXPECT_NE(status.out.find("3301020001  T3        17       2     9       0        1"), std::string::npos)
      << status.out;
  EXPECT_NE(status.out.find("conflicts:"), std::string::npos);
  EXPECT_NE(status.out.find("12600"), std::string::npos);
  EXPECT_NE(status.out.find("12610"), std::string::npos);

  const auto bill = billing("2026-12");
  EXPECT_FALSE(bill.count("0001010001"));  // in conflict: neither value is billed
  EXPECT_EQ(bill.at("0001010002")[3], "8500");
  const Result billed = ok("billing 2026-12 --csv " + path("billing.csv"));
  EXPECT_NE(billed.out.find("left out"), std::string::npos);
  EXPECT_NE(billed.out.find("0001010001"), std::string::npos);

  // T3 reads the meter again and now agrees: its new image replaces its readings, the conflict ends.
  read_day("2026-12", "T3", "2026-12-20 09:00:00", {{0, {{BoxVisit::without_check, 0, {"12600", "8500"}}}}});
  ok("collect 2026-12 " + image("T3", "2026-12"));
  EXPECT_EQ(ok("status 2026-12").out.find("conflicts:"), std::string::npos);
  EXPECT_EQ(billing("2026-12").at("0001010001")[3], "12600");
}

TEST_P(Rounds, ACollectKilledAtAnyMomentLeavesTheDatabaseAsBefore) {
  load_demo();
  ok(std::string("plan 2026-12 --terminal T1 --district ") + kCity);
  read_day("2026-12", "T1", "2026-12-18 09:00:00", kCityDay);
  const std::string before = db.dump();
  const auto started = std::chrono::steady_clock::now();
  ok("collect 2026-12 " + image("T1", "2026-12"));
  const auto took = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
  const std::string after = db.dump();
  ASSERT_NE(before, after);
  // Back to before, then collects killed at random moments of their run.
  db.execute("DELETE FROM reading");
  db.execute("DELETE FROM image");
  ASSERT_EQ(db.dump(), before);
  std::mt19937 random(27);
  int cut = 0, whole = 0;
  for (int i = 0; i < 12; ++i) {
    const pid_t child = start({"collect", "2026-12", image("T1", "2026-12")});
    std::this_thread::sleep_for(std::chrono::microseconds(random() % uint64_t(took.count() + 1)));
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    const std::string now = db.dump();
    ASSERT_TRUE(now == before || now == after) << "killed after " << i << ":\n" << now;
    if (now == after) {
      ++whole;
      db.execute("DELETE FROM reading");
      db.execute("DELETE FROM image");
    } else {
      ++cut;
    }
  }
  EXPECT_GT(cut, 0);
  ok("collect 2026-12 " + image("T1", "2026-12"));
  EXPECT_EQ(db.dump(), after);
}

// Collects run side by side (on PostgreSQL; SQLite's writers take turns). Two of one district
// still find their conflict: T1's collect is slowed down within its transaction while T3's,
// which reads one of T1's meters differently, comes in.
TEST_P(Rounds, CollectsOfOneDistrictAtOnceFindTheirConflict) {
  load_demo();
  ok(std::string("plan 2026-12 --terminal T1 --district ") + kCity);
  ok(std::string("plan 2026-12 --terminal T3 --district ") + kCity);
  read_day("2026-12", "T1", "2026-12-18 09:00:00", kCityDay);
  read_day("2026-12", "T3", "2026-12-19 09:00:00", {{0, {{BoxVisit::without_check, 0, {"12610", "8500"}}}}});
  if (GetParam() == Backend::postgres) {
    db.execute("CREATE FUNCTION slowly() RETURNS trigger LANGUAGE plpgsql AS "
               "$$ BEGIN PERFORM pg_sleep(0.2); RETURN NEW; END $$");
    db.execute("CREATE TRIGGER slowly BEFORE INSERT ON reading FOR EACH ROW WHEN (NEW.terminal = 'T1') "
               "EXECUTE FUNCTION slowly()");
  }
  const pid_t first = start({"collect", "2026-12", image("T1", "2026-12")});
  std::this_thread::sleep_for(std::chrono::milliseconds(800));  // T1's 8 readings take 1.6 s
  ok("collect 2026-12 " + image("T3", "2026-12"));
  int status = 0;
  waitpid(first, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const Result after = ok("status 2026-12");
  EXPECT_NE(after.out.find("3301020001  T1        17       8     9       5        1"), std::string::npos) << after.out;
  EXPECT_NE(after.out.find("3301020001  T3        17       2     9       0        1"), std::string::npos) << after.out;
}

// The status counts are kept, not counted per request: after each change that can alter them
// (collects, a repeat, a conflicting collect, a decision, a plan, a reload of master data that
// moves a meter to another district, a collect of an image that still has it in the old one) the kept counts of every period equal a fresh count of all,
// and a database from before the counts were kept gets them counted when it is migrated.
TEST_P(Rounds, KeptStatusCountsEqualAFreshCountAfterEveryChange) {
  load_demo();
  ok(std::string("plan 2026-12 --terminal T1 --district ") + kCity + " " + kVillage);
  ok(std::string("plan 2026-12 --terminal T3 --district ") + kCity);
  ok(std::string("plan 2027-01 --terminal T1 --district ") + kCity);
  ok(std::string("plan 2027-01 --terminal T2 --district ") + kPark);
  read_day("2026-12", "T1", "2026-12-18 09:00:00", kCityDay);
  read_day("2026-12", "T3", "2026-12-19 09:00:00", {{0, {{BoxVisit::without_check, 0, {"12610", "8500"}}}}});
  // The city's last box, read on an image prepared before the reload below.
  read_day("2027-01", "T1", "2027-01-18 09:00:00", {{0, {{BoxVisit::without_check, 4, {"27700", "11430", "42315", "6540"}}}}});
  const auto connection = rounds::open_database(db.spec(), false);
  auto all_status = [&] {
    return std::vector<rounds::Rows>{rounds::status(*connection, "2026-12"), rounds::status(*connection, "2027-01")};
  };
  auto expect_fresh = [&](const std::string& after) {
    const std::vector<rounds::Rows> kept = all_status();
    rounds::Transaction counting(*connection);  // rolled back: the kept counts stay as they were
    rounds::recount_all(*connection);
    const std::vector<rounds::Rows> fresh = all_status();
    for (size_t p = 0; p < kept.size(); ++p) EXPECT_EQ(kept[p].cells, fresh[p].cells) << "after " << after;
    return kept;
  };
  expect_fresh("the plans");
  ok("collect 2026-12 " + image("T1", "2026-12"));
  expect_fresh("a collect");
  ok("collect 2026-12 " + image("T1", "2026-12"));
  expect_fresh("the collect repeated");
  ok("collect 2026-12 " + image("T3", "2026-12"));
  EXPECT_EQ(expect_fresh("a conflicting collect")[0].cells[1],
            (std::vector<std::string>{kCity, "T3", "17", "2", "9", "0", "1"}));
  rounds::resolve(*connection, "2026-12", "0001010001", "3300104512300", "T3", "re-read on site", "tester");
  EXPECT_EQ(expect_fresh("a decision")[0].cells[1], (std::vector<std::string>{kCity, "T3", "17", "2", "9", "0", "0"}));
  ok(std::string("plan 2026-12 --terminal T2 --district ") + kPark);
  expect_fresh("a plan");
  // The city's last meter moves to the park's first box.
  const std::string demo = DEMO_DIR;
  std::string boxes = file_text(demo + "/bxk.csv");
  for (const auto& [from, to] : {std::pair<std::string, std::string>{"3301020001,4,单相四表位,14,", "3301020001,3,单相四表位,14,"},
                                 {"3301020002,3,单相六表位,18,", "3301020002,4,单相六表位,17,"}}) {
    ASSERT_NE(boxes.find(from), std::string::npos) << from;
    boxes.replace(boxes.find(from), from.size(), to);
  }
  std::ofstream(path("bxk.csv")) << boxes;
  ok("load " + demo + "/tqk.csv " + path("bxk.csv") + " " + demo + "/dfk.csv");
  const std::vector<rounds::Rows> reloaded = expect_fresh("a reload");
  EXPECT_EQ(reloaded[1].cells[0], (std::vector<std::string>{kCity, "T1", "16", "0", "16", "0", "0"}));
  EXPECT_EQ(reloaded[1].cells[1], (std::vector<std::string>{kPark, "T2", "13", "0", "13", "0", "0"}));
  // Its reading of the moved meter counts as read in the city and takes it off the park's unread.
  ok("collect 2027-01 " + image("T1", "2027-01"));
  const std::vector<rounds::Rows> moved = expect_fresh("a collect of a meter moved since");
  EXPECT_EQ(moved[1].cells[0][3] + "/" + moved[1].cells[0][4], "4/13");
  EXPECT_EQ(moved[1].cells[1][4], "12");

  db.execute("DROP TABLE status_count");
  db.execute("UPDATE schema_version SET version = 3");
  rounds::migrate(*connection);
  EXPECT_EQ(all_status()[0].cells, moved[0].cells);
  EXPECT_EQ(all_status()[1].cells, moved[1].cells);
}

// Rows go to the database in one go (a COPY on PostgreSQL) and come back as they were, whatever
// the characters an image's fields bring.
TEST_P(Rounds, StagedRowsKeepEveryCharacter) {
  load_demo();
  const auto connection = rounds::open_database(db.spec(), false);
  const std::vector<std::vector<std::string>> rows = {
      {"back\\slash", "tab\there"}, {"line\nfeed", "carriage\rreturn"}, {"\\N", ""},
      {"\\.", "'quoted' \"too\""}, {"\xe6\x8a\x84\xe8\xa1\xa8", "12600"}};
  const rounds::Staged staged(*connection, "staged_test", "SELECT account, meter FROM reading", rows);
  auto q = connection->prepare("SELECT account, meter FROM staged_test");
  std::set<std::vector<std::string>> back;
  while (q->step()) back.insert({q->text(0), q->text(1)});
  EXPECT_EQ(back, std::set<std::vector<std::string>>(rows.begin(), rows.end()));
}

// A collect that fails halfway (here its write refused by an index the test adds) leaves the
// database as it was and its connection fit for the next collect: nothing it staged stays behind,
// as it must not for a front end that keeps its connection open.
TEST_P(Rounds, ACollectThatFailsLeavesItsConnectionAsBefore) {
  load_demo();
  ok(std::string("plan 2026-12 --terminal T1 --district ") + kCity);
  ok(std::string("plan 2026-12 --terminal T3 --district ") + kCity);
  read_day("2026-12", "T1", "2026-12-18 09:00:00", kCityDay);
  read_day("2026-12", "T3", "2026-12-19 09:00:00", {{0, {{BoxVisit::without_check, 0, {"12610", "8500"}}}}});
  const auto connection = rounds::open_database(db.spec(), false);
  rounds::collect(*connection, "2026-12", {image("T1", "2026-12")});
  const std::string before = db.dump();
  db.execute("CREATE UNIQUE INDEX one_reading_a_meter ON reading (period, account, meter)");
  EXPECT_THROW(rounds::collect(*connection, "2026-12", {image("T3", "2026-12")}), std::runtime_error);
  EXPECT_EQ(db.dump(), before);
  db.execute("DROP INDEX one_reading_a_meter");
  EXPECT_EQ(rounds::collect(*connection, "2026-12", {image("T3", "2026-12")}),
            "collected 2 readings from 1 images for 2026-12");
  EXPECT_NE(ok("status 2026-12").out.find("3301020001  T3        17       2     9       0        1"),
            std::string::npos);
}

// Each refusal: exit 2, a message naming what and where, and the database as it was.
TEST_P(Rounds, BadInputIsRefusedAndWritesNothing) {
  load_demo();
  ok(std::string("plan 2026-12 --terminal T1 --district ") + kCity);
  ok(std::string("plan 2026-12 --terminal T2 --district ") + kPark);
  ok(std::string("plan 2027-01 --terminal T1 --district ") + kCity);
  read_day("2026-12", "T1", "2026-12-18 09:00:00", kCityDay);
  ok("prepare 2026-12 T2 " + image("T2", "2026-12"));
  // An image whose store fails its check: both FAT images overwritten.
  const std::string broken = path("broken.img");
  fs::copy_file(image("T1", "2026-12"), broken);
  {
    std::fstream f(broken, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(0x1D0000);
    const std::string junk(0x20000, '\x5A');
    f.write(junk.data(), std::streamsize(junk.size()));
  }
  const std::string demo = DEMO_DIR;
  // The demo's image, made by flashtool: all three districts, no round named.
  const std::string foreign = path("demo.img");
  ASSERT_EQ(std::system((std::string(FLASHTOOL) + " create " + foreign + " && " + FLASHTOOL + " import " + foreign +
                         " " + demo + "/tqk.csv " + demo + "/bxk.csv " + demo + "/dfk.csv >/dev/null").c_str()),
            0);
  std::ofstream(path("bxk.csv")) << file_text(demo + "/bxk.csv").substr(0, file_text(demo + "/bxk.csv").rfind("50003"))
                                 << "50003,杨柳村3号台区,3301050013,4,单相六表位,99,杨柳村东头晒谷场边,0,,,\n";
  const std::string before = db.dump();
  struct Case {
    std::string args, says;
  };
  const Case cases[] = {
      {"collect 2026-12 " + broken, broken},
      {"collect 2026-12 " + path("missing.img"), "missing.img"},
      {"collect 2026-12 " + image("T2", "2026-12") + " --terminal T1", "prepared for the terminal T2"},
      {"collect 2026-12 " + foreign, "names no terminal"},
      {"collect 2026-12 " + foreign + " --terminal T1", "the district 3301020002 was not given to T1"},
      {"collect 2031-01 " + image("T1", "2026-12"), "never planned"},
      {"collect 2027-01 " + image("T1", "2026-12"), "prepared for 2026-12"},
      {"prepare 2031-01 T1 " + path("x.img"), "never planned"},
      {"prepare 2027-01 T9 " + path("x.img"), "T9"},
      {"plan 2026-13 --terminal T1 --district " + std::string(kCity), "2026-13"},
      {"plan 2026-12 --terminal T1 --district 999", "no district 999"},
      {"load " + demo + "/tqk.csv " + path("bxk.csv") + " " + demo + "/dfk.csv", "line 13: records 99 to 102 of"},
      {"load " + demo + "/tqk.csv " + demo + "/bxk.csv", "dfk.dbf is missing"},
      {"status 2031-01", "never planned"},
      {"history 0009999999", "no account"},
  };
  for (const Case& c : cases) {
    const Result r = run(c.args);
    EXPECT_EQ(r.status, 2) << c.args << ":\n" << r.errors;
    EXPECT_NE(r.errors.find(c.says), std::string::npos) << c.args << ":\n" << r.errors;
    EXPECT_EQ(db.dump(), before) << c.args;
  }
  EXPECT_FALSE(fs::exists(path("x.img")));

  // A database of a newer schema.
  db.execute("UPDATE schema_version SET version = 99");
  const std::string newer = db.dump();
  const Result r = run("status 2026-12");
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.errors.find("schema version 99"), std::string::npos) << r.errors;
  EXPECT_EQ(db.dump(), newer);
}

INSTANTIATE_TEST_SUITE_P(Sqlite, Rounds, ::testing::Values(Backend::sqlite));
INSTANTIATE_TEST_SUITE_P(Postgres, Rounds, ::testing::Values(Backend::postgres));

// A server that is not there: a clear message, the password never shown.
TEST(PostgresServer, ThatIsNotThereIsNamedWithoutItsPassword) {
  test::ScratchDir dir("rounds_no_server");
  const auto [status, out, errors] =
      test::run_command(std::string(ROUNDS) + " --db postgresql://clerk:s3cret@127.0.0.1:1/rounds status 2026-12",
                        dir.path() / "stderr.txt");
  EXPECT_EQ(status, 2);
  EXPECT_NE(errors.find("postgresql://clerk@127.0.0.1:1/rounds: cannot reach the database server"), std::string::npos)
      << errors;
  EXPECT_EQ(out.find("s3cret"), std::string::npos) << out;
  EXPECT_EQ(errors.find("s3cret"), std::string::npos) << errors;
}

}  // namespace
