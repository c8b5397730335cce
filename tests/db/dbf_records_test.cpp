// Inserting, deleting, appending and clearing records, and moving bytes inside a file.
#include <gtest/gtest.h>
#include "db_fixture.h"
#include "store/filecore.h"

using namespace dbtest;

namespace {

const std::string kCleared(5, '\0');

// A table of records A, B, C (one field of 4), open in slot 1 and current, at record `at`.
struct Abc : DbFixture {
  explicit Abc(uint8_t version = 0x03, int32_t at = 0) {
    TableFile t;
    t.version = version;
    t.fields = {{"F", 'C', 4}};
    t.records = {"AAAA", "BBBB", "CCCC"};
    open_table("t.dbf", t.bytes());
    if (at >= 0) libset(uint32_t(at), 0);
  }
  DbfTable& table() { return _array_db[1]; }
  // The records as the header counts them, each without its deletion flag ("" for a cleared one).
  std::vector<std::string> records() {
    std::vector<std::string> out;
    for (uint32_t i = 0; i < dbf_record_count(table()); ++i) {
      const std::string r = record_bytes(table(), i);
      out.push_back(r == kCleared ? "" : r.substr(1));
    }
    return out;
  }
  uint32_t count_in_file() {
    const std::string f = file_bytes(table());
    return dbf_layout_b(table()) ? uint8_t(f[1]) | uint8_t(f[2]) << 8
                                 : uint8_t(f[4]) | uint8_t(f[5]) << 8 | uint8_t(f[6]) << 16 | uint8_t(f[7]) << 24;
  }
  char byte_after_records() { return file_bytes(table())[dbf_records_end(table())]; }
};

using Records = std::vector<std::string>;

}  // namespace

TEST(Records, Append) {
  for (uint8_t version : {uint8_t(0x03), uint8_t(0x02)}) {
    Abc db(version, 1);
    EXPECT_EQ(libapp(), 1);
    EXPECT_EQ(db.records(), (Records{"AAAA", "BBBB", "CCCC", ""})) << int(version);
    EXPECT_EQ(libgetr(), 3);
    EXPECT_EQ(db.count_in_file(), 4u);
    EXPECT_EQ(libsumr(), 4u);
    EXPECT_EQ(db.byte_after_records(), char(DBF_END_OF_FILE));
    EXPECT_EQ(read_text(3, 0), "");
  }
}

// Appending stops at 65536 records, the 65536th included.
TEST(Records, AppendUpTo65536Records) {
  DbFixture db;
  TableFile t;
  t.fields = {{"F", 'C', 1}};
  t.records.assign(65535, "x");
  open_table("big.dbf", t.bytes());
  EXPECT_EQ(libapp(), 1);
  EXPECT_EQ(libsumr(), 65536u);
  EXPECT_EQ(libapp(), 0);
  EXPECT_EQ(libsumr(), 65536u);
}

TEST(Records, AppendToAnEmptyTable) {
  DbFixture db;
  TableFile t;
  t.fields = {{"F", 'C', 4}};
  open_table("e.dbf", t.bytes());
  EXPECT_EQ(libapp(), 1);
  EXPECT_EQ(libsumr(), 1u);
  EXPECT_EQ(libgetr(), 0);
  EXPECT_EQ(record_bytes(_array_db[1], 0), kCleared);
}

TEST(Records, Insert) {
  Abc db(0x03, 1);
  EXPECT_EQ(libins(), 1);
  EXPECT_EQ(db.records(), (Records{"AAAA", "", "BBBB", "CCCC"}));
  EXPECT_EQ(libgetr(), 1);
  EXPECT_EQ(db.count_in_file(), 4u);
  EXPECT_EQ(db.byte_after_records(), char(DBF_END_OF_FILE));
  // At the end (the position the count itself names) the insertion appends.
  ASSERT_EQ(database_goto(&db.table(), 4), 1);
  EXPECT_EQ(database_insert(&db.table(), true), 1);
  EXPECT_EQ(db.records(), (Records{"AAAA", "", "BBBB", "CCCC", ""}));
  // Not cleared, the new record is a copy of the one it moved on.
  ASSERT_EQ(database_goto(&db.table(), 2), 1);
  EXPECT_EQ(database_insert(&db.table(), false), 1);
  EXPECT_EQ(db.records(), (Records{"AAAA", "", "BBBB", "BBBB", "CCCC", ""}));
}

TEST(Records, Delete) {
  struct Case {
    int32_t at;
    Records after;
    int32_t current;
  } cases[] = {{1, {"AAAA", "CCCC"}, 1}, {0, {"BBBB", "CCCC"}, 0}, {2, {"AAAA", "BBBB"}, 2}};
  for (const Case& c : cases) {
    Abc db(0x03, c.at);
    EXPECT_EQ(libdel(), 1) << c.at;
    EXPECT_EQ(db.records(), c.after) << c.at;
    EXPECT_EQ(libgetr(), c.current) << c.at;
    EXPECT_EQ(db.count_in_file(), 2u) << c.at;
    EXPECT_EQ(db.byte_after_records(), char(DBF_END_OF_FILE)) << c.at;
  }
}

