// Running a host program as a user does from the shell, and reading back the files it wrote.
#pragma once
#include <sys/wait.h>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace test {

inline std::string file_text(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

struct CommandResult {
  int status;  // the exit status, -1 when the command did not exit
  std::string out, errors;
};

// The shell command's exit status, standard output, and standard error (through errors_file).
inline CommandResult run_command(const std::string& command, const std::filesystem::path& errors_file) {
  FILE* pipe = popen((command + " 2>" + errors_file.string()).c_str(), "r");
  std::string out;
  char buf[4096];
  for (size_t n; (n = fread(buf, 1, sizeof buf, pipe)) > 0;) out.append(buf, n);
  const int status = pclose(pipe);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out, file_text(errors_file)};
}

}  // namespace test
