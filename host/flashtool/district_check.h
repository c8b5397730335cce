// The terminal's three tables checked as one district set, as they will stand in the store: the
// fields the terminal reads and writes are there, every value it reads fits the buffer it reads
// it into, each district's boxes lie in the box table and each box's meters in the meter table,
// and no count is below 1. A table that breaks these would be walked wrongly or written through
// on the terminal (a cut link points at another record; a date cut short), so import refuses
// it; meter records that two boxes share, or that no box names, are only worth a warning.
#pragma once
#include <string>
#include <vector>
#include "dbf_file.h"

namespace district_check {

// One table of the set: its name in messages (the file it comes from), and its contents, or
// nothing when the set lacks it.
struct Part {
  std::string file;
  const dbf_file::Table* table = nullptr;
};

struct Set {
  Part districts;  // tqk.dbf
  Part boxes;      // bxk.dbf
  Part meters;     // dfk.dbf
};

struct Findings {
  std::vector<std::string> errors;    // each naming the file, and the record and field it concerns
  std::vector<std::string> warnings;  // likewise
};

Findings check(const Set& set);

// Which part of a set a store file name is (tqk.dbf, bxk.dbf, dfk.dbf, in any case), or nullptr.
Part* part_named(Set& set, const std::string& name);

}  // namespace district_check
