// Test support for the table database: a board with a mounted store, table files built byte by
// byte (well-formed or damaged on purpose) and put into the store through its own write path.
#pragma once
#include <cstdint>
#include <string>
#include <vector>
#include "board_fixture.h"
#include "db/dbf.h"

namespace dbtest {

struct FieldDef {
  std::string name;
  char type;
  uint8_t length;
  uint8_t decimals = 0;
};

// A table file. Records are given as the bytes of their fields, without the deletion flag;
// each is padded with blanks or cut to the record length.
struct TableFile {
  uint8_t version = 0x03;
  std::vector<FieldDef> fields;
  std::vector<std::string> records;
  int record_length = -1;  // -1: 1 + the sum of the field lengths
  int header_length = -1;  // dBASE III layout; -1: just after the end mark
  int record_count = -1;   // -1: the number of records given
  bool end_mark = true;    // 0x0D after the descriptors
  bool end_of_file = true; // 0x1A after the records
  std::string bytes() const;
};

// A board whose flash holds a new, mounted store; no slot in use, no table current.
struct DbFixture : test::BoardFixture {
  DbFixture();
};

// Creates the file in the running program's store with these contents (fs_open, fs_write).
void put_file(const std::string& name, const std::string& contents);
// Stores the table under the name, opens it into slot 1 and makes it the current table.
void open_table(const std::string& name, const std::string& contents);
// The whole file of an open table, read through its own handle.
std::string file_bytes(const DbfTable& t);
// Record i of an open table, deletion flag included.
std::string record_bytes(const DbfTable& t, uint32_t i);
// The text libread delivers for record, field of the current table, in a buffer of 256 bytes.
std::string read_text(uint32_t record, uint32_t field);

}  // namespace dbtest
