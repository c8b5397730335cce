// The reading entry stores only what it shows, and only what the meter table can hold as
// typed: anything else is refused with a message, and the entry starts again.
#include <gtest/gtest.h>
#include <string>
#include "app/main_tables.h"
#include "app_image.h"
#include "scratch_dir.h"

namespace {

using apptest::kToWalk;

// Box 000101 of the entry image holds A0001 (start 0, multiplier 1) and A0002 (start 0,
// multiplier 1000); both unread, their end reading N(6, 2), their consumption N(6, 2). The
// district image holds A0001 (start 1000) with an end reading N(10) without decimals.
struct Typed {
  const char* what;
  const char* image;
  bool second_meter;
  const char* keys;     // typed before KEY_ENTER
  const char* refusal;  // the message, or nullptr when the reading is accepted
  const char* end;      // as stored, when accepted
  const char* consumption;
};

std::string key_lines(const std::string& keys) {
  std::string lines;
  for (char k : keys) lines += std::string("key ") + k + "\n";
  return lines;
}

}  // namespace

TEST(Entry, AReadingIsAcceptedOnlyAsTheMeterTableHoldsIt) {
  const Typed cases[] = {
      {"a point alone", ENTRY_IMAGE, false, ".", "止码输入错误"},
      {"two points", ENTRY_IMAGE, false, "1.2.3", "止码输入错误"},
      {"the blank of a meter never read", ENTRY_IMAGE, false, "", "止码输入错误"},
      {"more decimals than the field has", ENTRY_IMAGE, false, "1.234", "止码输入错误"},
      {"wider than the field", ENTRY_IMAGE, false, "1234567", "止码输入错误"},
      {"a decimal in a field without decimals", DISTRICT_IMAGE, false, "12345.5", "止码输入错误"},
      {"only a decimal there", DISTRICT_IMAGE, false, ".5", "止码输入错误"},
      {"a consumption wider than its field", ENTRY_IMAGE, true, "9999", "表量超出范围"},
      {"decimals only", ENTRY_IMAGE, false, ".41", nullptr, ".41", "0.41"},
      {"a point at the end", ENTRY_IMAGE, false, "310.", nullptr, "310.", "310"},
  };
  test::ScratchDir dir("app_entry");
  const std::string entry_png = dir.file("entry.png");
  for (const Typed& c : cases) {
    SCOPED_TRACE(c.what);
    apptest::ImageRun image(c.image);
    const uint32_t meter = c.second_meter ? 1 : 0;
    // "1" answers a question, if one is asked; on a refusal it is the key that restarts the entry.
    auto r = image.run(std::string(kToWalk) + "key 0\n" + (c.second_meter ? "key DOWN\n" : "") + "key ENTER\n" +
                       key_lines(c.keys) + "key ENTER\nscreen\nkey 1\nscreen\npng " + entry_png + "\n");
    ASSERT_EQ(r.status, 0);
    ASSERT_EQ(r.screens.size(), 2u);
    if (c.refusal) {
      EXPECT_EQ(r.screens[0][16], c.refusal);
      EXPECT_EQ(r.screens[1][16], "止码: _") << "the entry again";
      const apptest::Dots entry(entry_png);
      int left = 0;  // dots of the message after the entry's cursor, on its rows
      for (int y = 128; y < 144; ++y)
        for (int x = 56; x < 160; ++x) left += entry.at(x, y);
      EXPECT_EQ(left, 0) << "nothing of the message is left";
      EXPECT_EQ(image.field("dfk.dbf", meter, dfk::CBBZ), "0");
      EXPECT_EQ(image.field("dfk.dbf", meter, dfk::ZM), " ");
      EXPECT_EQ(image.field("dfk.dbf", meter, dfk::DL), " ");
    } else {
      EXPECT_EQ(image.field("dfk.dbf", meter, dfk::CBBZ), "1");
      EXPECT_EQ(image.field("dfk.dbf", meter, dfk::ZM), c.end);
      EXPECT_EQ(image.field("dfk.dbf", meter, dfk::DL), c.consumption);
    }
  }
}
