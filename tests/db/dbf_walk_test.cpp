// Reading fields over many records from the store's blocks in place: what libread and libcount
// deliver is what one seek and one read per field deliver, across block boundaries and after
// writes.
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include "db_fixture.h"
#include "store/filecore.h"

using namespace dbtest;

namespace {

// 300 records of 341 bytes, so that records and fields straddle block boundaries all along the
// file: a flag field of 3 whose text varies with the record, and fields of 250 and 87 with a letter and a flag at their ends.
TableFile many_records() {
  TableFile t;
  t.fields = {{"F", 'C', 3}, {"T", 'C', 250}, {"G", 'C', 87}};
  const char* flags[] = {"1  ", "  1", " 1 ", "0  ", "   ", "\0\0\0", "\0" "1 ", " \0" "1", "11 "};
  for (int i = 0; i < 300; ++i)
    t.records.push_back(std::string(flags[i % 9], 3) + std::string(249, ' ') + (i % 2 ? 'x' : 'y') +
                        std::string(86, ' ') + (i % 4 ? "1" : "2"));
  return t;
}

// The count libset and libread on each record give, in a two-byte buffer as the screens read.
uint32_t counted_by_reads(uint32_t first, uint32_t records, uint32_t field, char c) {
  uint32_t n = 0;
  for (uint32_t r = first; r < first + records; ++r) {
    char text[2] = {};
    libset(r, field);
    libread(text);
    if (text[0] == c) ++n;
  }
  return n;
}

void write_field_of(uint32_t record, uint32_t field, const char* text) {
  ASSERT_EQ(libset(record, field), 0);
  ASSERT_EQ(libwrite(text), 1);
}

}  // namespace

TEST(FieldWalk, CountsAsReadsDoAnywhereInTheTable) {
  DbFixture db;
  open_table("t.dbf", many_records().bytes());
  struct Case {
    uint32_t first, records, field;
    char c;
  } cases[] = {{0, 300, 0, '1'}, {0, 300, 2, '1'}, {0, 300, 1, 'x'}, {1, 7, 0, '1'},
               {2, 3, 2, '1'},   {299, 1, 0, '1'}, {296, 4, 2, '1'}, {0, 0, 0, '1'},
               {290, 20, 0, '1'}, {5, 3, 9, '1'}};  // past the end, no such field
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.first << "+" << c.records << " field " << c.field);
    const uint32_t expected = counted_by_reads(c.first, c.records, c.field, c.c);
    const int32_t record = libgetr();
    const uint8_t field = libgetf();
    libset(150, 1);  // the walk starts from wherever the table stands
    EXPECT_EQ(libcount(c.first, c.records, c.field, c.c), expected);
    if (c.records > 0) {
      EXPECT_EQ(libgetr(), record);
      EXPECT_EQ(libgetf(), field);
    }
  }
  // Four of each nine flags read as a text that starts with 1; NULs end a text.
  EXPECT_EQ(libcount(0, 300, 0, '1'), 135u);
  EXPECT_EQ(libcount(0, 300, 2, '1'), 225u);
}

// A chain that ends before the file's size says, as a damaged store may hold one: the walk
// stops where the blocks do and counts as reads do there, and a record past them is not read.
TEST(FieldWalk, AChainEndingBeforeTheSizeCountsAsReadsDo) {
  DbFixture db;
  open_table("t.dbf", many_records().bytes());
  uint16_t b = k_Flist[fs_fexist("t.dbf")].first_block;
  for (int i = 0; i < 20; ++i) b = k_FAT[b];
  k_FAT[b] = BLOCK_NONE;  // 21 of the file's 101 blocks left
  const uint32_t expected = counted_by_reads(0, 300, 0, '1');
  EXPECT_LT(expected, 135u);
  EXPECT_EQ(libcount(0, 300, 0, '1'), expected);
  char text[4] = "xyz";
  ASSERT_EQ(libset(299, 0), 0);
  EXPECT_EQ(libread(text), 0) << "a record past the blocks is not there";
  EXPECT_STREQ(text, "xyz");
  ASSERT_EQ(libset(0, 0), 0);
  EXPECT_EQ(libread(text), 1);
  EXPECT_STREQ(text, "1");
}

