// Every end-to-end key script on both builds: the host build and the shipped image on the
// emulated core must end with the same status, print the same screens and leave the same flash
// image. Only time may differ (the image computes, the host build does not), so the reading
// stamps the firmware writes may differ by up to two seconds. Long random sessions hold the
// same, except that the image's computing adds up: its stamps may only come later.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>
#include "scratch_dir.h"

namespace fs = std::filesystem;

namespace {

struct Outcome {
  int status = -1;
  std::string screens;
  std::vector<uint8_t> flash;
};

std::vector<uint8_t> slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// boxreader on a copy of the demo image, run in the host build's folder (where the scripts'
// demo-tags/ are).
Outcome run(const fs::path& script, bool image, const std::string& tag) {
  static test::ScratchDir dir("both_builds");
  fs::path flash = dir.file(tag + ".img"), out = dir.file(tag + ".txt");
  fs::copy_file(BOXREADER_DEMO_IMAGE, flash, fs::copy_options::overwrite_existing);
  std::string cmd = std::string("cd '") + BOXREADER_HOST_BUILD + "' && '" + BOXREADER + "'" +
                    (image ? std::string(" --image '") + BOXREADER_ARM_IMAGE + "'" : "") +
                    " --plain --flash '" + flash.string() + "' --script '" + script.string() + "' > '" +
                    out.string() + "'";
  Outcome r;
  int status = std::system(cmd.c_str());
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::vector<uint8_t> text = slurp(out);
  r.screens.assign(text.begin(), text.end());
  r.flash = slurp(flash);
  return r;
}

bool digit(uint8_t c) { return c >= '0' && c <= '9'; }

// The seconds of a stamp of n digits at at: YYMMDDHHMMSS (a box's reading date and time side
// by side) or HHMMSS; -1 when the digits are no valid stamp.
long long stamp_seconds(const std::vector<uint8_t>& b, size_t at, size_t n) {
  auto two = [&](size_t i) { return (b[at + i] - '0') * 10 + (b[at + i + 1] - '0'); };
  size_t t = n - 6;  // where the time of day starts
  int h = two(t), m = two(t + 2), sec = two(t + 4);
  if (h > 23 || m > 59 || sec > 59) return -1;
  long long day = 0;
  if (n == 12) {
    std::tm d{};
    d.tm_year = 100 + two(0);
    d.tm_mon = two(2) - 1;
    d.tm_mday = two(4);
    if (d.tm_mon < 0 || d.tm_mon > 11 || d.tm_mday < 1 || d.tm_mday > 31) return -1;
    day = timegm(&d);
  }
  return day + h * 3600LL + m * 60 + sec;
}

// How far the image's stamps may lie from the host build's, in seconds.
struct Allowed {
  long long earliest, latest;
};

// The end of the stamp around offset i that is valid in both images, b's within the allowed
// distance of a's, or 0 when there is none.
size_t matching_stamp(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, size_t i,
                      Allowed allowed) {
  size_t from = i, to = i;
  while (from > 0 && digit(a[from - 1]) && digit(b[from - 1])) --from;
  while (to < a.size() && digit(a[to]) && digit(b[to])) ++to;
  for (size_t n : {12, 6})
    for (size_t w = from; w + n <= to; ++w) {
      if (w > i || w + n <= i) continue;
      long long sa = stamp_seconds(a, w, n), sb = stamp_seconds(b, w, n);
      if (sa >= 0 && sb >= 0 && sb - sa >= allowed.earliest && sb - sa <= allowed.latest)
        return w + n;
    }
  return 0;
}

// Where the images differ, both must hold a reading stamp, b's within the allowed distance.
std::string flash_difference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b,
                             Allowed allowed) {
  if (a.size() != b.size()) return "the images differ in size";
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] == b[i]) continue;
    size_t end = matching_stamp(a, b, i, allowed);
    if (end == 0) {
      char where[96];
      std::snprintf(where, sizeof where, "at flash offset 0x%06zX: no stamp in %lld..%lld s", i,
                    allowed.earliest, allowed.latest);
      return where;
    }
    i = end - 1;
  }
  return {};
}

std::vector<std::string> scripts() {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(E2E_SCRIPTS))
    if (e.path().extension() == ".keys") names.push_back(e.path().stem().string());
  std::sort(names.begin(), names.end());
  return names;
}

void expect_same(const fs::path& script, const std::string& name, Allowed allowed) {
  Outcome host = run(script, false, name + ".host");
  Outcome arm = run(script, true, name + ".arm");
  EXPECT_EQ(host.status, 0);
  EXPECT_EQ(arm.status, host.status);
  EXPECT_FALSE(host.screens.empty());
  EXPECT_EQ(arm.screens, host.screens);
  EXPECT_EQ(flash_difference(host.flash, arm.flash, allowed), "");
}

class BothBuilds : public testing::TestWithParam<std::string> {};

TEST_P(BothBuilds, SameScreensAndFlash) {
  if (!fs::exists(BOXREADER_ARM_IMAGE)) GTEST_SKIP() << "no ARM build (make arm)";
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
  if (!fs::exists(BOXREADER_ARM_IMAGE)) GTEST_SKIP() << "no ARM build (make arm)";
  static test::ScratchDir dir("random_sessions");
  std::string name = "session" + std::to_string(GetParam());
  fs::path script = dir.file(name + ".keys");
  std::ofstream(script) << random_session(GetParam());
  expect_same(script, name, {0, 10});
}

INSTANTIATE_TEST_SUITE_P(Seeds, RandomSessions, testing::Values(1u, 2u, 3u, 4u));

}  // namespace
