// The demo flash image that `make run` starts on: the terminal opens its three tables without an
// error and shows the demo district.
#include <gtest/gtest.h>
#include "board_fixture.h"

namespace {

using Screen = std::vector<std::string>;

test::ScriptRun on_demo(const std::string& script) {
  sim::FlashImage flash;
  flash.load(0, BOXREADER_DEMO_IMAGE);
  return test::run_script(script, &flash);
}

bool shows(const Screen& s, const std::string& text) {
  for (const std::string& line : s)
    if (line.find(text) != std::string::npos) return true;
  return false;
}

}  // namespace

TEST(DemoImage, StartsWithoutOpenErrors) {
  auto run = on_demo("screen\nkey 1\nscreen\n");
  ASSERT_EQ(run.status, 0);
  ASSERT_EQ(run.screens.size(), 2u);
  EXPECT_EQ(run.screens[0][3], "      Kelv科技");
  EXPECT_EQ(run.screens[0][13], "      2009.06");
  EXPECT_FALSE(shows(run.screens[0], "错误")) << run.screens[0][13] << run.screens[0][15];
  EXPECT_EQ(run.screens[1][2], "   Marn抄表子系统");  // one key from the splash to the menu
}

TEST(DemoImage, DistrictListAndSummary) {
  // The same key twice in a row needs a pause between the presses to count twice.
  auto run = on_demo("key 1\nkey 1\nscreen\nwait 100\nkey 1\nscreen\n");
  ASSERT_EQ(run.status, 0);
  ASSERT_EQ(run.screens.size(), 2u);
  const Screen& list = run.screens[0];
  EXPECT_EQ(list[0], "可选台区:");
  EXPECT_EQ(list[2], "1:城东变1号台区");
  EXPECT_EQ(list[4], "2:和平里小区2号台区");
  EXPECT_EQ(list[6], "3:杨柳村3号台区");
  const Screen& summary = run.screens[1];
  EXPECT_EQ(summary[0], "城东变1号台区");
  EXPECT_EQ(summary[2], "3301020001");
  EXPECT_EQ(summary[6], "应抄表箱:5      个");
  EXPECT_EQ(summary[8], "其中标签:3      个");
  EXPECT_EQ(summary[10], "起始表箱号:10001");
  EXPECT_EQ(summary[12], "方位:幸福路18号楼东");  // the location goes on in the next line
  EXPECT_EQ(summary[14], "侧一楼楼道");
  EXPECT_EQ(summary[16], "结束表箱号:10005");
}
