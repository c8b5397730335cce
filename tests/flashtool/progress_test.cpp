// The progress line of long work shows on a terminal and never in captured output.
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include "command_run.h"
#include "scratch_dir.h"

namespace {

// What a command writes on a terminal of its own (a pseudo-terminal), and its exit status.
std::string on_terminal(const std::string& command, int& status) {
  int master = -1;
  const pid_t child = forkpty(&master, nullptr, nullptr, nullptr);
  if (child == 0) {
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  std::string out;
  char buf[4096];
  for (ssize_t n; (n = read(master, buf, sizeof buf)) > 0;) out.append(buf, size_t(n));
  close(master);
  waitpid(child, &status, 0);
  return out;
}

using test::file_text;

}  // namespace

TEST(Progress, OnATerminalOnly) {
  test::ScratchDir dir("flashtool_progress");
  const std::string image = dir.file("p.img"), tool = FLASHTOOL;
  ASSERT_EQ(std::system((tool + " create " + image).c_str()), 0);
  const std::string import = tool + " import " + image + " " + DEMO_DIR + "/dfk.csv";

  int status = -1;
  const std::string shown = on_terminal(import, status);
  EXPECT_EQ(WEXITSTATUS(status), 0) << shown;
  EXPECT_EQ(shown.find("\rimporting dfk.dbf   0%"), 0u) << shown;
  EXPECT_NE(shown.find("\rimporting dfk.dbf 100%\033[K\r\n"), std::string::npos)
      << "the line ends with its final figure: " << shown;

  // Work of a few steps starts from 0% too.
  const std::string shown_report = on_terminal(tool + " report " + BOXREADER_DEMO_IMAGE + " >/dev/null", status);
  EXPECT_EQ(shown_report.find("\rreading the tables   0%"), 0u) << shown_report;

  const std::string errors = dir.file("errors.txt");
  ASSERT_EQ(std::system((import + " 2>" + errors).c_str()), 0);
  EXPECT_EQ(file_text(errors), "");

  // The check in two steps, the image read and its check: the line is ended at the first, and the
  // results follow on lines of their own, for a store or for an image without one.
  const std::string blank = dir.file("blank.img");
  ASSERT_EQ(std::system((tool + " create " + blank).c_str()), 0);
  for (const auto& [checked, result] : {std::pair{image, ": store ok"}, {blank, ": no file store"}}) {
    const std::string shown_check = on_terminal(tool + " check " + checked, status);
    EXPECT_NE(shown_check.find("\rchecking " + checked + "  50%\033[K\r\n" + checked + result), std::string::npos)
        << shown_check;
  }
}

// Each command that succeeds says in one line what it did, and how long it took.
TEST(Summary, EachCommandSaysWhatItDid) {
  test::ScratchDir dir("flashtool_summary");
  const std::string tool = std::string(FLASHTOOL) + " ", image = dir.file("s.img"), demo = DEMO_DIR;
  const struct {
    std::string args, line;
  } cases[] = {
      {"create " + image, "created " + image + ", board variant 1"},
      {"import " + image + " " + demo + "/tqk.csv " + demo + "/bxk.csv", "imported 2 files into " + image},
      {"export " + image + " " + dir.file("out") + " --csv-only", "exported 2 files into " + dir.file("out")},
      {"tag " + image + " 1 " + dir.file("1.mfd"), "wrote " + dir.file("1.mfd") + ": the tag of box 10001 of district 3301020001"},
      {"rm " + image + " bxk.dbf", "removed bxk.dbf from " + image},
      {"csv2dbf " + demo + "/dfk.csv " + dir.file("dfk.dbf"), "wrote " + dir.file("dfk.dbf") + ": 40 records"},
      {"dbf2csv " + dir.file("dfk.dbf") + " " + dir.file("dfk.csv"), "wrote " + dir.file("dfk.csv") + ": 40 records"},
  };
  for (const auto& c : cases) {
    const std::string out = dir.file("out.txt");
    ASSERT_EQ(std::system((tool + c.args + " >" + out).c_str()), 0) << c.args;
    const std::string said = file_text(out);
    EXPECT_TRUE(said.starts_with("flashtool: " + c.line + " in ") && said.ends_with(" s\n") &&
                std::count(said.begin(), said.end(), '\n') == 1)
        << said;
  }
}
