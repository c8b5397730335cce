// flashtool report after a scripted day of readings on the demo image: its counts are the ones
// the terminal's own unread query and statistics screens show for the same image, its page
// shows its bars in a browser, and bad images and tables are refused without writing anything.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>
#include "board_fixture.h"
#include "command_run.h"
#include "png_picture.h"
#include "scratch_dir.h"
#include "store/filecore.h"

namespace {

namespace fs = std::filesystem;
using Screen = std::vector<std::string>;

using test::file_text;
using Result = test::CommandResult;
using test::Picture;
using test::read_png;

Result run(const std::string& command, const fs::path& dir) {
  return test::run_command(command, dir / "stderr.txt");
}

int number_after(const std::string& line, const std::string& label) {
  const size_t at = line.find(label);
  EXPECT_NE(at, std::string::npos) << "no \"" << label << "\" in \"" << line << "\"";
  return at == std::string::npos ? -1 : std::atoi(line.c_str() + at + label.size());
}

// What the terminal's unread query shows for a district: its list and its summary.
struct Query {
  std::string title;
  std::map<std::string, int> unread_by_box;
  int with_unread, unread, boxes, tagged, ordinary;
};

Query query(const Screen& list, const Screen& summary) {
  Query q{list[0], {}, 0, 0, 0, 0, 0};
  static const std::regex line(R"((\S+) +未抄表(\d+))");
  for (size_t row = 2; row < list.size(); ++row) {
    std::smatch m;
    if (std::regex_match(list[row], m, line)) q.unread_by_box[m[1]] = std::stoi(m[2]);
  }
  if (summary[0].find("恭喜") == std::string::npos) {
    q.with_unread = number_after(summary[2], "有未抄表箱");
    q.unread = number_after(summary[4], "未抄电表");
  }
  q.boxes = number_after(summary[8], "表箱总数");
  q.tagged = number_after(summary[10], "电子标签");
  q.ordinary = number_after(summary[12], "普通表箱");
  return q;
}

// A district of the report's text.
struct Reported {
  std::string name;
  std::map<std::string, int> unread_by_box;  // boxes with unread meters only
  int boxes = -1, tagged = -1, ordinary = -1, with_unread = -1, forced = -1, dated = -1;
  int meters = -1, read = -1, unread = -1;
};

struct ReportText {
  std::vector<Reported> districts;
  Reported all;                             // the counts of all districts
  int meters = -1, read = -1, unread = -1;  // the whole meter table
  std::vector<std::string> second_looks;    // "box position question"
};

ReportText parse(const std::string& text) {
  static const std::regex district(R"(district \d+: (.*) \(\d+\))");
  static const std::regex boxes(
      R"(  boxes (\d+): tagged (\d+), ordinary (\d+), with unread meters (\d+), forced after tag mismatch (\d+), )"
      R"(with reading date and time (\d+))");
  static const std::regex meters(R"(  meters (\d+): read (\d+), unread (\d+))");
  static const std::regex box(R"(  (\d+) +(\d+) +(\d+) +(\d+) .*)");
  static const std::regex table(R"(meter table: meters (\d+), read (\d+), unread (\d+))");
  static const std::regex look(R"(  \S+ +(\d+) +(\d+) +\S+ +\S+ +\S+ +\S+ +\S+ +(.+))");
  ReportText r;
  std::istringstream lines(text);
  bool in_districts = true, in_looks = false;
  for (std::string l; std::getline(lines, l);) {
    std::smatch m;
    if (l == "all districts") in_districts = false;
    if (l.starts_with("Readings worth a second look")) in_looks = true;
    if (std::regex_match(l, m, district)) {
      r.districts.push_back({m[1], {}});
    } else if (std::regex_match(l, m, boxes) && (!in_districts || !r.districts.empty())) {
      Reported& d = in_districts ? r.districts.back() : r.all;
      d.boxes = std::stoi(m[1]), d.tagged = std::stoi(m[2]), d.ordinary = std::stoi(m[3]);
      d.with_unread = std::stoi(m[4]), d.forced = std::stoi(m[5]), d.dated = std::stoi(m[6]);
    } else if (in_districts && !r.districts.empty() && std::regex_match(l, m, meters)) {
      Reported& d = r.districts.back();
      d.meters = std::stoi(m[1]), d.read = std::stoi(m[2]), d.unread = std::stoi(m[3]);
    } else if (in_districts && !r.districts.empty() && std::regex_match(l, m, box)) {
      if (std::stoi(m[4]) > 0) r.districts.back().unread_by_box[m[1]] = std::stoi(m[4]);
    } else if (std::regex_match(l, m, table)) {
      r.meters = std::stoi(m[1]), r.read = std::stoi(m[2]), r.unread = std::stoi(m[3]);
    } else if (in_looks && std::regex_match(l, m, look)) {
      r.second_looks.push_back(m[1].str() + " " + m[2].str() + " " + m[3].str());
    }
  }
  return r;
}

// The pictures of a page, one SVG element a line.
std::string charts_of(const std::string& page) {
  std::string charts;
  for (size_t at = page.find("<svg"); at != std::string::npos; at = page.find("<svg", at)) {
    const size_t end = page.find("</svg>", at) + 6;
    for (; at < end; ++at) {
      charts += page[at];
      if (page[at] == '>' && page[at + 1] == '<') charts += '\n';
    }
    charts += '\n';
  }
  return charts;
}

// The demo image after the scripted day, in a folder of the test's own.
class DemoDay : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::copy_file(BOXREADER_DEMO_IMAGE, image);
    const Result day = run(std::string(BOXREADER) + " --plain --flash " + image + " --script " + DAY_SCRIPT, dir);
    ASSERT_EQ(day.status, 0) << day.errors;
    std::istringstream lines(day.out);
    for (std::string l; std::getline(lines, l);) {
      if (screens.empty() || screens.back().size() == 20) screens.emplace_back();
      screens.back().push_back(l);
    }
    ASSERT_EQ(screens.size(), 7u) << day.out;  // three queries of two screens, the statistics
  }

  Result flashtool(const std::string& args) { return run(std::string(FLASHTOOL) + " " + args, dir); }

  test::ScratchDir scratch{"flashtool_report"};
  const fs::path dir = scratch.path();
  const std::string image = (dir / "day.img").string();
  std::vector<Screen> screens;
};

}  // namespace