// A file without the end-of-file byte gets one after the last record that is left, so no reader
// that goes by the byte sees the old last record again.
TEST(Records, DeleteMarksTheEndInAFileWithoutEndOfFile) {
  DbFixture db;
  TableFile t;
  t.fields = {{"F", 'C', 4}};
  t.records = {"AAAA", "BBBB"};
  t.end_of_file = false;
  open_table("t.dbf", t.bytes());
  libset(0, 0);
  EXPECT_EQ(libdel(), 1);
  const std::string f = file_bytes(_array_db[1]);
  EXPECT_EQ(f.substr(dbf_header_length(_array_db[1])), " BBBB\x1A" "BBBB");
}

TEST(Records, NothingToDelete) {
  DbFixture db;
  TableFile t;
  t.fields = {{"F", 'C', 4}};
  open_table("e.dbf", t.bytes());
  const std::string before = file_bytes(_array_db[1]);
  EXPECT_EQ(libdel(), 0);
  EXPECT_EQ(file_bytes(_array_db[1]), before);
}

TEST(Records, ClearRecord) {
  Abc db;
  const std::string before = file_bytes(db.table());
  clear_record(&db.table(), 3);  // the count itself: no such record
  clear_record(&db.table(), -1);
  EXPECT_EQ(file_bytes(db.table()), before);
  clear_record(&db.table(), 2);
  EXPECT_EQ(db.records(), (Records{"AAAA", "BBBB", ""}));
}

TEST(Records, NoCurrentTable) {
  DbFixture db;
  EXPECT_EQ(libapp(), 3);
  EXPECT_EQ(libins(), 0);
  EXPECT_EQ(libdel(), 0);
  // A table closed after it was selected stays current, and takes no change.
  TableFile t;
  t.fields = {{"F", 'C', 4}};
  t.records = {"AAAA"};
  open_table("c.dbf", t.bytes());
  libclose(1);
  EXPECT_EQ(libins(), 0);
  EXPECT_EQ(libdel(), 0);
}

// Records longer than 1024 bytes are not inserted; the file stays as it was.
TEST(Records, LongRecordsAreNotInserted) {
  DbFixture db;
  TableFile t;
  t.fields = {{"A", 'C', 255}, {"B", 'C', 255}, {"C", 'C', 255}, {"D", 'C', 255}, {"E", 'C', 20}};
  t.records = {"x"};
  open_table("t.dbf", t.bytes());
  const std::string before = file_bytes(_array_db[1]);
  EXPECT_EQ(libins(), 0);
  EXPECT_EQ(libapp(), 0);
  EXPECT_EQ(file_bytes(_array_db[1]), before);
  EXPECT_EQ(libsumr(), 1u);
}

TEST(Records, ChangesSurviveReopening) {
  {
    Abc db(0x03, 0);
    EXPECT_EQ(libdel(), 1);
    EXPECT_EQ(libapp(), 1);
    libset(2, 0);
    EXPECT_EQ(libwrite("DDDD"), 1);
    libclose(1);
    ASSERT_EQ(libuse("t.dbf", 1), DBF_OPENED);
    libopen(1);
    EXPECT_EQ(db.records(), (Records{"BBBB", "CCCC", "DDDD"}));
  }
}

// Overlapping moves in either direction, across several portions of the move buffer.
TEST(Records, FileMove) {
  for (bool up : {true, false}) {
    DbFixture db;
    std::string contents(30000, '\0');
    for (size_t i = 0; i < contents.size(); ++i) contents[i] = char('a' + i * 7 % 26);
    put_file("m.bin", contents);
    const int handle = fs_open("m.bin", 1);
    ASSERT_GE(handle, 0);
    const uint32_t from = up ? 100 : 9000, to = up ? 9000 : 100, length = 20000;
    EXPECT_EQ(file_move(handle, to, from, length), 0);
    std::string expected = contents;
    expected.replace(to, length, contents.substr(from, length));
    std::string got(contents.size(), '\0');
    fs_seek(handle, 0, 0);
    ASSERT_EQ(fs_read(handle, got.data(), int32_t(got.size())), int32_t(got.size()));
    EXPECT_EQ(got, expected) << up;
    EXPECT_EQ(file_move(handle, 5, 5, 10), 0);
    EXPECT_EQ(file_move(handle, 5, 50, 0), 0);
    EXPECT_EQ(file_move(handle, 0, 29990, 100), -1);  // the source runs past the end of the file
    fs_close(handle);
  }
}

// What the terminal writes is in the store after a restart: the store is mounted again on the
// same flash and the table opened anew.
TEST(Records, ChangesSurviveARestart) {
  Abc db(0x03, 1);
  EXPECT_EQ(libwrite("XY"), 1);
  EXPECT_EQ(libapp(), 1);
  libset(3, 0);
  EXPECT_EQ(libwrite("ZZZZ"), 1);
  fs_init();
  init_database();
  ASSERT_EQ(libuse("t.dbf", 1), DBF_OPENED);
  libopen(1);
  EXPECT_EQ(db.records(), (Records{"AAAA", "XY  ", "CCCC", "ZZZZ"}));
}
