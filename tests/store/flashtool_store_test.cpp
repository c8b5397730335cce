// `flashtool ls` and `flashtool check` on image files.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>
#include "scratch_dir.h"
#include "store_fixture.h"

namespace storetest {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

struct ToolRun {
  int status;
  std::string output;  // stdout and stderr
};

ToolRun flashtool(const std::string& args) {
  std::string command = std::string(FLASHTOOL) + " " + args + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  ToolRun run{-1, ""};
  char buf[4096];
  for (size_t n; (n = fread(buf, 1, sizeof buf, pipe)) > 0;) run.output.append(buf, n);
  int status = pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

std::vector<char> file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct ImageFile {
  test::ScratchDir dir{"store_flashtool"};
  std::string path = dir.file("store.img");
  explicit ImageFile(const uint8_t* flash) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(flash), sim::FlashImage::kSize);
  }
};

TEST(StoreFlashtool, ListsTheFilesOfTheStore) {
  StoreFixture f;
  put_file("bxk.dbf", pattern(3000));
  put_file("tqk.dbf", pattern(10), {0, FILE_KIND});
  f.board->rtc.set({2010, 3, 4, 5, 6, 7});
  ASSERT_GE(fs_open("logged", 3), 0);  // only in the log: the listing replays it
  ImageFile image(f.bytes());
  std::vector<char> before = file_bytes(image.path);
  ToolRun r = flashtool("ls " + image.path);
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_THAT(r.output, HasSubstr("     0  0xFE    4       3000  2009-06-15 08:00:00  bxk.dbf\n"));
  EXPECT_THAT(r.output, HasSubstr("     1  0x00    4         10  2009-06-15 08:00:00  tqk.dbf\n"));
  EXPECT_THAT(r.output, HasSubstr("     2  0xFE    4          0  20"));
  EXPECT_THAT(r.output, HasSubstr("logged\n"));
  EXPECT_THAT(r.output, HasSubstr("3 files, 6076 blocks free, 0 garbage\n"));
  EXPECT_EQ(file_bytes(image.path), before) << "the image itself is not changed";
}

TEST(StoreFlashtool, ChecksAStore) {
  StoreFixture f;
  put_file("bxk.dbf", pattern(3000));
  {
    ImageFile image(f.bytes());
    ToolRun r = flashtool("check " + image.path);
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_THAT(r.output, HasSubstr("store ok"));
  }
  k_FAT[k_FAT[k_Flist[0].first_block]] = k_Flist[0].first_block;  // a loop
  k_FreeBlockNum += 2;
  s_SaveFAT();
  ImageFile image(f.bytes());
  ToolRun r = flashtool("check " + image.path);
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.output, HasSubstr(": file bxk.dbf: the chain comes back to block"));
  EXPECT_THAT(r.output, HasSubstr(": free list: 6077 blocks, but the count says 6079\n"));
  EXPECT_THAT(r.output, Not(HasSubstr("store ok")));
}

TEST(StoreFlashtool, SaysWhenThereIsNoStore) {
  BlankFixture f;
  ImageFile image(f.bytes());
  ToolRun check = flashtool("check " + image.path);
  EXPECT_EQ(check.status, 1);
  EXPECT_THAT(check.output, HasSubstr("no file store (the terminal would create a new one)"));
  ToolRun ls = flashtool("ls " + image.path);
  EXPECT_EQ(ls.status, 1);
  EXPECT_THAT(ls.output, HasSubstr("holds no file store"));
}

TEST(StoreFlashtool, RefusesWhatIsNotAnImage) {
  test::ScratchDir dir("store_flashtool");
  std::string path = dir.file("short.img");
  std::ofstream(path) << "not a flash image";
  for (const char* command : {"ls ", "check "}) {
    ToolRun r = flashtool(command + path);
    EXPECT_EQ(r.status, 1) << command;
    EXPECT_THAT(r.output, HasSubstr("an image is exactly 8388608 bytes"));
  }
  EXPECT_EQ(flashtool("ls").status, 2);
  EXPECT_EQ(flashtool("check a b").status, 2);
}

}  // namespace
}  // namespace storetest
