// The trace of a short script in both builds, as a JSON parser and a trace viewer read it.
#include <gtest/gtest.h>
#include <fstream>
#include <string>
#include "image_run.h"

namespace {

// Wakes the terminal from sleep on the main menu: keys, screens, sleep and wake.
std::string short_script() {
  std::string path = test::scratch().file("short.keys");
  // The temporary stream closes at the end of this statement, so the script is complete on disk
  // before its path is returned. The 1200 ms hold puts the terminal to sleep, and the later POWER
  // key wakes it before key 3.
  std::ofstream(path) << "# a short session\nclock 2026-12-18 14:00:00\nkey 1\nscreen\n"
                         "hold POWER 1200\nwait 500\nkey POWER\nwait 300\nkey 3\nscreen\n";
  return path;
}

std::string check(const std::string& trace, const std::string& flags) {
  // Calling short_script() again rewrites the same file with the same text, so the checker
  // compares the trace with the script that was run.
  std::string out = test::scratch().file("check.out");
  int status = test::shell("python3 '" CHECK_TRACE "' '" + trace + "' '" + short_script() + "' " +
                           flags + " > '" + out + "' 2>&1");
  // Empty means success, so a test comparing with "" prints the checker's own output when it
  // fails. The status keeps a silent failure from looking like success.
  return status == 0 ? "" : test::slurp(out) + "(status " + std::to_string(status) + ")";
}

// The inner single quotes keep names with spaces as one shell argument.
const std::string kDevices =
    "--device 'boot 1' --device 'key down' --device 'key up' --device 'screen update' "
    "--device sleep --device wake";

TEST(Trace, ImageCallsMatchAndMarksFollowTheScript) {
  std::string trace = test::scratch().file("image.json"), out = test::scratch().file("out");
  ASSERT_EQ(test::run_image("--script '" + short_script() + "' --trace '" + trace + "'", out), 0)
      << test::slurp(out);
  EXPECT_EQ(check(trace, "--calls --function main --function lcd_wr_hz16 " + kDevices), "");
}

TEST(Trace, HostBuildCallsMatchAndMarksFollowTheScript) {
  std::string trace = test::scratch().file("host.json"), out = test::scratch().file("out");
  // run_image would add --image, so the host build is started directly here, and its entry
  // function is firmware_main instead of main.
  ASSERT_EQ(test::shell(std::string("cd '") + BOXREADER_HOST_BUILD + "' && '" + BOXREADER +
                        "' --script '" + short_script() + "' --trace '" + trace + "' > '" + out +
                        "' 2>&1"),
            0)
      << test::slurp(out);
  EXPECT_EQ(check(trace, "--calls --function firmware_main --function lcd_wr_hz16 " + kDevices),
            "");
}

TEST(Trace, CutAtItsLimitAndSaysSo) {
  std::string trace = test::scratch().file("cut.json"), out = test::scratch().file("out");
  ASSERT_EQ(test::run_image("--script '" + short_script() + "' --trace '" + trace +
                                "' --trace-limit 2000",
                            out),
            0)
      << test::slurp(out);
  // No function or device marks are demanded, as a trace cut short may end before they occur.
  EXPECT_EQ(check(trace, "--cut --calls"), "");
  EXPECT_EQ(test::run_image("--trace x --trace-limit 0", out), 2);
  EXPECT_NE(test::slurp(out).find("--trace-limit takes a whole number"), std::string::npos);
}

}  // namespace
