// The application's frame, run whole from key scripts: splash, open errors, menus, restart.
#include <gtest/gtest.h>
#include "board_fixture.h"

namespace {

using Screen = std::vector<std::string>;

// Until the tables are in the store, start-up reports each of them; four keys reach the menu.
const char* const kToMenu = "key 1\nkey 1\nkey 1\nkey 1\n";

const Screen kMainMenu = {"", "", "   Marn抄表子系统", "", " ==================", "",
                          "  [1] 选择台区", "", "  [2] 抄表统计", "", "  [3] 关    于", "",
                          "  [4] 退    出", "", "", "", "", "", "", ""};

bool is_splash(const Screen& s) { return s.size() == 20 && s[3] == "      Kelv科技"; }

}  // namespace

TEST(Menu, StartUpReportsEachMissingTableThenWaitsOnTheSplash) {
  auto run = test::run_script("screen\nkey 1\nscreen\nkey 1\nscreen\nkey 1\nscreen\n");
  ASSERT_EQ(run.status, 0);
  ASSERT_EQ(run.screens.size(), 4u);
  EXPECT_TRUE(is_splash(run.screens[0]));
  EXPECT_EQ(run.screens[0][6], "    刷卡抄表系统");
  // The first message stands right after the splash's date; each follows the one before.
  EXPECT_EQ(run.screens[0][13], "      2009.06打开bxk");
  EXPECT_EQ(run.screens[0][15], "错误");
  EXPECT_EQ(run.screens[1][15], "错误打开tqk错误");
  EXPECT_EQ(run.screens[2][15], "错误打开tqk错误打开d");
  EXPECT_EQ(run.screens[2][17], "fk错误");
  EXPECT_TRUE(is_splash(run.screens[3]));  // the splash stays for one more key
}

TEST(Menu, MainMenuAndItsKeys) {
  auto run = test::run_script(std::string(kToMenu) +
                              "screen\n"
                              "key 5\nscreen\n"        // nothing happens
                              "key ENTER\nscreen\n"
                              "key 3\nscreen\n"        // about
                              "key 1\nscreen\n");      // back to the menu after any key
  ASSERT_EQ(run.status, 0);
  ASSERT_EQ(run.screens.size(), 5u);
  EXPECT_EQ(run.screens[0], kMainMenu);
  EXPECT_EQ(run.screens[1], kMainMenu);
  EXPECT_EQ(run.screens[2], kMainMenu);
  EXPECT_EQ(run.screens[3][2], "   关于本系统");
  EXPECT_EQ(run.screens[3][12], " 电话:0571-88886666");
  EXPECT_EQ(run.screens[3][14], " 手机:13905710000");
  EXPECT_EQ(run.screens[4], kMainMenu);
}

TEST(Menu, LeavingTheMenuRestartsTheTerminal) {
  for (const char* leave : {"key 4\n", "key CLEAR\n"}) {
    auto run = test::run_script(std::string(kToMenu) + leave + "screen\n");
    ASSERT_EQ(run.status, 0);
    ASSERT_EQ(run.screens.size(), 1u);
    EXPECT_TRUE(is_splash(run.screens[0])) << leave;
  }
}

TEST(Menu, DistrictListWithoutDistrictTables) {
  auto run = test::run_script(std::string(kToMenu) +
                              "key 1\nscreen\nkey 3\nscreen\nkey CLEAR\nscreen\n");
  ASSERT_EQ(run.screens.size(), 3u);
  EXPECT_EQ(run.screens[0][0], "可选台区:");
  EXPECT_EQ(run.screens[0][18], "请选择，[清除]返回");
  EXPECT_EQ(run.screens[1][18], "超范围请重新选择");  // no district to choose
  EXPECT_EQ(run.screens[2], kMainMenu);
}
