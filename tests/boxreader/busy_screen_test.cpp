// Screens taken on the clock while the firmware is busy: a wait right after a key starts when
// the key has been let go, and the screens after it come at its end, busy or not.
#include <gtest/gtest.h>
#include "board_fixture.h"

namespace {

const char* const kFirstBox = "key 1\nkey 1\nkey 1\nkey ENTER\nkey 1\n";

test::ScriptRun on_demo(const std::string& script) {
  sim::FlashImage flash;
  flash.load(0, BOXREADER_DEMO_IMAGE);
  return test::run_script(script, &flash);
}

bool shows(const test::ScriptRun& run, const std::string& text) {
  for (const auto& screen : run.screens)
    for (const std::string& line : screen)
      if (line.find(text) != std::string::npos) return true;
  return false;
}

}  // namespace

TEST(BusyScreen, DuringTheTagSearch) {
  // No tag on the reader: the search goes round for seconds without waiting for a key.
  auto run = on_demo(std::string(kFirstBox) + "key ENTER\nwait 300\nscreen\nwait 1000\nscreen\n");
  ASSERT_EQ(run.status, 0);
  ASSERT_EQ(run.screens.size(), 2u);
  EXPECT_EQ(run.screens[0][2], " 未检测到卡!FF");
  EXPECT_EQ(run.screens[1][2], " 未检测到卡!FF");
  // The pass counter goes on between the two.
  EXPECT_LT(std::stoi(run.screens[0][4]), std::stoi(run.screens[1][4]));
}

TEST(BusyScreen, WhileTheTagIsConfirmed) {
  // "读取正确" stands only while the box is stamped: look every 2 ms after the key.
  std::string script = "tag " BOXREADER_DEMO_TAGS "/10001.mfd\n" + std::string(kFirstBox) +
                       "key ENTER\nwait 200\n";
  for (int i = 0; i < 300; ++i) script += "wait 2\nscreen\n";
  auto run = on_demo(script);
  ASSERT_EQ(run.status, 0);
  EXPECT_TRUE(shows(run, "读取正确"));
  EXPECT_TRUE(shows(run, "表箱:10001-01[4]"));  // and then the meter list
}