TEST_F(DemoDay, ReportCountsAreTheTerminalsOwnScreens) {
  const Result report = flashtool("report " + image + " --lang en");
  ASSERT_EQ(report.status, 0) << report.errors;
  const ReportText r = parse(report.out);
  ASSERT_EQ(r.districts.size(), 3u) << report.out;

  // The script queries the districts in the order 1, 3, 2.
  const size_t queried[] = {0, 2, 1};
  for (size_t i = 0; i < 3; ++i) {
    const Query q = query(screens[2 * i], screens[2 * i + 1]);
    const Reported& d = r.districts[queried[i]];
    SCOPED_TRACE(d.name);
    EXPECT_TRUE(q.title.starts_with(d.name)) << q.title;
    EXPECT_EQ(d.with_unread, q.with_unread);
    EXPECT_EQ(d.unread, q.unread);
    EXPECT_EQ(d.boxes, q.boxes);
    EXPECT_EQ(d.tagged, q.tagged);
    EXPECT_EQ(d.ordinary, q.ordinary);
    EXPECT_EQ(d.unread_by_box, q.unread_by_box);
    EXPECT_EQ(d.meters, d.read + d.unread);
  }
  const Screen& statistics = screens[6];
  EXPECT_EQ(r.meters, number_after(statistics[3], "总数:"));
  EXPECT_EQ(r.read, number_after(statistics[5], "已抄:"));
  EXPECT_EQ(r.unread, number_after(statistics[7], "未抄:"));

  // The counts of all districts are their sums.
  for (int Reported::*count : {&Reported::boxes, &Reported::tagged, &Reported::ordinary, &Reported::with_unread,
                               &Reported::forced, &Reported::dated}) {
    int sum = 0;
    for (const Reported& d : r.districts) sum += d.*count;
    EXPECT_EQ(r.all.*count, sum);
  }

  // What the terminal does not count: the marks of the day's boxes and the questions it asked.
  EXPECT_EQ(r.districts[0].forced, 1);
  EXPECT_EQ(r.districts[0].dated, 4);
  EXPECT_EQ(r.districts[2].dated, 2);  // one box of an earlier day
  EXPECT_EQ(r.second_looks, (std::vector<std::string>{"10001 04 not moved", "10002 02 roll-over",
                                                       "10003 02 under half the reference", "50001 03 roll-over",
                                                       "50002 02 not moved"}));
}

