// Opening tables into slots: the slot rules, the two header layouts, the limits, and files whose
// header does not describe them.
#include <gtest/gtest.h>
#include "db_fixture.h"
#include "store/filecore.h"

using namespace dbtest;

namespace {

TableFile three_fields(uint8_t version = 0x03) {
  TableFile t;
  t.version = version;
  t.fields = {{"BXH", 'C', 10}, {"BS", 'N', 5}, {"FW", 'C', 8}};
  t.records = {"0100010001    4fw-one  ", "0100020002    3fw-two  "};
  return t;
}

TableFile many_fields(int n, uint8_t version = 0x03) {
  TableFile t;
  t.version = version;
  for (int i = 0; i < n; ++i) t.fields.push_back({"F" + std::to_string(i), 'C', 1});
  return t;
}

}  // namespace

TEST(Open, SlotRules) {
  DbFixture db;
  put_file("bxk.dbf", three_fields().bytes());
  EXPECT_EQ(libuse("bxk.dbf", 16), DBF_BAD_SLOT);
  EXPECT_EQ(libuse("bxk.dbf", 256 + 1), DBF_OPENED);  // the slot is taken as a byte
  EXPECT_EQ(_array_i[1], 1);
  const int handle = _array_db[1].handle;
  EXPECT_EQ(libuse("BXK.DBF", 1), DBF_SLOT_IN_USE);  // the open table stays as it was
  EXPECT_EQ(_array_db[1].handle, handle);
  EXPECT_EQ(_array_db[1].field_count, 3);
  EXPECT_EQ(libuse("missing.dbf", 2), DBF_NO_FILE);
  EXPECT_EQ(_array_i[2], 0);
  EXPECT_EQ(_array_db[2].handle, -1);
  put_file("missing.dbf", three_fields().bytes());
  EXPECT_EQ(libuse("missing.dbf", 2), DBF_OPENED);  // the failed slot was left free
  EXPECT_EQ(dbf_now, nullptr);                       // opening selects nothing
}

TEST(Open, VersionBytes) {
  struct Case {
    uint8_t version;
    uint8_t libuse_result;
    bool database_open;
  } cases[] = {{0x03, DBF_OPENED, true}, {0x30, DBF_OPENED, false}, {0x83, DBF_OPENED, true},
               {0x8B, DBF_OPENED, true}, {0x8E, DBF_OPENED, true},  {0xF5, DBF_OPENED, true},
               {0x02, DBF_OPENED, true}, {0x04, DBF_BAD_VERSION, false}, {0x00, DBF_BAD_VERSION, false}};
  for (const Case& c : cases) {
    DbFixture db;
    put_file("t.dbf", three_fields(c.version).bytes());
    EXPECT_EQ(libuse("t.dbf", 4), c.libuse_result) << int(c.version);
    EXPECT_EQ(_array_i[4], c.libuse_result == DBF_OPENED ? 1 : 0) << int(c.version);
    DbfTable* t = database_open("t.dbf");
    EXPECT_EQ(t != nullptr, c.database_open) << int(c.version);
    if (t) {
      EXPECT_EQ(t, &_array_db[0]);  // the first free slot
      EXPECT_EQ(t->record, 0);
      EXPECT_EQ(database_close(t), 1);
      EXPECT_EQ(database_close(t), 0);
      DbfTable elsewhere = *t;  // no slot's table
      EXPECT_EQ(database_close(&elsewhere), 0);
    }
    EXPECT_EQ(_array_i[0], 0);
  }
}

TEST(Open, FieldCountLimits) {
  struct Case {
    int fields;
    uint8_t version;
    uint8_t libuse_result;
    bool database_open;
  } cases[] = {{128, 0x03, DBF_OPENED, false},      {129, 0x03, DBF_TOO_MANY_FIELDS_A, false},
               {129, 0x02, DBF_TOO_MANY_FIELDS_B, false}, {32, 0x03, DBF_OPENED, true},
               {33, 0x03, DBF_OPENED, false},       {32, 0x02, DBF_OPENED, true},
               {0, 0x03, DBF_OPENED, true}};
  for (const Case& c : cases) {
    DbFixture db;
    put_file("t.dbf", many_fields(c.fields, c.version).bytes());
    EXPECT_EQ(libuse("t.dbf", 1), c.libuse_result) << c.fields << " " << int(c.version);
    if (c.libuse_result == DBF_OPENED) EXPECT_EQ(_array_db[1].field_count, c.fields);
    EXPECT_EQ(database_open("t.dbf") != nullptr, c.database_open) << c.fields << " " << int(c.version);
  }
}

