// The application's small helpers and its working record in the parameter image.
#include <gtest/gtest.h>
#include <cstring>
#include "app/main.h"
#include "app/main_check.h"
#include "app/main_fields.h"
#include "board_fixture.h"
#include "term/tm.h"

TEST(AppUtil, Trim) {
  struct Case { const char* in; const char* out; } cases[] = {
      {"AB  ", "AB"}, {"    ", ""}, {" A", " A"}, {"", ""},
      {"ABCDEFGHIJKLMNOPQR  ", "ABCDEFGHIJKLMNOPQR"}};  // its terminator the last byte within reach
  for (const Case& c : cases) {
    char text[22] = {};
    std::strcpy(text, c.in);
    trim(text, 20);
    EXPECT_STREQ(text, c.out) << '"' << c.in << '"';
  }
  char unterminated[4] = {'A', ' ', ' ', ' '};
  trim(unterminated, 2);  // no terminator within reach: nothing is touched
  EXPECT_EQ(std::string(unterminated, 4), "A   ");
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
  fixture.board->rtc.set({2013, 11, 28, 17, 42, 31});  // no digit the same as its neighbour's
  getdate1(date);
  EXPECT_STREQ(date, "131128");
  gettime1(time);
  EXPECT_STREQ(time, "174231");
}

TEST(AppUtil, WorkingRecordOnABlankParameterPage) {
  test::BoardFixture fixture;
  r = 77;
  EXPECT_EQ(readrecn(), 0);  // 0xFF bytes read as 0
  EXPECT_EQ(uint8_t(BOXH[0]), 0xFF);
  // Written and read back whole: the meter, the box number and the box's meter number.
  r = 12345;
  std::strcpy(BOXH, "0123456789ABCDEFGHI");
  std::strcpy(BWH, "07");
  writerecn();
  r = 0;
  std::memset(BOXH, 0, sizeof BOXH);
  std::memset(BWH, 0, sizeof BWH);
  EXPECT_EQ(readrecn(), 12345);
  EXPECT_STREQ(BOXH, "0123456789ABCDEFGHI");
  EXPECT_STREQ(BWH, "07");
}

// The questions at their bounds: more than twice the reference is too large, under half of it
// too small (an odd reference has a half between two consumptions), no reference asks neither.
TEST(AppUtil, ReadingQuestionsAtTheirBounds) {
  using Q = ReadingQuestion;
  struct Case { const char *start, *end, *q, *f; Q question; } cases[] = {
      {"100", "300", "200", "100", Q::none},       {"100", "301", "201", "100", Q::too_large},
      {"100", "150", "50", "100", Q::none},        {"100", "149", "49", "100", Q::too_small},
      {"100", "151", "51", "101", Q::none},        {"100", "150", "50", "101", Q::too_small},
      {"100", "999", "899", "0", Q::none},         {"100", "101", "1", "", Q::none},
      {"100", "99", "-1", "100", Q::full_scale},   {"100", "100", "0", "100", Q::not_moved},
      {"100.9", "100.2", "0", "100", Q::not_moved},  // integer parts, as read off the register
  };
  for (const Case& c : cases)
    EXPECT_EQ(reading_question(c.start, c.end, c.q, c.f), c.question) << c.start << " " << c.end << " " << c.f;
}

// The consumption across a roll-over is end plus the register's range minus start, one row per
// register width; another width leaves the difference as it is.
TEST(AppUtil, RollOverPerRegisterWidth) {
  struct Case { const char *start, *end, *digits, *consumption; } cases[] = {
      {"990", "15", "3", "25"},       {"9990", "15", "4", "25"},  {"99990", "15", "5", "25"},
      {"999990", "15", "6", "25"},    {"90", "15", "2", "-75"},   {"100", "250", "4", "150"},
  };
  for (const Case& c : cases) {
    char io[16] = {};
    std::strcpy(io, c.start);
    cscal(c.end, io, c.digits);
    const std::string text(io);
    EXPECT_EQ(text.substr(0, text.find(' ')), c.consumption)  // in a field of 8, left-aligned
        << c.start << " to " << c.end << ", " << c.digits << " digits";
  }
}

// A range of records is walked only when it has at least one record and ends inside the table.
TEST(AppUtil, WalkableRanges) {
  struct Case { int32_t first, count; uint32_t n; bool walkable; } cases[] = {
      {0, 6, 6, true},  {0, 7, 6, false},  // ends on the last record, or one past it
      {5, 1, 6, true},  {6, 1, 6, false}, {-1, 2, 6, false}, {0, 0, 6, false}, {2, -3, 6, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(walkable(Records{c.first, c.count}, c.n), c.walkable) << c.first << "+" << c.count << " of " << c.n;
}

// What the entry takes for an end reading: digits with at most one point, nothing else.
TEST(AppUtil, EndReadingsThatAreNumbers) {
  struct Case { const char* text; bool number; } cases[] = {
      {"310", true}, {".41", true},  {"310.", true}, {"0", true},   {"", false},   {".", false},
      {"1.2.3", false}, {"..5", false}, {"1a", false}, {"5 ", false}, {"-1", false},
  };
  for (const Case& c : cases) EXPECT_EQ(reading_is_number(c.text), c.number) << '"' << c.text << '"';
}
