// The box lookup's cheap test of a box number's field bytes passes over only boxes that the
// lookup's own test, on the text read, would not take: the box found and what the lookup leaves
// behind are the same with and without it.
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include "app/main.h"
#include "app/main_box_number.h"
#include "app/main_fields.h"
#include "db_fixture.h"

using namespace dbtest;

TEST(BoxNumber, ThePretestPassesOverOnlyBoxesTheTestRefuses) {
  DbFixture db;
  // Box numbers as the back office may write them: padded either way, with leading zeros, a
  // sign, control characters, more than six digits, letters, NULs, a character, blank.
  const char* numbers[] = {"101001  ", "  101001", "0101001 ", "+101001 ", "\t101001 ", "1010010 ",
                           "101001\0 ", "10100 1 ", "-101001 ", "1010x1  ", "        ", "101002  ",
                           "9       ", "1010011 ", "\0\0\0\0\0\0\0\0", "\xC7\xF8" "101001", "101     ",
                           "10100112", "1       "};
  TableFile boxes;
  boxes.fields = {{"BXH", 'C', 8}};
  for (const char* n : numbers) boxes.records.push_back(std::string(n, 8));
  open_table("bxk.dbf", boxes.bytes());
  const uint32_t count = uint32_t(boxes.records.size());
  for (const char* typed_text : {"101001", "10100", "101", "1", "0", "-101001", "1010010", "9", "abc", ""}) {
    const TypedBox typed = typed_box_number(typed_text);
    for (uint32_t first = 0; first < count; ++first) {
      SCOPED_TRACE(testing::Message() << "typed " << typed_text << " from box " << first);
      std::strcpy(cdBXH, "?");
      const uint32_t plain = libfind(first, count - first, 0, cdBXH, typed_box, &typed);
      const std::string plain_text = cdBXH;
      const int32_t plain_record = libgetr();
      std::strcpy(cdBXH, "?");
      EXPECT_EQ(libfind(first, count - first, 0, cdBXH, typed_box, &typed, may_be_typed_box), plain);
      EXPECT_EQ(cdBXH, plain_text);
      EXPECT_EQ(libgetr(), plain_record);
    }
  }
}

// A field's text ends at a NUL, blanks before it kept: the box ids the tag check compares with
// the tag's come without them, whatever follows the NUL.
TEST(BoxNumber, TheBoxIdsComeWithoutTheBlanksBeforeANul) {
  DbFixture db;
  TableFile boxes;
  boxes.fields = {{"BXH", 'C', 10}, {"TQMC", 'C', 12}, {"TQBH", 'C', 8}};
  boxes.records.push_back(std::string("101001 \0 9" "North  \0 old" "T001 \0x1", 30));
  open_table("bxk.dbf", boxes.bytes());
  read_box_ids(0);
  EXPECT_STREQ(cdBXH, "101001");
  EXPECT_STREQ(cdName, "North");
  EXPECT_STREQ(cdID, "T001");
}
