// Writing fields in place: the numeric scan, character padding, the dBASE II form, and what a
// write leaves alone.
#include <gtest/gtest.h>
#include "db_fixture.h"
#include "store/filecore.h"

using namespace dbtest;

namespace {

// One record with the field under test between two guard fields.
std::string written(uint8_t version, FieldDef field, const char* text, int* result = nullptr) {
  DbFixture db;
  TableFile t;
  t.version = version;
  t.fields = {{"L", 'C', 2}, field, {"R", 'C', 2}};
  t.records = {"<<" + std::string(field.length, '#') + ">>"};
  open_table("t.dbf", t.bytes());
  libset(0, 1);
  const int r = libwrite(text);
  if (result) *result = r;
  const std::string record = record_bytes(_array_db[1], 0);
  EXPECT_EQ(record.substr(0, 3), " <<") << text;
  EXPECT_EQ(record.substr(record.size() - 2), ">>") << text;
  return record.substr(3, field.length);
}

}  // namespace

TEST(Write, NumericScan) {
  struct Case {
    const char* text;
    uint8_t length, decimals;
    std::string stored;
  } cases[] = {
      {"12.345", 8, 2, "   12.34"},   // the third decimal ends the scan
      {"-7", 5, 0, "   -7"},
      {"5.5", 5, 0, "    5"},        // no decimals: the point ends the scan
      {"5.5", 5, 1, "  5.5"},
      {"25      ", 10, 2, "        25"},  // a decimal field as the calculator lays it out
      {" +3", 5, 0, "   +3"},        // signs and blanks before the digits are taken
      {"3-", 5, 0, "    3"},
      {"1.2.3", 8, 2, "     1.2"},   // a second point ends the scan
      {"abc", 4, 0, "    "},
      {"", 4, 0, "    "},
      {"12345", 5, 0, "12345"},
      {"1234.5", 4, 0, "1234"},
  };
  for (const Case& c : cases) {
    int result = 0;
    EXPECT_EQ(written(0x03, {"N", 'N', c.length, c.decimals}, c.text, &result), c.stored) << c.text;
    EXPECT_EQ(result, 1) << c.text;
  }
}

// Digits cut off at the field's length would store a different number: the field is left as
// it was and the write reports failure.
TEST(Write, NumberTooWideIsNotWritten) {
  int result = 1;
  EXPECT_EQ(written(0x03, {"N", 'N', 5}, "123456", &result), "#####");
  EXPECT_EQ(result, 0);
}

TEST(Write, CharacterPadding) {
  struct Case {
    const char* text;
    uint8_t length;
    std::string stored;
  } cases[] = {
      {"ABCDEFGHIJ", 4, "ABCD"},
      {"X", 4, "X   "},
      {"", 3, "   "},
      {"\xB1\xED\xCF\xE4\xBA\xC5", 5, "\xB1\xED\xCF\xE4 "},  // a character is not cut in half
      {"A\xB1\xED", 3, "A\xB1\xED"},
      {"A\xB1", 4, "A\xB1  "},  // a lone first byte ends the text as it stands
      {"\xA1\xA2\xA1\xA2", 3, "\xA1\xA2 "},  // 、、: the code's first row too
  };
  for (const Case& c : cases) EXPECT_EQ(written(0x03, {"C", 'C', c.length}, c.text), c.stored) << c.text;
  // Types other than N are all written as text.
  EXPECT_EQ(written(0x03, {"D", 'D', 8}, "20090615"), "20090615");
  EXPECT_EQ(written(0x03, {"F", 'F', 6}, "1.5"), "1.5   ");
}

// dBASE II fields take the text as it stands, up to its terminator; the rest of the field is
// cleared rather than filled from beyond the caller's text.
TEST(Write, LayoutBCopiesTheText) {
  EXPECT_EQ(written(0x02, {"C", 'C', 4}, "ABCD"), "ABCD");
  EXPECT_EQ(written(0x02, {"C", 'C', 4}, "AB"), std::string("AB\0\0", 4));
  EXPECT_EQ(written(0x02, {"N", 'N', 4}, "ABCDEF"), "ABCD");
}

TEST(Write, ReadsBackWithoutPaddingAndLeavesTheHeader) {
  DbFixture db;
  TableFile t;
  t.fields = {{"ZM", 'N', 10, 2}, {"BZ", 'C', 6}};
  t.records = {"", ""};
  open_table("t.dbf", t.bytes());
  const std::string before = file_bytes(_array_db[1]);
  libset(1, 0);
  EXPECT_EQ(libwrite("1234.5"), 1);
  libset(1, 1);
  EXPECT_EQ(libwrite("OK"), 1);
  EXPECT_EQ(read_text(1, 0), "1234.5");
  EXPECT_EQ(read_text(1, 1), "OK");
  EXPECT_EQ(read_text(0, 0), " ");
  const std::string after = file_bytes(_array_db[1]);
  ASSERT_EQ(after.size(), before.size());
  const size_t header = dbf_header_length(_array_db[1]);
  EXPECT_EQ(after.substr(0, header), before.substr(0, header));
  EXPECT_EQ(after.substr(header, 17), before.substr(header, 17));  // record 0
  EXPECT_EQ(record_bytes(_array_db[1], 1), "     1234.5OK    ");
  EXPECT_EQ(after.back(), char(DBF_END_OF_FILE));
}

