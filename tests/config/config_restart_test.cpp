// The working record number in the parameter image outlives a restart of the terminal.
#include <gtest/gtest.h>
#include <cstring>
#include "app/main.h"
#include "restartable.h"

TEST(WorkingRecord, WrittenNumberIsRestoredAfterARestart) {
  test::Restartable terminal;
  struct Case { int32_t r; const char* box; const char* position; } cases[] = {
      {1234, "0042", "7"}, {5, "A-17", "12"}};
  for (const Case& c : cases) {
    r = c.r;
    std::memset(BOXH, 0, sizeof BOXH);
    std::memset(BWH, 0, sizeof BWH);
    std::strcpy(BOXH, c.box);
    std::strcpy(BWH, c.position);
    writerecn();
    r = 0;  // the restart gives the firmware fresh RAM
    std::memset(BOXH, 0, sizeof BOXH);
    std::memset(BWH, 0, sizeof BWH);
    terminal.boot();
    EXPECT_EQ(readrecn(), c.r);
    EXPECT_EQ(r, c.r);
    EXPECT_STREQ(BOXH, c.box);
    EXPECT_STREQ(BWH, c.position);
  }
}
