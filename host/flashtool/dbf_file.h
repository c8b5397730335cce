// Table files on the PC side: the dBASE III tables the terminal opens, written from a field
// layout and GB2312 values, and read back under the same rules the terminal's libuse applies.
#pragma once
#include <string>
#include <vector>

namespace dbf_file {

struct Field {
  std::string name;
  char type = 'C';
  int length = 0;
  int decimals = 0;
};

// A header cell "NAME:TYPE:LENGTH" or "NAME:TYPE:LENGTH:DECIMALS" (e.g. "BXH:C:20",
// "QM:N:10:2"). Throws std::runtime_error saying what is wrong with it.
Field parse_field_cell(const std::string& cell);
std::string field_cell(const Field& f);  // the cell again, decimals only when not 0

// The bytes one GB2312 value takes in its field. Throws std::runtime_error when the value does
// not fit the field or is not of its type.
std::string field_bytes(const Field& f, const std::string& value);

struct Date {
  int year, month, day;
};

// A dBASE III table (version 0x03, GB2312 code page 0x7A) of the given records, each a list of
// field bytes from field_bytes.
std::string build(const std::vector<Field>& fields, const std::vector<std::vector<std::string>>& records,
                  Date updated);

struct Table {
  std::vector<Field> fields;
  std::vector<std::vector<std::string>> records;  // GB2312 values, padding removed
  std::vector<char> flags;                        // each record's deletion flag (' ' live)
  size_t record_length = 0;                       // bytes a record takes in the file
};

// Why the table cannot be written as CSV by dbf2csv and read back by csv2dbf to the same
// fields and values (a layout csv2dbf cannot write, a value it would refuse or change, text
// that is not GB2312, a record marked deleted); empty when it can.
std::string trip_fault(const Table& table);
// Every such reason, one for each field and for each record and field it concerns.
std::vector<std::string> trip_faults(const Table& table);

// Whether a value is a decimal number as dBASE stores it: an optional sign and digits with at
// most one point among them (".41" and "310." are numbers, "." and "1.2.3" are not).
bool is_number(const std::string& value);

// The fields and records of a table file, as the terminal would open it. Throws
// std::runtime_error naming the fault when libuse would refuse the file.
Table read(const std::string& bytes);
// Only the check of read: the fault that libuse would report, or an empty text.
std::string fault(const std::string& bytes);

}  // namespace dbf_file
