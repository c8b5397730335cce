#include "district_check.h"
#include <algorithm>
#include <cctype>
#include <span>
#include "app/main_tables.h"

namespace district_check {

namespace {

// A field the terminal reads, and the longest value it takes whole: one less than the buffer
// the application reads it into, or for a number the characters its conversion looks at.
struct Read {
  uint32_t field;
  size_t largest;
};
// A field the terminal writes, and the characters it writes into it.
struct Written {
  uint32_t field;
  size_t width;
};

constexpr Read kDistrictReads[] = {{tqk::TQBH, 19}, {tqk::TQMC, 21}, {tqk::QSBX, 7}, {tqk::BXSL, 7}};
constexpr Read kBoxReads[] = {{bxk::BXH, 19}, {bxk::TQMC, 21}, {bxk::TQBH, 19}, {bxk::BS, 6},
                              {bxk::QSXH, 5}, {bxk::FW, 40},   {bxk::BQ, 2}};
constexpr Read kMeterReads[] = {{dfk::CBBZ, 1}, {dfk::HH, 30}, {dfk::QM, 10}, {dfk::CKDL, 7},
                                {dfk::ZM, 10},  {dfk::BWH, 30}, {dfk::WS, 1}, {dfk::HM, 30},
                                {dfk::BL, 5},   {dfk::BH, 30},  {dfk::CH, 30}};
constexpr Written kBoxWrites[] = {{bxk::CBRQ, 6}, {bxk::CBSJ, 6}, {bxk::QZ, 1}};
constexpr Written kMeterWrites[] = {{dfk::CBBZ, 1}};

// What the terminal does with one table of the set.
struct Use {
  std::span<const Read> reads;
  std::span<const Written> writes;
};

size_t fields_used(const Use& use) {
  size_t n = 0;
  for (const Read& r : use.reads) n = std::max<size_t>(n, r.field + 1);
  for (const Written& w : use.writes) n = std::max<size_t>(n, w.field + 1);
  return n;
}

// A link from each record of one table to a range of records of another: its first record
// (from 1) and its count.
struct Link {
  uint32_t first, count;
  const char *owner, *linked, *linked_plural;
};

std::string quoted(const std::string& v) { return "\"" + v + "\""; }

std::string where(const Part& p, size_t record) { return p.file + " record " + std::to_string(record + 1); }
std::string where(const Part& p, size_t record, uint32_t field) {
  return where(p, record) + ", field " + std::to_string(field + 1) + " (" + p.table->fields[field].name + ")";
}

// The value as libread delivers it: without the blanks around it.
std::string trimmed(const std::string& v) {
  const size_t start = v.find_first_not_of(' ');
  return start == std::string::npos ? std::string() : v.substr(start);
}

class Checker {
 public:
  explicit Checker(const Set& set) : set_(set) {}

  Findings run() {
    const bool districts = usable(set_.districts, {kDistrictReads, {}});
    const bool boxes = usable(set_.boxes, {kBoxReads, kBoxWrites});
    const bool meters = usable(set_.meters, {kMeterReads, kMeterWrites});
    if (districts)
      links(set_.districts, {tqk::QSBX, tqk::BXSL, "district", "box", "boxes"}, boxes ? &set_.boxes : nullptr);
    if (boxes)
      links(set_.boxes, {bxk::QSXH, bxk::BS, "box", "meter", "meters"}, meters ? &set_.meters : nullptr);
    if (boxes && meters) shared_and_unassigned();
    return std::move(found_);
  }

 private:
  // The table has the fields the terminal uses, with values it reads whole and room for what
  // it writes; false when the table is missing or lacks fields, so no links are followed.
  bool usable(const Part& p, const Use& use) {
    if (!p.table) return false;
    const size_t needed = fields_used(use);
    if (p.table->fields.size() < needed) {
      found_.errors.push_back(p.file + ": " + std::to_string(p.table->fields.size()) +
                              " fields; the terminal uses " + std::to_string(needed));
      return false;
    }
    for (const Written& w : use.writes) {
      const dbf_file::Field& f = p.table->fields[w.field];
      if (size_t(f.length) < w.width)
        found_.errors.push_back(p.file + ": field " + std::to_string(w.field + 1) + " (" + f.name + ") is " +
                                std::to_string(f.length) + " bytes wide; the terminal writes " +
                                std::to_string(w.width) + " characters into it");
    }
    for (size_t r = 0; r < p.table->records.size(); ++r)
      for (const Read& read : use.reads) {
        const std::string v = trimmed(p.table->records[r][read.field]);
        if (v.size() > read.largest)
          found_.errors.push_back(where(p, r, read.field) + ": " + quoted(v) + " is " + std::to_string(v.size()) +
                                  " bytes long; the terminal takes at most " + std::to_string(read.largest));
      }
    return true;
  }