// The default report speaks the terminal's words; it lists the meters read with the day their
// box was read, and the text, the CSV and the district pages hold the same meters.
TEST_F(DemoDay, ChineseReportListsTheReadMetersInTextCsvAndPages) {
  const std::string page = (dir / "report.html").string(), table = (dir / "report.csv").string();
  const Result report = flashtool("report " + image + " --html " + page + " --csv " + table);
  ASSERT_EQ(report.status, 0) << report.errors;
  fs::create_directories(REPORT_OUT);
  std::ofstream(fs::path(REPORT_OUT) / "demo_day.txt") << report.out;
  EXPECT_TRUE(std::regex_search(report.out, std::regex(R"(^抄表报告\n  报告日期  20\d\d-\d\d-\d\d\n  映像      )" +
                                                       image + R"(\n  最早抄表  2009-06-13 14:22:07\n  最晚抄表  2009-06-20 08:30:09\n)")))
      << report.out;
  for (const char* word : {"台区 1: 城东变1号台区 (3301020001)", "表箱", "已抄", "未抄", "起码", "止码", "表量", "倍率",
                           "标签不符强制抄表 1", "未检测到卡后强制抄表([0] 强制抄表)不留标记"})
    EXPECT_NE(report.out.find(word), std::string::npos) << word;
  EXPECT_NE(report.out.find("已抄电表(按抄表顺序): 16\n"), std::string::npos);
  EXPECT_TRUE(std::regex_search(report.out, std::regex("\n  城东变1号台区 +10002 +02 +0001020006 +3300104512385 +9987 +120 +1 +133 +"
                                                       "2009-06-20 08:30:03\n")))
      << report.out;
  EXPECT_NE(report.errors.find("flashtool: reported 3 districts, 40 meters, 16 read, wrote " + page +
                               " and 3 pages in " + (dir / "report").string() + "/, wrote " + table + " in "),
            std::string::npos)
      << report.errors;

  // The read meters' accounts in walk order, as each output has them.
  auto accounts_of = [](const std::string& text, const std::regex& row) {
    std::string found;
    for (std::sregex_iterator m(text.begin(), text.end(), row), end; m != end; ++m) found += (*m)[1].str() + " ";
    return found;
  };
  const std::string listed = report.out.substr(report.out.find("已抄电表"), report.out.find("未抄电表(") - report.out.find("已抄电表"));
  const std::string in_text = accounts_of(listed, std::regex(R"( (00\d{8}) )"));
  EXPECT_EQ(std::count(in_text.begin(), in_text.end(), ' '), 16) << in_text;
  EXPECT_EQ(accounts_of(file_text(table), std::regex(R"(,(00\d{8}),[^,]*,[^,]*,1,)")), in_text);
  std::string in_pages;
  for (int d = 1; d <= 3; ++d) {
    const std::string district = file_text(dir / "report" / ("district-" + std::to_string(d) + ".html"));
    const size_t from = district.find("已抄电表"), to = district.find("未抄电表(");
    ASSERT_LT(from, to) << d;
    in_pages += accounts_of(district.substr(from, to - from), std::regex(R"(<td class="n">(00\d{8})</td>)"));
    EXPECT_NE(file_text(page).find("<a href=\"report/district-" + std::to_string(d) + ".html\">"), std::string::npos);
  }
  EXPECT_EQ(in_pages, in_text);
  // Each district's consumption, and that of all, is the sum of its read meters' as listed.
  std::map<std::string, long> summed;
  long all = 0;
  static const std::regex read_row(R"(\n  (\S+) +\d+ +\d+ +\d+ +\d+ +\d+ +\d+ +\d+ +(\d+) +\d{4}-)");
  for (std::sregex_iterator m(listed.begin(), listed.end(), read_row), end; m != end; ++m) {
    summed[(*m)[1]] += std::stol((*m)[2]);
    all += std::stol((*m)[2]);
  }
  EXPECT_EQ(all, 2922) << listed;
  for (const auto& [district, sum] : summed)
    EXPECT_TRUE(std::regex_search(report.out, std::regex(district + R"( \(\d+\)\n(.*\n){1,3}  表量 )" + std::to_string(sum) + "\n")))
        << district << " " << sum;
  EXPECT_NE(report.out.find("\n  表量 " + std::to_string(all) + "\n"), std::string::npos);
  // The chart's legend names both colours.
  for (const char* legend : {"直接接受", "终端会提问: 低于参考表量一半或高于两倍"})
    EXPECT_NE(file_text(page).find(legend), std::string::npos) << legend;
  // The pictures are the ones looked at in a browser and kept with the test; the ones drawn now
  // are left beside the page's screenshot, to be looked at and kept in their place when the
  // drawing changes.
  const std::string charts = charts_of(file_text(page));
  std::ofstream(fs::path(REPORT_OUT) / "demo_day_charts.svg") << charts;
  EXPECT_EQ(charts, file_text(DEMO_DAY_CHARTS));
}

