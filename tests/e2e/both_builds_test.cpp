// Every end-to-end key script on both builds: the host build and the shipped image on the
// emulated core must end with the same status, print the same screens and leave the same flash
// image. Only time may differ (the image computes, the host build does not), so the reading
// stamps the firmware writes may differ by up to two seconds. Long random sessions hold the
// same, except that the image's computing adds up: its stamps may only come later.
#include <gtest/gtest.h>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>
#include "scratch_dir.h"
#include "script_run.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::string> scripts() {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(E2E_SCRIPTS))
    if (e.path().extension() == ".keys") names.push_back(e.path().stem().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Both builds on a copy of the demo image.
void expect_same(const fs::path& script, const std::string& name, e2e::Allowed allowed) {
  static test::ScratchDir dir("both_builds");
  e2e::expect_same(script, BOXREADER_DEMO_IMAGE, dir.file(name), allowed);
}

class BothBuilds : public testing::TestWithParam<std::string> {};

TEST_P(BothBuilds, SameScreensAndFlash) {
  expect_same(fs::path(E2E_SCRIPTS) / (GetParam() + ".keys"), GetParam(), {-2, 2});
}

INSTANTIATE_TEST_SUITE_P(Scripts, BothBuilds, testing::ValuesIn(scripts()),
                         [](const testing::TestParamInfo<std::string>& p) { return p.param; });

// 1,500 random steps from the splash on: keys (the menus' own more often), screens, tags on
// and off the reader; a few minutes of a meter reader's work.
std::string random_session(unsigned seed) {
  static const char* const keys[] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "ENTER",
                                     "CLEAR", "UP", "DOWN", "F1", "F2", "1", "1", "ENTER",
                                     "ENTER", "0"};
  static const char* const tags[] = {"10001", "10002", "10004", "20001"};
  std::mt19937 random(seed);
  std::string s = "clock 2026-12-18 09:00:00\n";
  bool tag_on = false;
  for (int i = 0; i < 1500; ++i) {
    unsigned r = random() % 100;
    if (r < 3 && !tag_on) {
      s += std::string("tag demo-tags/") + tags[random() % 4] + ".mfd\n";
      tag_on = true;
    } else if (r < 6) {
      s += "notag\n";
      tag_on = false;
    } else if (r < 8) {
      s += "screen\n";
    } else {
      s += std::string("key ") + keys[random() % std::size(keys)] + "\n";
    }
  }
  return s + "screen\n";
}

class RandomSessions : public testing::TestWithParam<unsigned> {};

TEST_P(RandomSessions, SameScreensAndFlashWithTheImageLater) {
  static test::ScratchDir dir("random_sessions");
  std::string name = "session" + std::to_string(GetParam());
  fs::path script = dir.file(name + ".keys");
  std::ofstream(script) << random_session(GetParam());
  expect_same(script, name, {0, 10});
}

INSTANTIATE_TEST_SUITE_P(Seeds, RandomSessions, testing::Values(1u, 2u, 3u, 4u));

}  // namespace
