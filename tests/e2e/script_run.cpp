/*
 * Runs boxreader on a copy of a flash image, as the host build or with the ARM image, and compares
 * what the two leave behind. expect_same drives it: run makes both outcomes, slurp loads the
 * images, and flash_difference walks them byte by byte, asking matching_stamp whether a differing
 * byte belongs to a stamp that may differ. The two runs get different work names, so neither
 * overwrites the other's files.
 */
#include "script_run.h"
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>

namespace fs = std::filesystem;

namespace e2e {

namespace {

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
    // tm_year counts from 1900, so YY 25 gives 125, the year 2025.
    d.tm_year = 100 + two(0);
    d.tm_mon = two(2) - 1;
    d.tm_mday = two(4);
    if (d.tm_mon < 0 || d.tm_mon > 11 || d.tm_mday < 1 || d.tm_mday > 31) return -1;
    day = timegm(&d);
  }
  return day + h * 3600LL + m * 60 + sec;
}

// The end of the stamp around offset i that is valid in both images, b's within the allowed
// distance of a's, or 0 when there is none.
size_t matching_stamp(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, size_t i,
                      Allowed allowed) {
  // Widens to the run of digits common to both images. If the byte at i is not a digit in both,
  // the run stops short of i and no window below is accepted.
  size_t from = i, to = i;
  while (from > 0 && digit(a[from - 1]) && digit(b[from - 1])) --from;
  while (to < a.size() && digit(a[to]) && digit(b[to])) ++to;
  // The longer form goes first because it carries the date: from 235959 to 000001 the next day is
  // 2 s with the date, but -86398 s by the time alone.
  for (size_t n : {12, 6})
    for (size_t w = from; w + n <= to; ++w) {
      if (w > i || w + n <= i) continue;
      long long sa = stamp_seconds(a, w, n), sb = stamp_seconds(b, w, n);
      if (sa >= 0 && sb >= 0 && sb - sa >= allowed.earliest && sb - sa <= allowed.latest)
        return w + n;
    }
  return 0;
}

}  // namespace

std::vector<uint8_t> slurp(const fs::path& p) {
  std::error_code missing;
  std::vector<uint8_t> bytes(size_t(fs::file_size(p, missing)));
  if (missing) return {};
  std::ifstream(p, std::ios::binary).read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
  return bytes;
}

Outcome run(const fs::path& script, const fs::path& from, bool image, const fs::path& work) {
  fs::path flash = work.string() + ".img", out = work.string() + ".txt";
  fs::copy_file(from, flash, fs::copy_options::overwrite_existing);
  // The shell changes folder before it opens the script, the flash copy and the output, so
  // relative paths would be looked up there, while copy_file and slurp use the caller's folder.
  std::string cmd = std::string("cd '") + BOXREADER_HOST_BUILD + "' && '" + BOXREADER + "'" +
                    (image ? std::string(" --image '") + BOXREADER_ARM_IMAGE + "'" : "") +
                    " --plain --flash '" + flash.string() + "' --script '" + script.string() + "' > '" +
                    out.string() + "'";
  Outcome r;
  int status = std::system(cmd.c_str());
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::vector<uint8_t> text = slurp(out);
  r.screens.assign(text.begin(), text.end());
  r.flash = flash;
  return r;
}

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
    // The loop adds 1, so the comparison resumes at the first byte after the stamp.
    i = end - 1;
  }
  return {};
}

Outcome expect_same(const fs::path& script, const fs::path& from, const fs::path& work,
                    Allowed allowed) {
  Outcome host = run(script, from, false, work.string() + ".host");
  Outcome arm = run(script, from, true, work.string() + ".arm");
  EXPECT_EQ(host.status, 0);
  EXPECT_EQ(arm.status, host.status);
  // Two empty outputs would compare equal, so the host's must hold something.
  EXPECT_FALSE(host.screens.empty());
  EXPECT_EQ(arm.screens, host.screens);
  EXPECT_EQ(flash_difference(slurp(host.flash), slurp(arm.flash), allowed), "");
  return host;
}

}  // namespace e2e