// Some districts only, in the report's order, their stamps alone in the header; what the image
// does not hold and languages it does not speak are refused with status 2, nothing written.
TEST_F(DemoDay, DistrictsAndLanguageAreChosen) {
  const Result some = flashtool("report " + image + " --lang en --district 3301050013 --district 3301020001");
  ASSERT_EQ(some.status, 0) << some.errors;
  const ReportText r = parse(some.out);
  ASSERT_EQ(r.districts.size(), 2u) << some.out;
  EXPECT_EQ(r.districts[0].name, "城东变1号台区");
  EXPECT_EQ(r.districts[1].name, "杨柳村3号台区");
  EXPECT_NE(some.out.find("  earliest reading  2009-06-13 14:22:07\n"), std::string::npos) << some.out;
  const Result one = flashtool("report " + image + " --district 3301020002");
  EXPECT_NE(one.out.find("  最早抄表  无\n"), std::string::npos) << one.out;

  const std::string page = (dir / "refused.html").string(), table = (dir / "refused.csv").string();
  struct Case {
    std::string args, message;
  } cases[] = {
      {"--district 3301020001 --district 999", "no district 999 in the image; it holds 3301020001, 3301020002, 3301050013"},
      {"--lang fr", "--lang takes zh or en, not 'fr'"},
  };
  for (const Case& c : cases) {
    const Result r = flashtool("report " + image + " " + c.args + " --html " + page + " --csv " + table);
    EXPECT_EQ(r.status, 2) << c.args;
    EXPECT_NE(r.errors.find(c.message), std::string::npos) << r.errors;
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(fs::exists(page) || fs::exists(table) || fs::exists(dir / "refused")) << c.args;
  }
}

namespace {

constexpr uint32_t kRead = 0x2E7D32, kUnread = 0xC62828;  // the page's bar colours

// A district's bar: the rows it covers and its read and unread lengths along its middle.
struct Bar {
  int top, height, read, unread;
};

std::vector<Bar> bars(const Picture& p) {
  std::vector<Bar> found;
  for (int y = 0, top = -1; y <= p.height; ++y) {
    bool coloured = false;
    for (int x = 0; y < p.height && x < p.width && !coloured; ++x) coloured = p.is(x, y, kRead) || p.is(x, y, kUnread);
    if (coloured && top < 0) top = y;
    if (coloured || top < 0) continue;
    Bar bar{top, y - top, 0, 0};
    const int middle = top + bar.height / 2;
    for (int x = 0; x < p.width; ++x) {
      bar.read += p.is(x, middle, kRead);
      bar.unread += p.is(x, middle, kUnread);
    }
    if (bar.height >= 16) found.push_back(bar);  // not the legend's small squares
    top = -1;
  }
  return found;
}

}  // namespace

