// The progress line of long work shows on a terminal and never in captured output.
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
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

std::string contents(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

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

  const std::string errors = dir.file("errors.txt");
  ASSERT_EQ(std::system((import + " 2>" + errors).c_str()), 0);
  EXPECT_EQ(contents(errors), "");
}
