// flashtool create: a blank image with the Hanzi font and the board variant byte; and the
// command line: the usage each command and the whole tool show.
#include <gtest/gtest.h>
#include <unistd.h>
#include <sys/wait.h>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>
#include "hw/memory_map.h"
#include "file_bytes.h"
#include "scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<char>;

Bytes contents(const fs::path& file) { return test::file_bytes(file.string()); }

struct Result {
  int status;
  std::string output;
};

// The arguments go through the shell unquoted, so a space in a path would split it in two.
// Standard error is merged into the output, which lets a test match messages from either stream.
Result flashtool(const std::string& args) {
  Result r{-1, {}};
  FILE* p = popen((std::string(FLASHTOOL) + " " + args + " 2>&1").c_str(), "r");
  if (!p) return r;
  char buffer[256];
  // Reading to end of file before pclose keeps the tool from blocking on a full pipe or losing its
  // reader midway.
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) r.output.append(buffer, n);
  int status = pclose(p);
  // A status of -1 means no normal exit, the same value as when popen fails.
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

class Create : public ::testing::Test {
 protected:
  test::ScratchDir scratch{"flashtool_create"};
  // Initialised from scratch, so it must stay declared after it.
  const fs::path dir = scratch.path();
};



TEST_F(Create, ABlankImageWithTheFontAndTheVariantByte) {
  const Bytes font = contents(BOXREADER_HANZI_FONT);
  ASSERT_FALSE(font.empty());
  struct Case { std::string options; char variant; } cases[] = {{"", 1}, {" --variant 3", 3},
                                                               {" --variant 0", 0}};
  // Every case writes the same new.img, so the second and third also show that create replaces an
  // existing image.
  for (const Case& c : cases) {
    const fs::path image = dir / "new.img";
    Result r = flashtool("create " + image.string() + c.options);
    ASSERT_EQ(r.status, 0) << r.output;
    const Bytes bytes = contents(image);
    // Fatal on a wrong size, because the checks below index and iterate up to fixed offsets.
    ASSERT_EQ(bytes.size(), FLASH_SIZE);
    EXPECT_EQ(bytes[FLASH_VARIANT_BYTE], c.variant) << c.options;
    EXPECT_TRUE(std::equal(font.begin(), font.end(), bytes.begin() + FLASH_HANZI_FONT));
    size_t other = 0;
    for (size_t i = 0; i < bytes.size(); ++i) {
      const bool in_font = i >= FLASH_HANZI_FONT && i < FLASH_HANZI_FONT + font.size();
      // The cast matters where char is signed: an erased byte then compares as -1, and a plain
      // 0xFF is 255. Counting gives one failure instead of one per byte.
      if (!in_font && i != FLASH_VARIANT_BYTE && bytes[i] != char(0xFF)) ++other;
    }
    EXPECT_EQ(other, 0u) << "bytes outside the font that are not erased";
    EXPECT_FALSE(fs::exists(dir / "new.img.tmp"));
  }
}

TEST_F(Create, BadOptionsAreRefusedAndLeaveAnExistingImageAlone) {
  const fs::path image = dir / "kept.img";
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // tool runs.
  std::ofstream(image) << "keep me";
  // 256 is one past what a byte holds, and 1x starts with a valid number, so the whole word has to
  // parse.
  for (const char* options : {"--variant 256", "--variant -1", "--variant x", "--variant 1x",
                              "--variant", "--colour 2"}) {
    Result r = flashtool("create " + image.string() + " " + options);
    EXPECT_NE(r.status, 0) << options;
    EXPECT_FALSE(r.output.empty()) << options;
    EXPECT_EQ(contents(image), Bytes({'k', 'e', 'e', 'p', ' ', 'm', 'e'})) << options;
    EXPECT_FALSE(fs::exists(dir / "kept.img.tmp")) << options;
  }
  EXPECT_NE(flashtool("create " + (dir / "no" / "such" / "dir.img").string()).status, 0);
}

// A command called with operands it does not take names its own usage; no command, or one
// flashtool does not have, lists every command's usage and what each does.
TEST(Usage, EachCommandShowsItsOwnAndTheToolShowsThemAll) {
  // A new command must be added here by hand; the test does not notice one that is missing.
  const std::vector<std::string> commands = {"create", "ls",     "check", "repair",  "tag",    "import",
                                             "export", "rm",     "csv2dbf", "dbf2csv", "report"};
  const Result all = flashtool("");
  EXPECT_EQ(all.status, 2);
  EXPECT_EQ(flashtool("nosuch x").output, all.output);
  for (const std::string& c : commands) {
    const Result r = flashtool(c);
    EXPECT_EQ(r.status, 2) << c;
    const std::string line = "flashtool " + c + " ";
    EXPECT_EQ(r.output.rfind("usage: " + line, 0), 0u) << r.output;
    // Empty output would pass here, as npos equals size() - 1 wrapped round; the check above rules
    // that out.
    EXPECT_EQ(r.output.find('\n'), r.output.size() - 1) << "one line: " << r.output;
    // The 7 is the length of "usage: ". For ls, the text from offset 20 on, operands and newline,
    // must follow "flashtool ls " in the full list.
    EXPECT_NE(all.output.find(line + r.output.substr(line.size() + 7)), std::string::npos) << c;
    EXPECT_NE(all.output.find("\n  " + c + " "), std::string::npos) << "what " << c << " does";
  }
}

}  // namespace