TEST_F(DemoDay, PageShowsTheBarsInABrowser) {
  if (!fs::exists(CHROMIUM)) GTEST_SKIP() << CHROMIUM << " is not installed";
  const std::string page = (dir / "report.html").string(), table = (dir / "report.csv").string();
  const Result report = flashtool("report " + image + " --lang en --html " + page + " --csv " + table);
  ASSERT_EQ(report.status, 0) << report.errors;
  const std::string html = file_text(page);
  for (const char* outside : {"<script", "http:", "https:", "src=", "url(", "<link"})
    EXPECT_EQ(html.find(outside), std::string::npos) << outside;
  const std::string csv = file_text(table);
  EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 41) << "a heading and a row per meter";

  fs::create_directories(REPORT_OUT);
  const std::string screenshot = (fs::path(REPORT_OUT) / "demo_day.png").string();
  fs::remove(screenshot);
  const std::string browser = std::string("timeout 120 ") + CHROMIUM +
                              " --headless --disable-gpu --disable-quic --no-first-run"
                              " --disable-background-networking --disable-component-update --disable-sync"
                              " --user-data-dir=" + (dir / "profile").string() +
                              (geteuid() == 0 ? " --no-sandbox" : "") +
                              " --hide-scrollbars --force-device-scale-factor=1 --window-size=1000,1000"
                              " --screenshot=" + screenshot + " file://" + page;
  const Result shot = run(browser + " >/dev/null", dir);
  ASSERT_EQ(shot.status, 0) << shot.errors;
  const Picture p = read_png(screenshot);
  ASSERT_EQ(p.width, 1000) << screenshot;

  // One bar per district in the order of the report, read against unread as counted, on one
  // scale for all: 10 of 17 read, 0 of 12, 6 of 11.
  const std::vector<Bar> b = bars(p);
  ASSERT_EQ(b.size(), 3u);
  const int read[] = {10, 0, 6}, meters[] = {17, 12, 11};
  const double scale = double(b[0].read + b[0].unread) / meters[0];
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(b[i].read + b[i].unread, meters[i] * scale, 1.0);
    EXPECT_NEAR(b[i].read, read[i] * scale, 1.0);
    if (i > 0) EXPECT_GT(b[i].top, b[i - 1].top);
  }
}

namespace {

// A copy of the demo image whose store fails its check: a chain of bxk.dbf that loops.
void damage_store(const std::string& from, const std::string& to) {
  test::BoardFixture board;
  board.flash->load(0, from);
  fs_init();
  const int h = fs_fexist("bxk.dbf");
  ASSERT_GE(h, 0);
  k_FAT[k_FAT[k_Flist[h].first_block]] = k_Flist[h].first_block;
  s_SaveFAT();
  std::ofstream(to, std::ios::binary)
      .write(reinterpret_cast<const char*>(board.flash->data()), std::streamsize(sim::FlashImage::kSize));
}

// A copy of the image with the version byte of the table whose first field is `field` changed.
void damage_table(const std::string& from, const std::string& to, const std::string& field) {
  std::string bytes = file_text(from);
  const size_t descriptor = bytes.find(field + std::string(11 - field.size(), '\0'));
  ASSERT_NE(descriptor, std::string::npos);
  bytes[descriptor - 32] = 0x04;
  std::ofstream(to, std::ios::binary) << bytes;
}

}  // namespace

TEST(Report, BadImagesAndTablesGetTheirMessageAndNothingIsWritten) {
  test::ScratchDir scratch("flashtool_report_bad");
  auto path = [&](const std::string& name) { return scratch.file(name); };
  auto tool = [&](const std::string& args) { return run(std::string(FLASHTOOL) + " " + args, scratch.path()); };
  auto table = [&](const std::string& name, const std::string& csv) {
    std::ofstream(path(name + ".csv")) << csv;
    return path(name + ".csv");
  };
  const std::string demo = std::string(DEMO_DIR) + "/";
  auto image = [&](const std::string& name, const std::string& files) {
    EXPECT_EQ(tool("create " + path(name)).status, 0);
    if (!files.empty()) EXPECT_EQ(tool("import " + path(name) + " " + files + " --unchecked").status, 0);
    return path(name);
  };

  damage_store(BOXREADER_DEMO_IMAGE, path("loop.img"));
  damage_table(BOXREADER_DEMO_IMAGE, path("version.img"), "BXH");
  struct Case {
    std::string image, message;
  } cases[] = {
      {path("loop.img"), "loop.img: file bxk.dbf: the chain comes back to block"},
      {path("version.img"), "bxk.dbf: the version byte 0x04 is not one of a dBASE table"},
      {image("blank.img", ""), "blank.img holds no file store"},
      {image("only.img", demo + "tqk.csv"), "no bxk.dbf, dfk.dbf in the store; the report reads tqk.dbf, bxk.dbf and dfk.dbf"},
      {image("narrow.img", demo + "tqk.csv " + demo + "dfk.csv " + table("bxk", "BXH:C:8,BS:N:3\n10001,4\n")),
       "bxk.dbf has 2 fields; the terminal uses 11"},
      {image("short.img", demo + "tqk.csv " + demo + "bxk.csv " +
                              table("dfk", "CBBZ:C:1,HH:C:10,YHLB:C:8,QM:N:10:2,CKDL:N:7,ZM:N:10:2,DL:N:10:2,DBLX:C:12,"
                                           "EDDL:C:10,BWH:C:4,WS:C:1,HM:C:30,YDDZ:C:40,LXDH:C:11,SYDL:N:7\n1,0001010001,,,,,,,,,,,,,\n")),
       "dfk.dbf has 15 fields; the terminal uses 16"},  // the multiplier missing
      {image("beyond.img", demo + "bxk.csv " + demo + "dfk.csv " + table("tqk", "TQBH:C:16,TQMC:C:20,QSBX:N:7,BXSL:N:7\n1,a,11,3\n")),
       "tqk.dbf record 1 (district 1), its boxes: records 11 to 13 of bxk.dbf, which has 12"},
  };
  for (const Case& c : cases) {
    const Result r = tool("report " + c.image + " --html " + path("out.html") + " --csv " + path("out.csv"));
    EXPECT_EQ(r.status, 1) << c.message;
    EXPECT_NE(r.errors.find(c.message), std::string::npos) << r.errors;
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(fs::exists(path("out.html")) || fs::exists(path("out.csv"))) << c.message;
  }
}

