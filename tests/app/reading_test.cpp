// The reading work on a small district: the box walk, the reading entry with its questions,
// the stamps it leaves in the tables, the lookup and the statistics.
#include <gtest/gtest.h>
#include <algorithm>
#include <cstring>
#include <functional>
#include "app/main.h"
#include "app_image.h"
#include "scratch_dir.h"
#include "sim/tags/mifare_dump.h"
#include "hw/regs.h"
#include "term/key.h"
#include "term/lcd.h"
#include "term/target.h"

namespace {

using apptest::Screen;
using apptest::shows;

// District 1 (测试1号台区): boxes 000101 (meters A0001, A0002), 000102 (A0003, A0004), 000103
// (A0005). District 2: box 000201 (A0006). A0002 and A0005 are read already.
struct District : apptest::ImageRun {
  District() : ImageRun(DISTRICT_IMAGE) {}
};

using apptest::kToWalk;

// Box 000101's tag with one change, as a dump in dir.
std::string changed_tag(const test::ScratchDir& dir, const char* name,
                        const std::function<void(sim::MifareDump&)>& change) {
  auto tag = sim::MifareDump::load(std::string(DISTRICT_TAGS) + "/tag1.mfd");
  change(tag);
  tag.save(dir.file(name));
  return dir.file(name);
}

}  // namespace

TEST(Walk, BoxScreensAndNavigation) {
  District d;
  auto run = d.run(std::string(kToWalk) +
                   "screen\nkey DOWN\nscreen\nkey 2\nscreen\nkey DOWN\nscreen\n"
                   "key ENTER\nkey 1\nkey UP\nscreen\nkey ENTER\nscreen\n");
  ASSERT_EQ(run.status, 0);
  ASSERT_EQ(run.screens.size(), 6u);
  const Screen& first = run.screens[0];
  EXPECT_EQ(first[0], "测试1号台区");
  EXPECT_EQ(first[2], "表箱号000101 1/3");
  EXPECT_EQ(first[5], "■下一表箱:000102");
  EXPECT_EQ(first[7], "方位:一号楼西侧");  // the location of the box to walk to
  EXPECT_TRUE(shows(first, "[确认]扫描抄表"));
  EXPECT_TRUE(shows(first, "[清除]退    出"));
  EXPECT_EQ(run.screens[1][2], "表箱号000102 2/3");
  EXPECT_TRUE(shows(run.screens[1], "□下一表箱:000103"));
  EXPECT_EQ(run.screens[2][2], "表箱号000103 3/3");  // "2": the last box
  EXPECT_EQ(run.screens[2][7], "这是最后一个表箱:");
  EXPECT_EQ(run.screens[3][0], "已到最后一个表箱");
  EXPECT_EQ(run.screens[4][0], "已到第一个表箱");  // "1", then UP at the first box
  EXPECT_EQ(run.screens[5][2], "表箱号000101 1/3");  // which stays on screen
}

TEST(Walk, ForcedReadingOfABoxStoresTheReadingAndStampsTheBox) {
  District d;
  auto run = d.run(std::string(kToWalk) +
                   "key 0\nscreen\n"                        // forced reading: meter A0001
                   "key ENTER\nkey 1\nkey 1\nkey 5\nkey 0\nkey ENTER\nscreen\n"
                   "key 1\nscreen\n"                        // next meter: A0002, read
                   "key CLEAR\nscreen\n");                  // box complete: back to the walk
  ASSERT_EQ(run.status, 0);
  ASSERT_EQ(run.screens.size(), 4u);
  const Screen& meter = run.screens[0];
  EXPECT_EQ(meter[0], "台区:测试1号台区");
  EXPECT_EQ(meter[2], "表箱:000101-0[2]");  // the meter count goes over the end of the line
  EXPECT_EQ(meter[4], "厂号:F0001");
  EXPECT_TRUE(shows(meter, "倍率:1"));
  EXPECT_TRUE(shows(meter, "户号:A0001"));
  EXPECT_TRUE(shows(meter, "起码:1000"));
  EXPECT_TRUE(shows(meter, "未抄"));
  EXPECT_FALSE(shows(meter, "止码:"));  // none before the meter is read
  EXPECT_TRUE(shows(run.screens[1], "表量:150"));  // 1150 - 1000, reference 100: no question
  EXPECT_TRUE(shows(run.screens[2], "户号:A0002"));
  EXPECT_TRUE(shows(run.screens[2], "已抄"));
  EXPECT_TRUE(shows(run.screens[2], "止码:2100"));  // a read meter shows its end reading
  EXPECT_FALSE(shows(run.screens[2], "厂号"));  // and no factory number where it has none
  EXPECT_EQ(run.screens[3][0], "测试1号台区       √");  // every meter of the box read
  EXPECT_EQ(d.field("dfk.dbf", 0, 5), "1150");
  EXPECT_EQ(d.field("dfk.dbf", 0, 6), "150");
  EXPECT_EQ(d.field("dfk.dbf", 0, 0), "1");
  EXPECT_EQ(d.field("bxk.dbf", 0, 8), "090615");  // the run's clock: 2009-06-15 08:00
  EXPECT_EQ(d.field("bxk.dbf", 0, 9).substr(0, 4), "0800");
  EXPECT_EQ(d.field("bxk.dbf", 0, 10), " ");  // blank: no forced-reading mark without a tag check
}

