// The reading report: what the tables of an image say about the day's work, per district and
// per box, read under the terminal's own rules (its field meanings, its text-to-number
// conversion, its decimal arithmetic and its plausibility questions), so that its counts are
// the ones the terminal's unread query and statistics show.
#pragma once
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>
#include "app/main_check.h"
#include "dbf_file.h"

namespace report {

// The three tables, as read from the store.
struct Tables {
  dbf_file::Table districts;  // tqk.dbf
  dbf_file::Table boxes;      // bxk.dbf
  dbf_file::Table meters;     // dfk.dbf
};

// Texts are UTF-8, blanks around them removed; an empty text is a blank field.
struct Meter {
  uint32_t record;  // index in the meter table
  std::string account, position, name, number;  // number: blank when the table has no field 23
  bool read;
  std::string start, end, consumption, reference, multiplier;  // as stored
  // For a read meter: the consumption the reading entry computes from the stored readings,
  // the question it asks about them, and the reference it compares them with (as the terminal
  // reads the field: at most 7 characters).
  std::string computed;
  ReadingQuestion question;
  int32_t compared_reference;
};

struct Box {
  uint32_t record;  // index in the box table
  std::string number, location;
  bool tagged, forced;
  std::string date, time;  // YYMMDD and HHMMSS of the start of its reading, or empty
  std::vector<Meter> meters;

  uint32_t read() const;
  uint32_t unread() const { return uint32_t(meters.size()) - read(); }
  bool dated() const { return !date.empty() && !time.empty(); }
  std::string consumption() const;  // sum of the stored consumptions of its read meters
};

struct District {
  uint32_t record;  // index in the district table
  std::string number, name;
  std::vector<Box> boxes;
};

// The counts of a district, or of all districts together.
struct Counts {
  uint32_t boxes = 0, tagged = 0, with_unread = 0, forced = 0, dated = 0;
  uint32_t meters = 0, read = 0;
  std::string consumption = "0";
  uint32_t ordinary() const { return boxes - tagged; }
  uint32_t unread() const { return meters - read; }
};

struct Report {
  std::string image, date;  // the image's name and the day the report was made (YYYY-MM-DD)
  std::vector<District> districts;
  uint32_t box_records = 0;
  uint32_t meter_records = 0, meters_read = 0;  // the whole meter table
  uint32_t meters_in_no_box = 0;                // meter records no district's box names
};

// The report of the tables. Throws std::runtime_error naming the table, record and field when
// the tables lack fields the terminal uses or link outside each other.
Report build(const Tables& tables);

// The report of the districts with these numbers only, in the report's order. Throws
// UnknownDistrict naming the numbers the report does not hold.
struct UnknownDistrict : std::runtime_error {
  using std::runtime_error::runtime_error;
};
void keep_districts(Report& report, const std::vector<std::string>& numbers);

Counts counts(const District& district);

// The earliest and latest reading stamps of the report's boxes, YYMMDDHHMMSS; empty when none.
struct Stamps {
  std::string earliest, latest;
};
Stamps stamps(const Report& report);
Counts counts(const Report& report);  // all districts together

// Decimal text sum, in the firmware's own decimal arithmetic.
std::string add(const std::string& a, const std::string& b);

// 2009-06-12 and 09:15:32 for YYMMDD and HHMMSS; other texts as they are.
std::string date_text(const std::string& yymmdd);
std::string time_text(const std::string& hhmmss);

}  // namespace report