namespace {

// The heading and the first row of the demo meter table's CSV.
struct DemoMeter {
  std::string heading, row;
  DemoMeter() {
    std::istringstream demo(file_text(std::string(DEMO_DIR) + "/dfk.csv"));
    std::getline(demo, heading);
    std::getline(demo, row);
  }
};

constexpr const char* kDistrictHeading = "TQBH:C:16,TQMC:C:20,QSBX:N:7,BXSL:N:7\n";
constexpr const char* kBoxHeading =
    "BXH:C:8,TQMC:C:20,TQBH:C:16,BS:N:3,BXLX:C:12,QSXH:N:5,FW:C:40,BQ:C:1,CBRQ:C:6,CBSJ:C:6,QZ:C:1\n";

// An image in the folder of the tables given as CSV (headings and rows), made by create and
// import with the options.
std::string image_of(const test::ScratchDir& scratch, const std::string& name, const std::string& tqk,
                     const std::string& bxk, const std::string& dfk, const std::string& options = "") {
  std::string tables;
  for (const auto& [table, csv] : {std::pair{"tqk", tqk}, {"bxk", bxk}, {"dfk", dfk}}) {
    std::ofstream(scratch.file(std::string(table) + ".csv")) << csv;
    tables += " " + scratch.file(std::string(table) + ".csv");
  }
  const std::string tool = std::string(FLASHTOOL) + " ", image = scratch.file(name);
  EXPECT_EQ(run(tool + "create " + image, scratch.path()).status, 0);
  const Result import = run(tool + "import " + image + tables + options, scratch.path());
  EXPECT_EQ(import.status, 0) << import.errors;
  return image;
}

}  // namespace

// A district of 1,200 unread meters: its page lists the first 500, and the rest go on over pages
// of their own, linked from it, in walk order.
TEST(Report, ALongListGoesOnOverPagesOfItsOwn) {
  test::ScratchDir scratch("flashtool_report_pages");
  const DemoMeter demo;
  const std::string rest = demo.row.substr(demo.row.find(',', 2));  // after the read flag and the account
  std::string meters = demo.heading + "\n";
  for (int m = 1; m <= 1200; ++m) meters += "0," + std::to_string(9000000000LL + m) + rest + "\n";
  const std::string image = image_of(scratch, "long.img", std::string(kDistrictHeading) + "7,长台区,1,2\n",
                                     std::string(kBoxHeading) + "1,长台区,7,600,a,1,b,0,,,\n2,长台区,7,600,a,601,b,0,,,\n",
                                     meters);
  ASSERT_EQ(run(std::string(FLASHTOOL) + " report " + image + " --html " + scratch.file("long.html"), scratch.path()).status, 0);

  const fs::path pages = scratch.path() / "long";
  const std::string first = file_text(pages / "district-1.html");
  EXPECT_NE(first.find("分页: 1 <a href=\"district-1-unread-2.html\">2</a> <a href=\"district-1-unread-3.html\">3</a>"),
            std::string::npos);
  EXPECT_FALSE(fs::exists(pages / "district-1-unread-4.html"));
  static const std::regex account(R"(<td class="n">(9\d{9})</td>)");
  long long expected = 9000000001LL;
  for (const std::string& text : {first.substr(first.find("未抄电表(")), file_text(pages / "district-1-unread-2.html"),
                                  file_text(pages / "district-1-unread-3.html")}) {
    size_t rows = 0;
    for (std::sregex_iterator m(text.begin(), text.end(), account), end; m != end; ++m, ++rows, ++expected)
      ASSERT_EQ(std::stoll((*m)[1]), expected);
    EXPECT_EQ(rows, expected <= 9000001200LL ? 500u : 200u);
  }
  EXPECT_EQ(expected, 9000001201LL);
}