// The keys of the meter list of box 000101 (A0001, A0002): UP, DOWN, [1] the first, [2] the
// last, each end said when it is passed, and a reading saved on the last meter stays there.
TEST(Walk, MeterListKeys) {
  District d;
  auto run = d.run(std::string(kToWalk) +
                   "key 0\nkey UP\nscreen\nkey 1\nscreen\n"  // A0001, the first: UP says so
                   "key DOWN\nscreen\nkey DOWN\nscreen\n"     // A0002, the last: DOWN says so
                   "key 4\nkey UP\nscreen\nkey 2\nscreen\nwait 100\nkey 1\nscreen\n"
                   "key 2\nkey ENTER\nkey ENTER\nkey 1\nscreen\nkey 4\nscreen\n");  // A0002 read again
  ASSERT_EQ(run.status, 0);
  ASSERT_EQ(run.screens.size(), 9u);
  const struct {
    size_t row;
    const char* text;
  } shown[] = {{0, "已到开始"},   {6, "户号:A0001"}, {6, "户号:A0002"},     {0, "已到末尾"}, {6, "户号:A0001"},
               {6, "户号:A0002"}, {6, "户号:A0001"}, {0, "已到本表箱末尾"}, {6, "户号:A0002"}};
  for (size_t i = 0; i < 9; ++i) EXPECT_EQ(run.screens[i][shown[i].row], shown[i].text) << "screen " << i;
}

// Leaving box 000101 with A0001 unread says how many are left: [确认] stays in the box, [清除] leaves.
TEST(Walk, LeavingABoxWithUnreadMetersTakesASecondKey) {
  District d;
  auto run = d.run(std::string(kToWalk) + "key 0\nkey CLEAR\nscreen\nkey ENTER\nscreen\n"
                                          "key CLEAR\nkey CLEAR\nscreen\n");
  ASSERT_EQ(run.status, 0);
  ASSERT_EQ(run.screens.size(), 3u);
  const Screen& warning = run.screens[0];
  EXPECT_EQ(warning[0], "本表箱共有2表");
  EXPECT_EQ(warning[2], "还有 1 表未抄");
  EXPECT_EQ(warning[6], "[清除]返回选择抄其他");
  EXPECT_TRUE(shows(run.screens[1], "户号:A0001"));
  EXPECT_EQ(run.screens[2][2], "表箱号000101 1/3");
}

TEST(Walk, RollOverIsConfirmedAndCountedWithTheRegisterRange) {
  District d;
  auto run = d.run(std::string(kToWalk) +
                   "key DOWN\nkey 0\n"                      // box 000102, meter A0003
                   "key ENTER\nkey 1\nkey 5\nkey ENTER\nscreen\n"
                   "key 1\nscreen\n");
  ASSERT_EQ(run.screens.size(), 2u);
  EXPECT_TRUE(shows(run.screens[0], "电表是否已到满刻度?"));
  EXPECT_TRUE(shows(run.screens[0], "(是---1,否---0)"));
  EXPECT_TRUE(shows(run.screens[1], "表量:50"));  // (10015 - 9990) x multiplier 2
  EXPECT_EQ(run.screens[1][16], "止码:15");  // nothing of the question left beside it
  EXPECT_EQ(d.field("dfk.dbf", 2, 6), "50");
  EXPECT_EQ(d.field("dfk.dbf", 2, 5), "15");
}

