// The application's small helpers and its working record in the parameter image.
#include <gtest/gtest.h>
#include <cstring>
#include "app/main.h"
#include "board_fixture.h"
#include "term/tm.h"

TEST(AppUtil, Trim) {
  struct Case { const char* in; const char* out; } cases[] = {
      {"AB  ", "AB"}, {"    ", ""}, {" A", " A"}, {"", ""}};
  for (const Case& c : cases) {
    char text[22] = {};
    std::strcpy(text, c.in);
    trim(text, 20);
    EXPECT_STREQ(text, c.out) << '"' << c.in << '"';
  }
  char unterminated[4] = {'A', ' ', ' ', ' '};
  trim(unterminated, 2);  // no terminator within reach: nothing is touched
  EXPECT_EQ(unterminated[3], ' ');
}

TEST(AppUtil, DateAndTimeTexts) {
  test::BoardFixture fixture;
  fixture.board->rtc.set({2009, 6, 2, 8, 5, 9});
  char date[10], time[7];
  std::memset(date, 'x', sizeof date);
  getdate1(date);
  EXPECT_STREQ(date, "090602");
  EXPECT_EQ(date[9], 0);  // four NUL bytes after the six characters
  gettime1(time);
  EXPECT_STREQ(time, "080509");
}

TEST(AppUtil, WorkingRecordOnABlankParameterPage) {
  test::BoardFixture fixture;
  r = 77;
  EXPECT_EQ(readrecn(), 0);  // 0xFF bytes read as 0
  EXPECT_EQ(uint8_t(BOXH[0]), 0xFF);
}
