// The profile of a script on the image, as callgrind_annotate reads it.
#include <gtest/gtest.h>
#include <algorithm>
#include <sstream>
#include <string>
#include <vector>
#include "image_run.h"

namespace {

// The function names of callgrind_annotate's table, most costly first.
std::vector<std::string> ranked_functions(const std::string& annotated) {
  std::vector<std::string> names;
  std::istringstream in(annotated);
  bool table = false;
  for (std::string line; std::getline(in, line);) {
    if (line.find("file:function") != std::string::npos) table = true;
    size_t at = line.find("boxreader.elf:");
    if (table && at != std::string::npos) names.push_back(line.substr(at + 14));
  }
  return names;
}

TEST(Profile, CallgrindAnnotateReadsItAndTextDrawingLeads) {
  // Screen after screen: the main menu and the about screen, again and again.
  std::string script = test::scratch().file("screens.keys");
  {
    std::ofstream keys(script);
    keys << "clock 2026-12-18 08:30:00\n";
    for (int i = 0; i < 10; ++i) keys << "key 1\nkey 3\nkey CLEAR\nkey CLEAR\n";
  }
  std::string profile = test::scratch().file("screens.callgrind"), out = test::scratch().file("out");
  ASSERT_EQ(test::run_image("--script '" + script + "' --profile '" + profile + "'", out), 0)
      << test::slurp(out);
  std::string annotated = test::scratch().file("annotated");
  ASSERT_EQ(test::shell("callgrind_annotate '" + profile + "' > '" + annotated + "' 2>&1"), 0);
  std::string text = test::slurp(annotated);
  EXPECT_EQ(text.find("WARNING"), std::string::npos) << text;
  EXPECT_NE(text.find("Events recorded:  Ir Cycles"), std::string::npos) << text;
  std::vector<std::string> ranked = ranked_functions(text);
  ASSERT_GE(ranked.size(), 5u) << text;
  bool text_drawing = false;
  for (size_t i = 0; i < 5; ++i) text_drawing |= ranked[i].rfind("lcd_wr_hz16", 0) == 0;
  EXPECT_TRUE(text_drawing) << text;

  // Inclusive: everything runs under the reset handler; main is among the first.
  ASSERT_EQ(test::shell("callgrind_annotate --inclusive=yes '" + profile + "' > '" + annotated +
                        "' 2>&1"),
            0);
  ranked = ranked_functions(test::slurp(annotated));
  ASSERT_GE(ranked.size(), 10u);
  EXPECT_EQ(ranked[0], "reset_handler");
  EXPECT_NE(std::find(ranked.begin(), ranked.begin() + 10, "main"), ranked.begin() + 10);
}

}  // namespace
