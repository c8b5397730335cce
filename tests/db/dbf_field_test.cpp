// Selecting tables, positioning, and reading fields: range rules, trimming, destination bounds.
#include <gtest/gtest.h>
#include "db_fixture.h"

using namespace dbtest;

namespace {

// GB2312 texts, as the tables hold them.
#define GB_BIAOXIANG "\xB1\xED\xCF\xE4"  // 表箱
#define GB_HAOMA "\xBA\xC5\xC2\xEB"      // 号码

// Five records of a character field of 8 and a numeric field of 5.
TableFile five_records() {
  TableFile t;
  t.fields = {{"NAME", 'C', 8}, {"N", 'N', 5}};
  for (int i = 0; i < 5; ++i) t.records.push_back("rec" + std::to_string(i) + "        " + std::to_string(i));
  return t;
}

// A table of one character field holding `field` in its one record, positioned on it.
void open_one_field(const std::string& field) {
  TableFile t;
  t.fields = {{"F", 'C', uint8_t(field.size())}};
  t.records = {field};
  open_table("t.dbf", t.bytes());
  libset(0, 0);
}

struct TwoTables : DbFixture {
  TwoTables() {
    put_file("t.dbf", five_records().bytes());
    EXPECT_EQ(libuse("t.dbf", 1), DBF_OPENED);
    TableFile other;
    other.fields = {{"X", 'C', 3}};
    other.records = {"abc", "def"};
    put_file("u.dbf", other.bytes());
    EXPECT_EQ(libuse("u.dbf", 2), DBF_OPENED);
  }
};

}  // namespace

TEST(Fields, Selecting) {
  TwoTables db;
  EXPECT_EQ(libset(0, 0), 2);  // no table current yet
  EXPECT_EQ(libsumr(), 0u);
  EXPECT_EQ(libsumf(), 0);
  EXPECT_EQ(libopen(16), 2);
  EXPECT_EQ(libopen(1), 0);
  EXPECT_EQ(libsumr(), 5u);
  EXPECT_EQ(libsumf(), 2);
  EXPECT_EQ(libopen(7), 1);  // a free slot leaves the current table
  EXPECT_EQ(dbf_now, &_array_db[1]);
  EXPECT_EQ(libopen(256 + 2), 0);
  EXPECT_EQ(libsumr(), 2u);
}

