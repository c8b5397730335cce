// Districts and boxes whose counts and positions the tables they point into do not hold: the
// terminal says so, walks nothing outside the tables, and its keys go on working.
#include <gtest/gtest.h>
#include <string>
#include "board_fixture.h"

namespace {

using Screen = std::vector<std::string>;

// The districts of the image: T001 count -3, T002 count 9999999, T003 first box 99 of 7, T004
// boxes 5 to 9 of 7, T007 boxes 7 and 8 of 7 (one past the table); T005 boxes 5 and 6, whose
// meters lie past the meter table (first meter 100, and 999 meters from the first); T006 box 7,
// meters 5 to 7 of 6 (one past the table).
test::ScriptRun run(const std::string& script) {
  auto flash = std::make_unique<sim::FlashImage>();
  flash->load(0, BAD_DISTRICT_IMAGE);
  return test::run_script(script, flash.get());
}

bool shows(const Screen& s, const std::string& text) {
  for (const auto& line : s)
    if (line.find(text) != std::string::npos) return true;
  return false;
}

}  // namespace

TEST(BadDistrict, ADistrictTheBoxTableDoesNotHoldIsShownAsSuchAndWalksNothing) {
  for (const char* district : {"1", "2", "3", "4", "7"}) {
    SCOPED_TRACE(district);
    auto r = run(std::string("key 1\nkey 1\nkey ") + district +
                 "\nscreen\n"
                 "key ENTER\nkey 1\nscreen\n"            // the box walk: nothing to walk
                 "key 2\nkey 5\nkey ENTER\nscreen\n"     // the lookup: not found
                 "key 1\nkey 3\nscreen\nkey 1\nscreen\n"  // the unread query and its summary
                 "key 1\nkey 4\nkey 2\nscreen\n");        // back to the main menu: statistics
    ASSERT_EQ(r.status, 0);
    ASSERT_EQ(r.screens.size(), 6u);
    EXPECT_EQ(r.screens[0][18], "台区表箱数据有误");
    EXPECT_EQ(r.screens[0][8], "其中标签:0      个");
    EXPECT_TRUE(shows(r.screens[1], "[1] 从头抄表")) << "the district menu again";
    EXPECT_EQ(r.screens[2][8], "未找到");
    EXPECT_TRUE(shows(r.screens[4], "表箱总数0个"));
    EXPECT_TRUE(shows(r.screens[5], "全部台区抄表统计"));
  }
}

TEST(BadDistrict, ABoxWhoseMetersTheMeterTableDoesNotHoldHasNoMeterList) {
  auto r = run(
      "key 1\nkey 1\nkey 5\nscreen\nkey ENTER\nkey 1\n"
      "screen\nkey 0\nscreen\nkey 1\n"   // box 000301: meters from 100; forced reading
      "key 3\nscreen\nkey 0\nscreen\nkey 1\nkey 4\n"  // box 000302: 999 meters from 1
      "key 3\nscreen\nkey 1\nscreen\n");  // the unread query counts neither box's meters
  ASSERT_EQ(r.status, 0);
  ASSERT_EQ(r.screens.size(), 7u);
  EXPECT_FALSE(shows(r.screens[0], "数据有误")) << "the district itself is whole";
  EXPECT_EQ(r.screens[1][2], "表箱号000301 1/2");
  EXPECT_EQ(r.screens[2][0], "表箱电表数据有误");
  EXPECT_EQ(r.screens[3][2], "表箱号000302 2/2");
  EXPECT_EQ(r.screens[4][0], "表箱电表数据有误");
  EXPECT_TRUE(shows(r.screens[6], "表箱总数2个"));
  r = run("key 1\nkey 1\nkey 6\nscreen\nkey ENTER\nkey 1\nscreen\nkey 0\nscreen\n");  // box 000303
  ASSERT_EQ(r.screens.size(), 3u);
  EXPECT_FALSE(shows(r.screens[0], "数据有误"));
  EXPECT_EQ(r.screens[1][2], "表箱号000303 1/1");
  EXPECT_EQ(r.screens[2][0], "表箱电表数据有误");
}