// The chart's bins at their bounds, in quarters of the reference up to twice it and halves
// beyond, and a reference field of 8 characters, which import refuses but a table from
// elsewhere may hold: the chart bins that meter by the reference the terminal compares with
// (its first 7 characters, "0000010"), as the question the report lists does.
TEST(Report, TheChartBinsAtTheirBoundsByTheReferenceTheTerminalComparesWith) {
  test::ScratchDir scratch("flashtool_report_reference");
  DemoMeter demo;
  demo.heading.replace(demo.heading.find("CKDL:N:7"), 8, "CKDL:N:8");
  std::vector<std::string> cells;
  std::istringstream split(demo.row);
  for (std::string cell; std::getline(split, cell, ',');) cells.push_back(cell);
  const struct {
    const char* reference;
    int consumption;
    size_t bin;
  } meters[] = {{"100", 24, 0},  {"100", 25, 1},  {"100", 49, 1},  {"100", 50, 2},  {"100", 200, 7},  {"100", 201, 8},
                {"100", 250, 8}, {"100", 251, 9}, {"100", 300, 9}, {"100", 301, 10}, {"00000100", 150, 10}};
  std::string csv = demo.heading + "\n";
  std::array<int, 11> expected{};
  for (size_t i = 0; i < std::size(meters); ++i) {
    cells[3] = "1000", cells[4] = meters[i].reference;  // QM CKDL ZM DL, and the position BWH
    cells[5] = std::to_string(1000 + meters[i].consumption), cells[6] = std::to_string(meters[i].consumption);
    cells[9] = std::to_string(10 + i);
    for (size_t c = 0; c < cells.size(); ++c) csv += (c ? "," : "") + cells[c];
    csv += "\n";
    ++expected[meters[i].bin];
  }
  const std::string image = image_of(scratch, "wide.img", std::string(kDistrictHeading) + "7,a,1,1\n",
                                     std::string(kBoxHeading) + "1,a,7,11,a,1,b,0,,,\n", csv, " --unchecked");
  const Result report = run(std::string(FLASHTOOL) + " report " + image + " --lang en --html " + scratch.file("wide.html"),
                            scratch.path());
  ASSERT_EQ(report.status, 0) << report.errors;
  const std::vector<std::string> looks = parse(report.out).second_looks;
  EXPECT_NE(std::find(looks.begin(), looks.end(), "1 20 over twice the reference"), looks.end()) << report.out;

  const std::string page = file_text(scratch.file("wide.html"));
  const size_t chart = page.find("<title>Consumption against reference</title>");
  ASSERT_NE(chart, std::string::npos);
  static const std::regex text(R"(<text [^>]*>([^<]*)</text>)");
  std::vector<std::string> texts;
  const std::string svg = page.substr(chart, page.find("</svg>", chart) - chart);
  for (std::sregex_iterator m(svg.begin(), svg.end(), text), end; m != end; ++m) texts.push_back((*m)[1]);
  ASSERT_GE(texts.size(), 22u);
  for (size_t bin = 0; bin < 11; ++bin)  // each bar's count, then its bin
    EXPECT_EQ(texts[2 * bin], std::to_string(expected[bin])) << texts[2 * bin + 1];
  EXPECT_EQ(texts[21], "&gt;3");
}