TEST(Open, FieldTypes) {
  struct Case {
    char type;
    uint8_t version;
    uint8_t libuse_result;
    bool database_open;
  } cases[] = {{'C', 0x03, DBF_OPENED, true}, {'D', 0x03, DBF_OPENED, true}, {'F', 0x03, DBF_OPENED, true},
               {'G', 0x03, DBF_OPENED, true}, {'L', 0x03, DBF_OPENED, true}, {'M', 0x03, DBF_OPENED, true},
               {'N', 0x03, DBF_OPENED, true}, {'P', 0x03, DBF_OPENED, true}, {'0', 0x03, DBF_OPENED, false},
               {'I', 0x03, DBF_BAD_TYPE, false}, {'B', 0x03, DBF_BAD_TYPE, false},
               {'\0', 0x03, DBF_BAD_TYPE, false}, {'P', 0x02, DBF_OPENED, true},
               {'0', 0x02, DBF_BAD_TYPE, false}, {'I', 0x02, DBF_BAD_TYPE, false},
               {'B', 0x02, DBF_BAD_TYPE, false}};
  for (const Case& c : cases) {
    DbFixture db;
    TableFile t = three_fields(c.version);
    t.fields[1].type = c.type;
    put_file("t.dbf", t.bytes());
    EXPECT_EQ(libuse("t.dbf", 1), c.libuse_result) << c.type << " " << int(c.version);
    EXPECT_EQ(database_open("t.dbf") != nullptr, c.database_open) << c.type << " " << int(c.version);
  }
}

TEST(Open, HeaderAndFieldList) {
  DbFixture db;
  TableFile file = three_fields();
  file.record_length = 30;  // longer than the fields need: accepted as it stands
  put_file("t.dbf", file.bytes());
  ASSERT_EQ(libuse("t.dbf", 3), DBF_OPENED);
  const DbfTable& t = _array_db[3];
  EXPECT_EQ(dbf_record_count(t), 2u);
  EXPECT_EQ(dbf_header_length(t), 32 + 3 * 32 + 1);
  EXPECT_EQ(dbf_record_length(t), 30);
  EXPECT_EQ(t.header[1], 109);  // the date is carried
  EXPECT_EQ(t.header[29], 0x7A);
  const uint32_t offsets[] = {1, 11, 16};
  for (int i = 0; i < 3; ++i) EXPECT_EQ(t.fields[i].offset, offsets[i]);
  EXPECT_STREQ(t.fields[2].name, "FW");
  EXPECT_EQ(t.fields[1].type, 'N');
  EXPECT_EQ(t.fields[1].length, 5);
}

TEST(Open, LayoutBRecordsStartAt521) {
  DbFixture db;
  put_file("t.dbf", three_fields(0x02).bytes());
  ASSERT_EQ(libuse("t.dbf", 5), DBF_OPENED);
  const DbfTable& t = _array_db[5];
  EXPECT_TRUE(dbf_layout_b(t));
  EXPECT_EQ(dbf_header_length(t), 521);
  EXPECT_EQ(dbf_record_count(t), 2u);
  EXPECT_EQ(dbf_record_length(t), 24);
  libopen(5);
  EXPECT_EQ(read_text(1, 0), "0100020002");
  EXPECT_EQ(read_text(1, 2), "fw-two");
}

TEST(Open, EmptyTable) {
  DbFixture db;
  TableFile file = three_fields();
  file.records.clear();
  open_table("t.dbf", file.bytes());
  EXPECT_EQ(libsumr(), 0u);
}

// A table file comes from outside: a header that does not describe the file is refused, and
// nothing is read past the file's end.
TEST(Open, DamagedFiles) {
  struct Case {
    const char* what;
    std::string bytes;
    uint8_t result;
  };
  TableFile more_records = three_fields();
  more_records.record_count = 3;
  TableFile no_end_mark = three_fields();
  no_end_mark.end_mark = false;
  no_end_mark.records.clear();
  TableFile beyond_record = three_fields();
  beyond_record.record_length = 20;
  TableFile zero_length = three_fields();
  zero_length.fields[1].length = 0;
  TableFile last_zero_length = three_fields();
  last_zero_length.fields[2].length = 0;
  TableFile long_header = three_fields();
  long_header.header_length = 4161;
  long_header.records.clear();
  TableFile header_in_descriptors = three_fields();
  header_in_descriptors.header_length = 100;
  TableFile b_overlap = many_fields(33, 0x02);  // descriptors reach into the records at 521
  TableFile padded = three_fields();
  padded.header_length = 160;
  const std::string whole = three_fields().bytes();
  const Case cases[] = {
      {"empty file", "", DBF_SHORT_HEADER},
      {"first byte only", whole.substr(0, 1), DBF_SHORT_HEADER},
      {"inside the fixed header", whole.substr(0, 20), DBF_SHORT_HEADER},
      {"inside the descriptors", whole.substr(0, 70), DBF_NO_END_MARK},
      {"before the end mark", whole.substr(0, 128), DBF_NO_END_MARK},
      {"before the header's end", padded.bytes().substr(0, 150), DBF_SHORT_HEADER},
      {"short of the records", whole.substr(0, whole.size() - 3), DBF_MISSING_RECORDS},
      {"more records than held", more_records.bytes(), DBF_MISSING_RECORDS},
      {"no end mark", no_end_mark.bytes(), DBF_NO_END_MARK},
      {"fields beyond the record", beyond_record.bytes(), DBF_BAD_FIELD_LENGTH},
      {"field of length 0", zero_length.bytes(), DBF_BAD_FIELD_LENGTH},
      {"cut after a last field of length 0", last_zero_length.bytes().substr(0, 128), DBF_BAD_FIELD_LENGTH},
      {"header beyond 4160", long_header.bytes() + std::string(4200, ' '), DBF_BAD_HEADER_LENGTH},
      {"header inside the descriptors", header_in_descriptors.bytes(), DBF_BAD_HEADER_LENGTH},
      {"dBASE II descriptors past 521", b_overlap.bytes(), DBF_BAD_HEADER_LENGTH},
  };
  for (const Case& c : cases) {
    DbFixture db;
    put_file("t.dbf", c.bytes);
    EXPECT_EQ(libuse("t.dbf", 1), c.result) << c.what;
    EXPECT_EQ(_array_i[1], 0) << c.what;
    EXPECT_EQ(_array_db[1].handle, -1) << c.what;
    EXPECT_EQ(database_open("t.dbf"), nullptr) << c.what;
    EXPECT_EQ(fs_remove("t.dbf"), 0) << c.what;  // the refused file is closed again
  }
  // Cut just before its end mark, after a whole table left its mark at that place of the buffer
  // the header is read into: nothing past the file's end is read.
  DbFixture db;
  put_file("whole.dbf", whole);
  ASSERT_EQ(libuse("whole.dbf", 1), DBF_OPENED);
  put_file("cut.dbf", whole.substr(0, 128));
  EXPECT_EQ(libuse("cut.dbf", 2), DBF_NO_END_MARK);
}