  // A count or a record number: digits only, or an error and nothing.
  bool whole_number(const Part& p, size_t record, uint32_t field, long& value) {
    const std::string v = trimmed(p.table->records[record][field]);
    if (v.empty() || v.find_first_not_of("0123456789") != std::string::npos) {
      found_.errors.push_back(where(p, record, field) + ": " + quoted(v) + " is not a whole number");
      return false;
    }
    value = std::stol(v.substr(0, 9));  // longer values are refused for their length already
    return true;
  }

  void links(const Part& p, const Link& link, const Part* into) {
    ranges_.clear();
    for (size_t r = 0; r < p.table->records.size(); ++r) {
      long first = 0, count = 0;
      // Both values are looked at, so that each fault is named.
      const bool numbers = whole_number(p, r, link.first, first) & whole_number(p, r, link.count, count);
      if (!numbers) continue;
      if (count < 1) {
        found_.errors.push_back(where(p, r, link.count) + ": the " + link.owner + " has " + std::to_string(count) +
                                " " + link.linked_plural + "; the terminal can walk only one of at least 1");
      } else if (first < 1) {
        found_.errors.push_back(where(p, r, link.first) + ": the first " + link.linked + " is record " +
                                std::to_string(first) + "; records are numbered from 1");
      } else if (into && first - 1 + count > long(into->table->records.size())) {
        found_.errors.push_back(where(p, r) + ": its " + link.linked_plural + " " + std::to_string(first) + " to " +
                                std::to_string(first - 1 + count) + " reach past the " +
                                std::to_string(into->table->records.size()) + " records of " + into->file);
      } else {
        ranges_.push_back({r, first - 1, count});
      }
    }
  }

  // Meter records named by two boxes, or by none (checked over the boxes whose ranges hold).
  void shared_and_unassigned() {
    const Part& boxes = set_.boxes;
    std::vector<long> owner(set_.meters.table->records.size(), -1);
    for (const Range& range : ranges_) {
      long shared = -1, first_shared = 0, count = 0;
      for (long m = range.first; m < range.first + range.count; ++m) {
        if (owner[size_t(m)] < 0) {
          owner[size_t(m)] = long(range.record);
        } else if (count++ == 0) {
          shared = owner[size_t(m)];
          first_shared = m;
        }
      }
      if (count)
        found_.warnings.push_back(where(boxes, range.record) + ": " + std::to_string(count) +
                                  " of its meters (from record " + std::to_string(first_shared + 1) + " of " +
                                  set_.meters.file + ") belong to record " + std::to_string(shared + 1) + " too");
    }
    const long unassigned = std::count(owner.begin(), owner.end(), -1);
    if (unassigned)
      found_.warnings.push_back(set_.meters.file + ": " + std::to_string(unassigned) +
                                " meter records belong to no box (the first is record " +
                                std::to_string(std::find(owner.begin(), owner.end(), -1) - owner.begin() + 1) +
                                "); the terminal never shows them");
  }

  struct Range {
    size_t record;
    long first, count;
  };

  const Set& set_;
  Findings found_;
  std::vector<Range> ranges_;  // the sound ranges of the last table whose links were checked
};

std::string lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

Findings check(const Set& set) { return Checker(set).run(); }

Part* part_named(Set& set, const std::string& name) {
  const std::string n = lower(name);
  if (n == "tqk.dbf") return &set.districts;
  if (n == "bxk.dbf") return &set.boxes;
  if (n == "dfk.dbf") return &set.meters;
  return nullptr;
}

}  // namespace district_check
