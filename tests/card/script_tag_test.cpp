// Tags in key scripts: tag FILE and notag, their errors, and tags that stay through a restart.
#include <gtest/gtest.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include "card_fixture.h"
#include "sim/run/script.h"
#include "sim/run/script_feeder.h"
#include "scratch_dir.h"

namespace {

// Two dumps with different UIDs are saved to the scratch directory, so a test can tell from the
// UID which file a line loaded.
class ScriptTags : public ::testing::Test {
 protected:
  void SetUp() override {
    tag_ = dir_.file("box.mfd");
    test::box_dump().save(tag_);
    other_ = dir_.file("other.mfd");
    test::box_dump(test::kOtherUid).save(other_);
  }
  std::vector<sim::ScriptLine> parse(const std::string& text) {
    std::istringstream in(text);
    return sim::parse_script(in);
  }
  // Returns the message of a ScriptError, or an empty string when the text parses; any other
  // exception escapes and fails the test.
  std::string error(const std::string& text) {
    try {
      parse(text);
    } catch (const sim::ScriptError& e) {
      return e.what();
    }
    return "";
  }
  test::ScratchDir dir_{"script_tag_test"};
  std::string tag_, other_;
};

TEST_F(ScriptTags, LinesAndTheirErrors) {
  // The notag line keeps this script legal: the field holds one tag, none, one, then two.
  auto lines = parse("tag " + tag_ + "\nnotag\ntag " + tag_ + "\ntag " + other_ + "\n");
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0].kind, sim::ScriptLine::TagIn);
  EXPECT_EQ(lines[0].tag->uid(), test::kUid);
  EXPECT_EQ(lines[1].kind, sim::ScriptLine::TagOut);
  EXPECT_EQ(lines[3].tag->uid(), test::kOtherUid);

  std::string short_file = dir_.file("short.mfd");
  std::ofstream(short_file) << "MIFARE";
  EXPECT_EQ(error("tag " + short_file + "\n"),
            "line 1: " + short_file + ": 6 bytes; a Mifare Classic 1K dump has 1024");
  EXPECT_EQ(error("tag\n"), "line 1: 'tag' takes 1 argument(s)");
  EXPECT_EQ(error("notag now\n"), "line 1: 'notag' takes 0 argument(s)");
  EXPECT_EQ(error("tag " + tag_ + "\ntag " + other_ + "\nwait 1\ntag " + tag_ + "\n"),
            "line 4: the reader's field holds at most two tags");
}

// next_line counts the lines done before the restart, and on_boot puts back the tags those lines
// leave in the field. At 3 the lines tag, notag, tag have run, which leaves one.
TEST_F(ScriptTags, TheFieldIsRebuiltAtEachBoot) {
  sim::ScriptFeeder feeder(parse("tag " + tag_ + "\nnotag\ntag " + other_ + "\nwait 5\n"), -1);
  struct Case {
    uint32_t next_line;
    size_t tags;
  } cases[] = {{0, 0}, {1, 1}, {2, 0}, {3, 1}, {4, 1}};
  for (const Case& c : cases) {
    // A new board for each case starts with an empty field, so the tags counted come from on_boot
    // alone.
    test::BoardFixture fixture;
    sim::RunState run;
    run.next_line = c.next_line;
    feeder.on_boot(*fixture.board, run);
    EXPECT_EQ(fixture.board->rc531.field().size(), c.tags) << c.next_line;
  }
}

}  // namespace