TEST(Walk, AnswerNoStartsTheEntryAgain) {
  test::ScratchDir dir("app_answer_no");
  District d;
  auto run = d.run(std::string(kToWalk) +
                   "key DOWN\nkey 0\nkey DOWN\n"            // box 000102, meter A0004 (1234)
                   "key ENTER\nkey 1\nkey 2\nkey 3\nkey 4\nkey ENTER\nscreen\n"
                   "key 0\nscreen\npng " + dir.file("again.png") + "\n");
  ASSERT_EQ(run.screens.size(), 2u);
  EXPECT_TRUE(shows(run.screens[0], "电表是否未走?"));
  EXPECT_FALSE(shows(run.screens[1], "电表是否未走?"));
  EXPECT_TRUE(shows(run.screens[1], "止码:"));
  EXPECT_TRUE(shows(run.screens[1], "起码:1234"));
  const apptest::Dots again(dir.file("again.png"));
  int left = 0;  // dots of the question and its frame under the entry
  for (int y = 144; y < 160; ++y)
    for (int x = 0; x < 160; ++x) left += again.at(x, y);
  EXPECT_EQ(left, 0);
  EXPECT_EQ(d.field("dfk.dbf", 3, 0), "0");  // nothing stored
}

// [清除] takes back the last digit, and does nothing before the first.
TEST(Walk, ClearTakesBackTheLastDigit) {
  District d;
  auto run = d.run(std::string(kToWalk) +
                   "key 0\n"                                               // meter A0001 (1000)
                   "key ENTER\nkey CLEAR\nkey 1\nkey 1\nkey 9\nkey CLEAR\nkey 5\nkey 0\nscreen\nkey ENTER\nscreen\n");
  ASSERT_EQ(run.screens.size(), 2u);
  EXPECT_EQ(run.screens[0][16], "止码:1150_");  // the digits as they stand, and the cursor
  EXPECT_TRUE(shows(run.screens[1], "表量:150"));
  EXPECT_EQ(d.field("dfk.dbf", 0, 5), "1150");
  // The entry holds 8 characters: a ninth takes the place of the eighth.
  run = District().run(std::string(kToWalk) + "key 0\nkey ENTER\n" +
                       "key 1\nkey 2\nkey 3\nkey 4\nkey 5\nkey 6\nkey 7\nkey 8\nkey 9\nscreen\n");
  ASSERT_EQ(run.screens.size(), 1u);
  EXPECT_EQ(run.screens[0][16], "止码:12345679_");
}

TEST(Queries, LookupUnreadAndStatistics) {
  District d;
  auto run = d.run("key 1\nkey 2\nscreen\nkey 1\n"                 // statistics
                   "key 1\nkey 1\nscreen\nkey ENTER\nscreen\n"      // district 1: summary, menu
                   "key 3\nscreen\nkey 1\nscreen\nkey 1\n"          // unread query
                   "key 2\nkey 1\nkey 0\nkey 3\nkey ENTER\nscreen\n" // lookup of 103
                   "key CLEAR\nkey 2\nkey 9\nkey ENTER\nscreen\n"   // a number not there
                   "key CLEAR\nkey 2\nkey 2\nkey 0\nkey 1\nkey ENTER\nscreen\n");  // district 2's box
  ASSERT_EQ(run.status, 0);
  ASSERT_EQ(run.screens.size(), 8u);
  const Screen& stats = run.screens[0];
  EXPECT_EQ(stats[1], "全部台区抄表统计");
  EXPECT_EQ(stats[3], "总数: 6       表");
  EXPECT_EQ(stats[5], "已抄: 2       表");
  EXPECT_EQ(stats[7], "未抄: 4       表");
  const Screen district_summary = {"测试1号台区", "", "T001", "", "", "", "应抄表箱:3      个", "",
                                   "其中标签:2      个", "", "起始表箱号:000101", "", "方位:一号楼东侧",
                                   "", "", "", "结束表箱号:000103", "", "", ""};
  EXPECT_EQ(run.screens[1], district_summary);
  const Screen district_menu = {"", "", "测试1号台区", "", "==================", "",
                                "  [1] 从头抄表", "", "  [2] 选择抄表", "", "  [3] 查询未抄", "",
                                "  [4] 返    回", "", "", "", "", "", "", ""};
  EXPECT_EQ(run.screens[2], district_menu);
  const Screen& list = run.screens[3];
  EXPECT_EQ(list[0], "测试1号台区未抄表箱");
  EXPECT_EQ(list[2], "000101   未抄表1");
  EXPECT_EQ(list[4], "000102   未抄表2");
  const Screen& summary = run.screens[4];
  EXPECT_EQ(summary[0], "测试1号台区抄表统计");
  EXPECT_EQ(summary[2], "有未抄表箱2个");
  EXPECT_EQ(summary[4], "未抄电表  3具");
  EXPECT_EQ(summary[8], "表箱总数3个");
  EXPECT_EQ(summary[10], "电子标签2个");
  EXPECT_EQ(summary[12], "普通表箱1个");
  EXPECT_EQ(run.screens[5][2], "表箱号000103 3/3");  // 103 finds 000103
  EXPECT_EQ(run.screens[6][8], "未找到");
  EXPECT_EQ(run.screens[6][0], "台区:测试1号台区");
  EXPECT_EQ(run.screens[6][2], "表箱:9");
  EXPECT_EQ(run.screens[7][8], "未找到");  // the box after the district's last is another's
  EXPECT_EQ(run.screens[7][2], "表箱:201");
}

