// Runs of boxreader on the shipped image for the workbench's tests, from the host build's
// folder (where the scripts' demo-tags/ are), with the output kept.
#pragma once
#include <sys/wait.h>
#include <cstdio>
#include <cstdlib>
#include <string>
#include "file_bytes.h"
#include "scratch_dir.h"

namespace test {

inline std::string slurp(const std::string& path) { return file_text(path); }

inline test::ScratchDir& scratch() {
  static test::ScratchDir dir("image_workbench");
  return dir;
}

// The exit status of a shell command (-1: killed).
inline int shell(const std::string& cmd) {
  int status = std::system(cmd.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// boxreader --image with the options, on the demo image; the screens go to out.
inline int run_image(const std::string& options, const std::string& out) {
  return shell(std::string("cd '") + BOXREADER_HOST_BUILD + "' && '" + BOXREADER + "' --image '" +
               BOXREADER_ARM_IMAGE + "' " + options + " > '" + out + "' 2>&1");
}

}  // namespace test