TEST(Fields, PositioningRange) {
  TwoTables db;
  libopen(1);
  struct Case {
    uint32_t record, field;
    uint8_t result;
    int32_t record_after;
    uint8_t field_after;
  } cases[] = {{4, 1, 0, 4, 1},          {5, 1, 1, 0, 0}, {3, 2, 1, 0, 0},   {2, 1, 0, 2, 1},
               {0xFFFFFFFF, 0, 1, 0, 0}, {2, 256, 1, 0, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(libset(c.record, c.field), c.result) << c.record << "," << c.field;
    EXPECT_EQ(libgetr(), c.record_after) << c.record << "," << c.field;
    EXPECT_EQ(libgetf(), c.field_after) << c.record << "," << c.field;
  }
  EXPECT_EQ(libset(5, 2), 1);  // out of range: what follows reads record 0, field 0
  char text[16];
  EXPECT_EQ(libread(text), 4);
  EXPECT_STREQ(text, "rec0");
}

TEST(Fields, EachTableKeepsItsRecordTheFieldIndexIsShared) {
  TwoTables db;
  libopen(1);
  libset(3, 1);
  libopen(2);
  libset(1, 0);
  libopen(1);
  EXPECT_EQ(libgetr(), 3);
  EXPECT_EQ(libgetf(), 0);
  char text[8];
  libread(text);
  EXPECT_STREQ(text, "rec3");
  // A field index the other table has not: nothing is read there.
  libset(3, 1);
  libopen(2);
  EXPECT_EQ(libread(text), 0);
  EXPECT_STREQ(text, "rec3");
}

TEST(Fields, EmptyTablePositionsNowhere) {
  DbFixture db;
  TableFile t = five_records();
  t.records.clear();
  open_table("e.dbf", t.bytes());
  EXPECT_EQ(libset(0, 0), 1);
  char text[8] = "same";
  EXPECT_EQ(libread(text), 0);  // there is no record 0 to fall back to
  EXPECT_STREQ(text, "same");
}

TEST(Fields, ReadTrimming) {
  struct Case {
    std::string field;
    std::string text;
    int result;
  } cases[] = {
      {"  AB  ", "AB", 2},
      {"      ", " ", 1},
      {"   12.5  ", "12.5", 4},
      {std::string(6, '\0'), "", 1},
      {std::string("A\0B   ", 6), "A", 2},
      {std::string("  A\0\0 ", 6), "A", 1},
      {"ABCDEFGHI", "ABCDEFGHI", 9},
      {" " GB_BIAOXIANG " ", GB_BIAOXIANG, 4},
  };
  for (const Case& c : cases) {
    DbFixture db;
    open_one_field(c.field);
    char text[DBF_FIELD_BYTES];
    EXPECT_EQ(libread(text), c.result) << c.text;
    EXPECT_EQ(std::string(text), c.text);
  }
}

// A value wider than the caller's buffer is cut to fit it, and never in the middle of a
// two-byte character.
TEST(Fields, ReadFitsTheDestination) {
  DbFixture db;
  TableFile t;
  t.fields = {{"F", 'C', 40}, {"G", 'C', 10}, {"H", 'C', 3}};
  t.records = {"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789ABCD" "A" GB_BIAOXIANG GB_HAOMA "X" "   "};
  open_table("t.dbf", t.bytes());
  struct {
    char text[8];
    char guard[4];
  } small{{}, {'g', 'g', 'g', 'g'}};
  libset(0, 0);
  EXPECT_EQ(libread(small.text), 7);
  EXPECT_STREQ(small.text, "ABCDEFG");
  EXPECT_EQ(std::string(small.guard, 4), "gggg");
  char five[5];
  libset(0, 1);
  EXPECT_EQ(libread(five), 3);  // the second character would not fit beside the terminator
  EXPECT_STREQ(five, "A\xB1\xED");
  char seven[7];
  libset(0, 1);
  EXPECT_EQ(libread(seven), 5);
  EXPECT_STREQ(seven, "A" GB_BIAOXIANG);
  char one[1] = {'x'};
  EXPECT_EQ(libread(FieldText(one, 1)), 0);
  EXPECT_EQ(one[0], '\0');
  struct {
    char text[1];
    char guard;
  } one_blank{{'x'}, 'g'};  // an all-blank field's one blank does not fit beside the terminator
  libset(0, 2);
  EXPECT_EQ(libread(FieldText(one_blank.text, 1)), 0);
  EXPECT_EQ(one_blank.text[0], '\0');
  EXPECT_EQ(one_blank.guard, 'g');
  char* pointer = seven;  // a pointer is trusted with the field's length and a terminator
  EXPECT_EQ(FieldText(pointer).size, DBF_FIELD_BYTES);
}

// A NUL ends the text wherever it lies, whether or not the field's bytes fit the buffer; a text
// still too long after the cut is cut to fit.
TEST(Fields, ReadCutAtNulIntoSmallBuffers) {
  struct Case {
    std::string field;
    uint32_t size;
    std::string text;
    int result;
  } cases[] = {
      {std::string("AB\0CDEFGHIJ", 11), 8, "AB", 3},
      {std::string("ABCDEFGHIJ\0K", 12), 8, "ABCDEFG", 7},
      {std::string("  A\0B", 5), 2, "A", 1},
      {"ABCDEFG ", 8, "ABCDEFG", 7},
      {"ABCDEFGH", 8, "ABCDEFG", 7},
  };
  for (const Case& c : cases) {
    DbFixture db;
    open_one_field(c.field);
    struct {
      char text[8];
      char guard[4];
    } out{{}, {'g', 'g', 'g', 'g'}};
    EXPECT_EQ(libread(FieldText(out.text, c.size)), c.result) << c.text;
    EXPECT_EQ(std::string(out.text), c.text);
    EXPECT_EQ(std::string(out.guard, 4), "gggg") << c.text;
  }
}

TEST(Fields, DescriptorCalls) {
  TwoTables db;
  DbfTable* t = &_array_db[1];
  EXPECT_EQ(database_get_recs(t), 5u);
  struct Case {
    int32_t record;
    int result;
  } cases[] = {{-1, 0}, {0, 1}, {4, 1}, {5, 1}, {6, 0}};
  for (const Case& c : cases) {
    t->record = 2;
    EXPECT_EQ(database_goto(t, c.record), c.result) << c.record;
    EXPECT_EQ(t->record, c.result ? c.record : 2) << c.record;
  }
  char field[DBF_FIELD_BYTES];
  database_goto(t, 3);
  EXPECT_EQ(database_readstr(t, 0, field), 8);
  EXPECT_EQ(std::string(field, 8), "rec3    ");
  EXPECT_EQ(database_readstr(t, 2, field), 0);  // no such field
  database_goto(t, 5);
  EXPECT_EQ(database_readstr(t, 0, field), 0);  // no such record
  EXPECT_EQ(database_close(t), 1);
  EXPECT_EQ(database_get_recs(t), 0u);
  EXPECT_EQ(database_goto(t, 0), 0);
}