TEST(TagCheck, TheBoxsOwnTagStartsTheReading) {
  District d;
  auto run = d.run(std::string("tag ") + DISTRICT_TAGS + "/tag1.mfd\n" + kToWalk +
                   "key ENTER\nscreen\n");
  ASSERT_EQ(run.status, 0);
  ASSERT_EQ(run.screens.size(), 1u);
  EXPECT_TRUE(shows(run.screens[0], "户号:A0001"));  // the meter list of the box
  EXPECT_EQ(d.field("bxk.dbf", 0, 8), "090615");
  EXPECT_EQ(d.field("bxk.dbf", 0, 10), " ");
}

TEST(TagCheck, AnotherBoxsTagAsksAndForcedReadingIsMarked) {
  District d;
  auto run = d.run(std::string("tag ") + DISTRICT_TAGS + "/tag3.mfd\n" + kToWalk +
                   "key ENTER\nscreen\nkey 1\nscreen\n");
  ASSERT_EQ(run.screens.size(), 2u);
  const Screen& mismatch = run.screens[0];
  EXPECT_EQ(mismatch[0], "应抄台区:测试1号台区");
  EXPECT_EQ(mismatch[2], "    编号:T001");
  EXPECT_EQ(mismatch[7], "    编号:T001");
  EXPECT_EQ(mismatch[9], "    表箱:000103");
  EXPECT_TRUE(shows(mismatch, "1.  强制抄表"));
  EXPECT_TRUE(shows(run.screens[1], "户号:A0001"));
  EXPECT_EQ(d.field("bxk.dbf", 0, 10), "1");  // forced reading
}

TEST(TagCheck, LocateScanFindsTheBoxTheTagNames) {
  District d;
  auto run = d.run(std::string("tag ") + DISTRICT_TAGS + "/tag3.mfd\n" + kToWalk +
                   "key F2\nscreen\n");
  ASSERT_EQ(run.screens.size(), 1u);
  EXPECT_TRUE(shows(run.screens[0], "户号:A0005"));  // box 000103's meter
  EXPECT_EQ(d.field("bxk.dbf", 2, 8), "090615");
}

// The frames of the box screen (its head, and its choices with a line after their labels) and
// of a question under the reading entry.
TEST(Walk, FramesOfTheBoxScreenAndOfAQuestion) {
  test::ScratchDir dir("app_frames");
  District d;
  auto run = d.run(std::string(kToWalk) + "png " + dir.file("box.png") + "\n" +
                   "key DOWN\nkey 0\nkey ENTER\nkey 1\nkey 5\nkey ENTER\n"  // a roll-over question
                   "png " + dir.file("question.png") + "\n");
  ASSERT_EQ(run.status, 0);
  const apptest::Dots box(dir.file("box.png"));
  ASSERT_EQ(box.picture.width, 320);
  EXPECT_EQ(box.full_rows(), (std::vector<int>{0, 33, 95, 159}));
  for (int x : {0, 159}) {
    EXPECT_TRUE(box.column(x, 0, 33)) << x;
    EXPECT_TRUE(box.column(x, 95, 159)) << x;
  }
  EXPECT_TRUE(box.column(16, 95, 159));
  EXPECT_FALSE(box.at(16, 94));
  const apptest::Dots question(dir.file("question.png"));
  EXPECT_EQ(question.full_rows(), (std::vector<int>{128, 159}));
  for (int x : {0, 159}) EXPECT_TRUE(question.column(x, 128, 159)) << x;
}

