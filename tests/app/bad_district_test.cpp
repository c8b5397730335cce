// Districts and boxes whose counts and positions the tables they point into do not hold: the
// terminal refuses them where they are used, with their names, writes nothing for them, counts
// none of them as read, and its keys go on working.
#include <gtest/gtest.h>
#include <string>
#include "app/main_tables.h"
#include "app_image.h"

namespace {

using apptest::shows;

// The districts of the image: T001 count -3, T002 count 9999999, T003 first box 99 of 8, T004
// boxes 7 to 11 of 8, 6 count 0, T007-0123456789ABCD boxes 8 and 9 of 8 (one past the table),
// T008 from box 0 (before the table), T009 box 9 of 8, the ninth district, which the list leaves
// out and its digit chooses;
// T005 boxes 5 to 8: 000301 (meters from 100 of 6), 000302 (999 meters from 1), 000303 (tagged,
// 0 meters, its first meter another district's A0001) and 000304, whose one meter A0005 is read.
struct BadDistrict : apptest::ImageRun {
  BadDistrict() : ImageRun(BAD_DISTRICT_IMAGE) {}
  // The stamp fields of a box record, which a refused box must not get.
  std::string stamps(uint32_t box) {
    return field("bxk.dbf", box, bxk::CBRQ) + "|" + field("bxk.dbf", box, bxk::CBSJ) + "|" +
           field("bxk.dbf", box, bxk::QZ);
  }
};

// From the splash to the box walk of T005, on its first box 000301.
const char* const kToWalk = "key 1\nkey 1\nkey 5\nkey ENTER\nkey 1\n";

const char* const kNoStamp = " | | ";

}  // namespace

TEST(BadDistrict, ADistrictWhoseBoxesTheBoxTableDoesNotHoldIsNotSelected) {
  // Rows 1, 3 and 5 of the refusal. A name and a number as long as the terminal takes (21 and
  // 19 bytes) go on past the end of their lines: the end of the name under the number's line,
  // which covers all of it but a last character, the end of the number on row 5. On the list,
  // the eighth district's line is whole above the prompt, which covers the end of its name.
  const struct {
    const char* key;
    const char *name_row, *number_row, *row5;
  } districts[] = {{"1", "台区:负数台区", "编号:T001", ""},
                   {"2", "台区:巨大台区", "编号:T002", ""},
                   {"3", "台区:越界台区", "编号:T003", ""},
                   {"4", "台区:超出台区", "编号:T004", ""},
                   {"6", "台区:AB零箱台区零箱", "编号:6C", ""},
                   {"7", "台区:差一台区", "编号:T007-0123456789", "ABCD"},
                   {"8", "台区:越界一号箱越界", "编号:T008", ""},
                   {"9", "台区:第九台区", "编号:T009", ""}};
  for (const auto& d : districts) {
    SCOPED_TRACE(d.name_row);
    BadDistrict image;
    auto r = image.run(std::string("key 1\nkey 1\nkey ") + d.key +
                       "\nscreen\n"
                       "key 1\nscreen\n"           // back to the list
                       "key CLEAR\nkey 2\nscreen\n");  // the main menu's statistics
    ASSERT_EQ(r.status, 0);
    ASSERT_EQ(r.screens.size(), 3u);
    EXPECT_EQ(r.screens[0][0], d.name_row);
    EXPECT_EQ(r.screens[0][2], d.number_row);
    EXPECT_EQ(r.screens[0][4], d.row5);
    EXPECT_EQ(r.screens[0][8], "本台区数据错误");
    EXPECT_EQ(r.screens[1][0], "可选台区:");
    EXPECT_EQ(r.screens[1][16], "8:越界一号箱越界一号");
    EXPECT_EQ(r.screens[2][3], "总数: 6       表");
  }
}

