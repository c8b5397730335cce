// Tables whose values are wider than the application's buffers: the terminal shows what fits
// and nothing overruns (the sanitizer build catches any write past a buffer).
#include <gtest/gtest.h>
#include "db_fixture.h"
#include "store/filecore.h"

using namespace dbtest;

namespace {

// GB2312 text of n times the character 区 (0xC7F8).
std::string hanzi(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += "\xC7\xF8";
  return s;
}

std::string utf8_hanzi(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += "区";
  return s;
}

}  // namespace

TEST(AppBounds, WideValuesAreCutToTheBuffers) {
  DbFixture db;
  TableFile tqk;
  tqk.fields = {{"TQBH", 'C', 40}, {"TQMC", 'C', 60}, {"QSBX", 'C', 30}, {"BXSL", 'C', 30}};
  tqk.records = {std::string(40, '7') + hanzi(30) + std::string(29, ' ') + "1" + std::string(29, ' ') + "1"};
  TableFile bxk;
  bxk.fields = {{"BXH", 'C', 60}, {"TQMC", 'C', 60}, {"TQBH", 'C', 60}, {"BS", 'C', 30},
                {"X", 'C', 1},    {"QSXH", 'C', 30}, {"FW", 'C', 120}, {"BQ", 'C', 30}};
  bxk.records = {std::string(60, '9') + hanzi(30) + std::string(60, '7') + std::string(30, '1') + "x" +
                 std::string(30, '1') + hanzi(60) + std::string(30, '1')};
  TableFile dfk;
  dfk.fields = {{"CBBZ", 'C', 30}};
  dfk.records = {std::string(30, '1')};
  put_file("tqk.dbf", tqk.bytes());
  put_file("bxk.dbf", bxk.bytes());
  put_file("dfk.dbf", dfk.bytes());
  s_SaveFAT();  // the state in the FAT images, as flashtool leaves an image
  const test::ScriptRun run = test::run_script("key 1\nkey 1\nscreen\nwait 100\nkey 1\nscreen\n", db.flash.get());
  ASSERT_EQ(run.status, 0);
  ASSERT_EQ(run.screens.size(), 2u);
  // The 22-byte name buffer holds 10 of the 30 characters (the list wraps the last one), the
  // 20-byte number buffer 19 of the 40 digits.
  EXPECT_EQ(run.screens[0][2], "1:" + utf8_hanzi(9));
  EXPECT_EQ(run.screens[0][4], utf8_hanzi(1));
  EXPECT_EQ(run.screens[1][2], std::string(19, '7'));
  EXPECT_EQ(run.screens[1][6], "应抄表箱:1      个");
}