// Tags the locate scan cannot use: one whose blocks cannot be read, one whose key is not the
// terminal's, and one of the district that names a box the district does not have.
TEST(TagCheck, ATagTheLocateScanCannotUseIsSaidSo) {
  test::ScratchDir dir("app_bad_tags");
  const std::string unreadable = changed_tag(dir, "unreadable.mfd", [](sim::MifareDump& t) {
    auto trailer = t.block(7);
    const auto bits = sim::SectorAccess({7, 7, 7, 3}).encode();  // the data blocks: no reading
    std::copy(bits.begin(), bits.end(), trailer.begin() + 6);
    t.set_block(7, trailer);
  });
  const std::string other_key = changed_tag(dir, "other_key.mfd", [](sim::MifareDump& t) {
    auto trailer = t.block(7);
    trailer[15] ^= 0xFF;  // key B
    t.set_block(7, trailer);
  });
  const std::string no_box = changed_tag(dir, "no_box.mfd", [](sim::MifareDump& t) {
    sim::MifareDump::Block box{'0', '0', '0', '1', '0', '9'};
    t.set_block(6, box);
  });
  // The screens every 50 ms for a second and a half after [F2], then after a key and a wait:
  // the screen that says so is the last of the first ones, or (after a message and its key) the
  // one after the key, which goes back to the walk. The wait sees a terminal still busy with
  // the tag. A tag whose blocks cannot be read is tried six times, with a message after each
  // failure but the last.
  std::string script = "key F2\n";
  for (int i = 0; i < 30; ++i) script += "wait 50\nscreen\n";
  script += "key 1\nwait 300\nscreen\n";
  const struct {
    std::string tag;
    const char* message;           // row 3 before the key, or nullptr when the scan has ended
    const char *district, *box;    // rows 1 and 3 of the screen that says so
    int read_failures;             // messages of a failed read
  } cases[] = {{unreadable, nullptr, "台区:", "表箱:", 5},
               {other_key, " IC卡验证密码错误!", "台区:", "表箱:", 0},
               {no_box, nullptr, "台区:测试1号台区", "表箱:000109", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tag);
    District d;
    auto run = d.run("tag " + c.tag + "\n" + kToWalk + script);
    ASSERT_EQ(run.status, 0);
    ASSERT_EQ(run.screens.size(), 31u);
    std::vector<std::string> failures;
    for (const Screen& s : run.screens)
      if (s[2].starts_with("读IC卡错误!") && (failures.empty() || failures.back() != s[2])) failures.push_back(s[2]);
    std::vector<std::string> expected;
    for (int i = 0; i < c.read_failures; ++i) expected.push_back("读IC卡错误!" + std::to_string(i));
    EXPECT_EQ(failures, expected);
    if (c.message) EXPECT_EQ(run.screens[29][2], c.message);
    const Screen& said = run.screens[c.message ? 30 : 29];
    EXPECT_EQ(said[0], c.district);
    EXPECT_EQ(said[2], c.box);
    EXPECT_EQ(said[5], "读取不正确,请重读标");
    EXPECT_EQ(d.field("bxk.dbf", 0, 8), " ");  // no box was stamped
  }
}

// A tag of another district on the locate scan, naming a box number this district has too: the
// district to read, the one scanned, the choices; [清除] goes back to the walk and nothing is
// stamped.
TEST(TagCheck, ATagOfAnotherDistrictIsSaidSoByTheLocateScan) {
  test::ScratchDir dir("app_other_district");
  const std::string other = changed_tag(dir, "other.mfd", [](sim::MifareDump& t) {
    t.set_block(5, sim::MifareDump::Block{'T', '0', '0', '2'});
  });
  District d;
  auto run = d.run("tag " + other + "\n" + kToWalk + "key F2\nscreen\nkey CLEAR\nscreen\n");
  ASSERT_EQ(run.status, 0);
  ASSERT_EQ(run.screens.size(), 2u);
  const Screen& said = run.screens[0];
  const struct {
    size_t row;
    const char* text;
  } rows[] = {{0, "应抄台区:测试1号台区"}, {2, "    编号:T001"}, {5, "扫描台区:测试1号台区"},
              {7, "    编号:T002"},        {9, "    表箱:000101"}, {12, "台区不正确,请选择"},
              {16, "[F2  ]重读标签"},      {18, "[清除]取消"}};
  for (const auto& r : rows) EXPECT_EQ(said[r.row], r.text) << "row " << r.row + 1;
  EXPECT_EQ(run.screens[1][2], "表箱号000101 1/3");
  EXPECT_EQ(d.field("bxk.dbf", 0, 8), " ");
}

// A reader that does not start is said so and switched off again.
TEST(TagCheck, AReaderThatDoesNotStartIsSwitchedOffAgain) {
  test::BoardFixture fixture;
  hw::PLLCON = 0x00038081;  // the 32 MHz clock the delays count with, and the ports as started
  MCLK = 32000000;
  Port_Init();
  lcd_init();
  cls();
  fixture.board->rc531.set_fitted(false);
  hit_val = '1';  // the key that takes the message away
  char result[2];
  card_init(result);
  EXPECT_STREQ(result, "0");
  EXPECT_EQ(fixture.screen()[2], " 初始化错误");
  fixture.board->rc531.set_fitted(true);  // a chip fitted now finds its supply off
  EXPECT_FALSE(fixture.board->rc531.powered());
}