TEST(BadDistrict, ABoxWhoseMetersCannotBeWalkedIsNotEnteredAndNothingIsWritten) {
  BadDistrict image;
  auto r = image.run(std::string(kToWalk) +
                     "screen\nkey 0\nscreen\nkey 1\nscreen\n"  // 000301: forced reading refused
                     "key 3\nkey ENTER\nscreen\nkey 1\n"       // 000302: reading refused
                     "key 3\nscreen\nkey ENTER\nscreen\nkey 1\n"  // 000303: no tag search either
                     "key 3\nscreen\n");                        // 000304: read, so complete
  ASSERT_EQ(r.status, 0);
  ASSERT_EQ(r.screens.size(), 7u);
  EXPECT_EQ(r.screens[0][0], "电表越界") << "no \"√\": the box is not complete";
  EXPECT_EQ(r.screens[0][2], "表箱号000301 1/4");
  EXPECT_EQ(r.screens[1][0], "台区:电表越界");
  EXPECT_EQ(r.screens[1][2], "表箱:000301");
  EXPECT_EQ(r.screens[1][8], "本表箱数据错误");
  EXPECT_EQ(r.screens[2][2], "表箱号000301 1/4") << "back to the walk on the same box";
  EXPECT_EQ(r.screens[3][2], "表箱:000302");
  EXPECT_EQ(r.screens[3][8], "本表箱数据错误");
  EXPECT_EQ(r.screens[4][0], "电表越界");
  EXPECT_EQ(r.screens[4][5], "■下一表箱:000304");
  EXPECT_EQ(r.screens[5][2], "表箱:000303");
  EXPECT_EQ(r.screens[5][8], "本表箱数据错误");
  EXPECT_EQ(r.screens[6][0], "电表越界          √");
  for (uint32_t box : {4u, 5u, 6u}) EXPECT_EQ(image.stamps(box), kNoStamp) << box;
  EXPECT_EQ(image.field("dfk.dbf", 0, dfk::CBBZ), "0") << "A0001, which 000303 points at";
}

TEST(BadDistrict, TheLocateScanDoesNotEnterABoxThatCannotBeWalked) {
  BadDistrict image;
  auto r = image.run(std::string("tag ") + DISTRICT_TAGS + "/bad_tag7.mfd\n" + kToWalk + "key F2\nscreen\n");
  ASSERT_EQ(r.status, 0);
  ASSERT_EQ(r.screens.size(), 1u);
  EXPECT_EQ(r.screens[0][2], "表箱:000303");
  EXPECT_EQ(r.screens[0][8], "本表箱数据错误");
  EXPECT_EQ(image.stamps(6), kNoStamp);
}

// A box whose reading date its table cannot hold: the stamp fails, which is said, the box's
// meters are not entered, and nothing is written.
TEST(BadDistrict, ABoxWhoseStampCannotBeWrittenIsNotEntered) {
  apptest::ImageRun image(NARROW_STAMP_IMAGE);
  auto r = image.run(std::string(apptest::kToWalk) + "key 0\nscreen\nkey 1\nscreen\n");
  ASSERT_EQ(r.status, 0);
  ASSERT_EQ(r.screens.size(), 2u);
  EXPECT_EQ(r.screens[0][0], "保存失败");
  EXPECT_EQ(r.screens[1][2], "表箱号000101 1/3");
  EXPECT_EQ(image.field("bxk.dbf", 0, bxk::CBRQ) + image.field("bxk.dbf", 0, bxk::CBSJ), "  ");
  EXPECT_EQ(image.field("dfk.dbf", 0, 5), " ");
}

TEST(BadDistrict, TheUnreadQueryCountsABoxThatCannotBeWalkedAsNotRead) {
  BadDistrict image;
  auto r = image.run("key 1\nkey 1\nkey 5\nkey ENTER\nkey 3\nscreen\nkey 1\nscreen\n");
  ASSERT_EQ(r.status, 0);
  ASSERT_EQ(r.screens.size(), 2u);
  EXPECT_EQ(r.screens[0][0], "电表越界未抄表箱");
  EXPECT_EQ(r.screens[0][2], "000301   数据错误");
  EXPECT_EQ(r.screens[0][4], "000302   数据错误");
  EXPECT_EQ(r.screens[0][6], "000303   数据错误");
  EXPECT_EQ(r.screens[0][8], "");  // 000304 is read
  const auto& summary = r.screens[1];
  EXPECT_FALSE(shows(summary, "恭喜"));
  EXPECT_EQ(summary[0], "电表越界抄表统计");
  EXPECT_EQ(summary[2], "有未抄表箱0个");
  EXPECT_EQ(summary[4], "未抄电表  0具");
  EXPECT_EQ(summary[6], "数据错误表箱3个");
  EXPECT_EQ(summary[8], "表箱总数4个");
}