// The table's file cut short under its slot, through the store: a field past the file's end
// reads nothing, as a read there delivers nothing, and one before it as before.
TEST(FieldWalk, AFieldPastTheEndOfAFileCutShortReadsNothing) {
  DbFixture db;
  open_table("t.dbf", many_records().bytes());
  char text[4] = "xyz";
  ASSERT_EQ(libset(0, 0), 0);
  ASSERT_EQ(libread(text), 1);  // the first blocks mapped
  ASSERT_EQ(s_truncate(_array_db[1].handle, 2000), 0);
  std::strcpy(text, "xyz");
  ASSERT_EQ(libset(299, 0), 0);
  EXPECT_EQ(libread(text), 0);
  EXPECT_STREQ(text, "xyz");
  ASSERT_EQ(libset(0, 0), 0);
  EXPECT_EQ(libread(text), 1);
  EXPECT_STREQ(text, "1");
}

TEST(FieldWalk, ReadsSeeEveryWriteAndWalkTheBlocksItMoved) {
  DbFixture db;
  const TableFile table = many_records();
  open_table("t.dbf", table.bytes());
  // Fields straddling a block boundary and fields inside one, read, written, read again.
  for (uint32_t r : {2u, 3u, 150u, 151u}) {
    SCOPED_TRACE(r);
    EXPECT_EQ(read_text(r, 1), r % 2 ? "x" : "y");
    EXPECT_EQ(libset(r, 1), 0);
    EXPECT_EQ(libwrite("written"), 1);
    EXPECT_EQ(read_text(r, 1), "written");
    EXPECT_EQ(libset(r, 0), 0);
    EXPECT_EQ(libwrite("1"), 1);
    EXPECT_EQ(libcount(r, 1, 0, '1'), 1u);
    EXPECT_EQ(libset(r, 0), 0);
    EXPECT_EQ(libwrite("0"), 1);
    EXPECT_EQ(libcount(r, 1, 0, '1'), 0u);
  }
  EXPECT_EQ(record_bytes(_array_db[1], 151).substr(1, 10), "0  written");
  // Rewritten blocks lie elsewhere in the flash: walks go from piece to piece, and a field that
  // ends a block goes on in another place.
  for (uint32_t r = 0; r < 300; r += 7) write_field_of(r, 1, "moved");
  for (uint32_t field : {0u, 1u, 2u})
    for (char c : {'1', 'x', 'm'})
      EXPECT_EQ(libcount(0, 300, field, c), counted_by_reads(0, 300, field, c)) << field << c;
}

TEST(FieldWalk, FindsTheFirstRecordWhoseTextMatchesAsReadsDo) {
  DbFixture db;
  open_table("t.dbf", many_records().bytes());
  static char text[3];  // cut to two bytes, as a small buffer takes the text
  struct Wanted {
    const char* text;
  };
  auto same = [](const void* wanted) {
    return std::string(text) == static_cast<const Wanted*>(wanted)->text;
  };
  // A field whose first byte is neither blank nor NUL reads as a text that starts with it.
  auto may_be_same = [](const char* bytes, uint32_t, const void* wanted) {
    return bytes[0] == ' ' || bytes[0] == '\0' || bytes[0] == static_cast<const Wanted*>(wanted)->text[0];
  };
  struct Case {
    uint32_t first, records, field;
    const char* text;
    uint32_t found;
  } cases[] = {{0, 300, 0, "1", 0},   {1, 300 - 1, 0, "1", 1}, {3, 10, 0, "1", 9},
               {0, 300, 1, "x", 1},   {0, 300, 0, " ", 4},     {0, 300, 0, "", 5},
               {6, 3, 0, "", 6},      {0, 300, 0, "11", 8},    {0, 300, 0, "zz", 300},
               {295, 10, 0, "zz", 305}, {5, 3, 9, "1", 5}};  // past the end; no such field: record 0, field 0
  for (const Case& c : cases)
    for (bool pretest : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.first << "+" << c.records << " " << c.text
                                      << (pretest ? " with a pretest" : ""));
      const Wanted wanted{c.text};
      std::strcpy(text, "?");  // a walk that passes records over still leaves the last one read
      const auto pass_over = pretest ? +may_be_same : nullptr;
      EXPECT_EQ(libfind(c.first, c.records, c.field, text, same, &wanted, pass_over), c.found);
      const std::string left(text);
      const int32_t record = libgetr();
      const uint8_t field = libgetf();
      // What libset and libread on each record leave.
      for (uint32_t r = c.first; r < c.first + c.records; ++r) {
        libset(r, c.field);
        libread(text);
        if (same(&wanted)) break;
      }
      EXPECT_EQ(left, text);
      EXPECT_EQ(record, libgetr());
      EXPECT_EQ(field, libgetf());
    }
  // A destination of no bytes is given nothing, as libread gives it nothing.
  const Wanted unchanged{"?"};
  std::strcpy(text, "?");
  EXPECT_EQ(libfind(0, 300, 0, FieldText(text, 0), same, &unchanged), 0u);
  EXPECT_STREQ(text, "?");
}