TEST(Write, NothingWithoutATable) {
  DbFixture db;
  EXPECT_EQ(libwrite("X"), 0);
  EXPECT_EQ(database_writestr(nullptr, 0, "X"), 0);
}

// A field holds a text when it stores it whole: the same number (no digit cut, no decimal
// dropped), or the whole text. Where it does, several fields written at once end with the bytes
// each write of one field leaves; where it does not, nothing is written.
TEST(Write, WhatAFieldHolds) {
  struct Case {
    const char* text;
    FieldDef field;
    bool holds;
  } cases[] = {
      {"12.34", {"N", 'N', 8, 2}, true},
      {"12.345", {"N", 'N', 8, 2}, false},  // more decimals than the field has
      {".41", {"N", 'N', 8, 2}, true},
      {"310.", {"N", 'N', 8, 2}, true},
      {"310.", {"N", 'N', 8, 0}, true},     // the point ends an integer
      {".5", {"N", 'N', 8, 0}, false},
      {"12345.5", {"N", 'N', 8, 0}, false},
      {"1.2.3", {"N", 'N', 8, 2}, false},
      {".", {"N", 'N', 8, 2}, false},      // no digit: no number
      {"", {"N", 'N', 8, 2}, false},
      {" ", {"N", 'N', 8, 2}, false},
      {"12345", {"N", 'N', 5, 0}, true},
      {"123456", {"N", 'N', 5, 0}, false},  // wider than the field
      {"1234.5", {"N", 'N', 5, 1}, false},
      {"-25", {"N", 'N', 3, 0}, true},
      {"150     ", {"N", 'N', 3, 0}, true},  // the calculator's blanks after the number
      {"12a", {"N", 'N', 5, 0}, false},
      {"ABCD", {"C", 'C', 4}, true},
      {"ABCDE", {"C", 'C', 4}, false},
      {"A\xB1\xED", {"C", 'C', 2}, false},  // a character would be cut in half
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string one_by_one = written(0x03, c.field, c.text);
    DbFixture db;
    TableFile t;
    t.fields = {{"L", 'C', 2}, c.field, {"R", 'C', 2}};
    t.records = {"<<" + std::string(c.field.length, '#') + ">>"};
    open_table("t.dbf", t.bytes());
    EXPECT_EQ(libholds(1, c.text), c.holds);
    const FieldValue values[] = {{0, "[["}, {1, c.text}};
    libset(0, 0);
    EXPECT_EQ(libwrite_fields(values, 2), c.holds ? 1 : 0);
    const std::string record = record_bytes(_array_db[1], 0);
    EXPECT_EQ(record.substr(0, 3), c.holds ? " [[" : " <<");
    EXPECT_EQ(record.substr(3, c.field.length), c.holds ? one_by_one : std::string(c.field.length, '#'));
    EXPECT_EQ(record.substr(record.size() - 2), ">>");
  }
}

TEST(Write, SeveralFieldsInOneWriteKeepTheBytesBetweenThem) {
  DbFixture db;
  TableFile t;
  t.fields = {{"A", 'C', 1}, {"B", 'C', 4}, {"N", 'N', 6, 2}, {"D", 'N', 6, 2}};
  t.records = {"0WXYZ  12.5     7", "0abcd    1      2"};
  open_table("t.dbf", t.bytes());
  const std::string before = file_bytes(_array_db[1]);
  const FieldValue reading[] = {{0, "1"}, {3, "2345.6"}, {2, "34"}};
  libset(1, 0);
  EXPECT_EQ(libwrite_fields(reading, 3), 1);
  EXPECT_EQ(record_bytes(_array_db[1], 1), " 1abcd    342345.6");
  EXPECT_EQ(record_bytes(_array_db[1], 0), " 0WXYZ  12.5     7");
  EXPECT_EQ(file_bytes(_array_db[1]).size(), before.size());
  // A field the table lacks, or a store with no room: nothing is written.
  const FieldValue missing[] = {{0, "0"}, {4, "1"}};
  EXPECT_EQ(libwrite_fields(missing, 2), 0);
  k_FreeBlockNum = k_UsedBlockNum = 0;  // a store with no block to write into
  const FieldValue again[] = {{0, "0"}};
  EXPECT_EQ(libwrite_fields(again, 1), 0);
  EXPECT_EQ(record_bytes(_array_db[1], 1), " 1abcd    342345.6");
}