// Forms seen from other writers: no end-of-file byte, NUL bytes after the end mark counted in the
// header length.
TEST(Open, OtherWritersForms) {
  DbFixture db;
  TableFile no_eof = three_fields();
  no_eof.end_of_file = false;
  put_file("a.dbf", no_eof.bytes());
  TableFile padded = three_fields();
  padded.header_length = 160;
  put_file("b.dbf", padded.bytes());
  ASSERT_EQ(libuse("a.dbf", 1), DBF_OPENED);
  ASSERT_EQ(libuse("b.dbf", 2), DBF_OPENED);
  for (uint32_t slot : {1u, 2u}) {
    libopen(slot);
    EXPECT_EQ(read_text(1, 2), "fw-two") << slot;
  }
}

TEST(Open, Closing) {
  DbFixture db;
  put_file("t.dbf", three_fields().bytes());
  put_file("u.dbf", three_fields().bytes());
  ASSERT_EQ(libuse("t.dbf", 1), DBF_OPENED);
  ASSERT_EQ(libuse("u.dbf", 2), DBF_OPENED);
  libopen(2);
  libclose(16);  // nothing happens
  libclose(3);
  EXPECT_EQ(dbf_now, &_array_db[2]);
  libclose(1);  // the closed table becomes current, and field access then fails
  EXPECT_EQ(dbf_now, &_array_db[1]);
  EXPECT_EQ(_array_i[1], 0);
  EXPECT_EQ(_array_db[1].handle, -1);
  EXPECT_EQ(libsumr(), 0u);
  char text[16] = "untouched";
  libset(0, 0);
  EXPECT_EQ(libread(text), 0);
  EXPECT_STREQ(text, "untouched");
  EXPECT_EQ(libwrite("X"), 0);
  EXPECT_EQ(libopen(1), 1);
  EXPECT_EQ(database_close(&_array_db[1]), 0);
  libopen(2);
  ASSERT_EQ(libset(1, 0), 0);
  init_database();  // frees the slots without closing the files
  EXPECT_EQ(_array_i[2], 0);
  EXPECT_EQ(libopen(2), 1);
  EXPECT_EQ(libuse("u.dbf", 2), DBF_OPENED);
  libopen(2);
  EXPECT_EQ(libgetr(), 0);  // a table opened again starts on its first record
}

TEST(Getslen, TrailingBlanks) {
  struct Case {
    const char* text;
    uint32_t length;
  } cases[] = {{"AB  ", 2}, {"    ", 0}, {"", 0}, {" A", 2}, {"A B ", 3}};
  for (const Case& c : cases) EXPECT_EQ(getslen(c.text), c.length) << '"' << c.text << '"';
}

// The store has one handle per file: a table open in two slots keeps working in the one left
// open when the other is closed.
TEST(Open, SameFileInTwoSlots) {
  DbFixture db;
  put_file("t.dbf", three_fields().bytes());
  ASSERT_EQ(libuse("t.dbf", 1), DBF_OPENED);
  ASSERT_EQ(libuse("t.dbf", 2), DBF_OPENED);
  const int handle = _array_db[2].handle;
  EXPECT_EQ(_array_db[1].handle, handle);
  libclose(1);
  libopen(2);
  EXPECT_EQ(read_text(0, 2), "fw-one");
  EXPECT_EQ(database_close(&_array_db[2]), 1);
  char byte;
  EXPECT_EQ(fs_read(handle, &byte, 1), -1);  // now closed in the store
}
