/*
 * Turns the three tables into a Report by following the links stored in them: a district names a
 * run of box records, a box a run of meter records. Records reads the fields as the terminal
 * would, and check_range must accept a run before build walks it. The finished Report holds its
 * own texts, and keep_districts, counts and stamps work on it alone. Sums and conversions go
 * through the terminal's stradd and stoi so that the figures agree with its own.
 */
#include "report_data.h"
#include <algorithm>
#include <cstring>
#include <stdexcept>
#include "app/main.h"
#include "app/main_tables.h"
#include "calc/datacal.h"
#include "db/dbf.h"
#include "gb2312.h"
#include "term/termsvc.h"

namespace report {

namespace {

// Being noreturn, it lets a function such as Records::text end in a catch block without returning
// a value.
[[noreturn]] void fail(const std::string& what) { throw std::runtime_error(what); }

// The fields each table must have: up to the last one the report reads.
constexpr size_t kDistrictFields = tqk::BXSL + 1, kBoxFields = bxk::QZ + 1, kMeterFields = dfk::BL + 1;
constexpr uint8_t kSumWidth = 20;  // wide enough for any sum of 10-character consumptions

// One table's records with the terminal's view of a field.
class Records {
 public:
  // Keeps a reference to the table, which must outlive this object. The check on the field count
  // lets later reads use fixed field indexes; a field past the required ones needs has() first, as
  // meter() does for dfk::BH.
  Records(const char* name, const dbf_file::Table& table, size_t fields) : name_(name), table_(table) {
    if (table.fields.size() < fields)
      fail(std::string(name) + " has " + std::to_string(table.fields.size()) + " fields; the terminal uses " +
           std::to_string(fields));
  }
  uint32_t size() const { return uint32_t(table_.records.size()); }
  bool has(size_t field) const { return field < table_.fields.size(); }

  // The field as libread delivers it into a buffer of `buffer` bytes: blanks around it removed,
  // a blank field as one blank, cut to the buffer.
  std::string terminal(uint32_t record, size_t field, size_t buffer) const {
    std::string v = table_.records[record][field];
    // For an all-blank field the search gives npos, which min turns into the whole length, leaving
    // v empty for the next line.
    v.erase(0, std::min(v.find_first_not_of(' '), v.size()));
    if (v.empty()) v = " ";
    // One byte of the buffer is left for the closing zero: a buffer of 8 yields at most 7
    // characters.
    return v.substr(0, buffer - 1);
  }
  // The field as a person reads it, in UTF-8.
  std::string text(uint32_t record, size_t field) const {
    std::string v = terminal(record, field, DBF_FIELD_BYTES);
    // The single blank that terminal() gives for a blank field becomes empty here, which dated()
    // and stamps() rely on.
    if (v == " ") return "";
    try {
      return gb2312::to_utf8(v);
    } catch (const gb2312::CodecError& e) {
      fail(where(record, field) + ": " + e.what);
    }
  }
  // A buffer of 2 keeps one character, and terminal() never returns an empty text here, so [0]
  // exists; a blank or anything but '1' counts as not set.
  bool flag(uint32_t record, size_t field) const { return terminal(record, field, 2)[0] == '1'; }
  // stoi(n, ...) of the field read into a buffer of `buffer` bytes, as the terminal converts it.
  int32_t number(uint32_t record, size_t field, uint8_t n, size_t buffer) const {
    return stoi(n, terminal(record, field, buffer).c_str());
  }
  // Messages count records and fields from 1, while the code's indexes start at 0.
  std::string where(uint32_t record) const { return std::string(name_) + " record " + std::to_string(record + 1); }
  std::string where(uint32_t record, size_t field) const {
    return where(record) + ", field " + std::to_string(field + 1) + " (" + table_.fields[field].name + ")";
  }
  const char* name() const { return name_; }

 private:
  const char* name_;
  const dbf_file::Table& table_;
};

// The records first to first + count - 1 of a table that a link names; the terminal would read
// record 0 in place of any beyond the table, so such a link is refused.
void check_range(int32_t first, int32_t count, const Records& to, const std::string& owner) {
  if (count < 0) fail(owner + ": a count of " + std::to_string(count) + " records of " + to.name());
  // An empty run is accepted whatever its start, so a blank or zero start does no harm when the
  // count is 0.
  if (count == 0) return;
  // The sum is taken in 64 bits so that it cannot overflow. With first 5 and count 3 in a table of
  // 7 records, 8 > 7 refuses the link and the message names records 6 to 8.
  if (first < 0 || int64_t(first) + count > to.size())
    fail(owner + ": records " + std::to_string(int64_t(first) + 1) + " to " +
         std::to_string(int64_t(first) + count) + " of " + to.name() + ", which has " +
         std::to_string(to.size()));
}

// A text copied into a terminal buffer.
template <size_t N>
void put(char (&buffer)[N], const std::string& text) {
  // Clearing the whole buffer first leaves a zero after the text, since at most N - 1 bytes are
  // copied.
  std::memset(buffer, 0, N);
  std::memcpy(buffer, text.data(), std::min(text.size(), N - 1));
}

// The reading entry's consumption of the stored readings and its question about them, in the
// buffers it uses.
void look_again(Meter& m, const Records& meters) {
  char start[11], end[11], io[11], digits[2], multiplier[6], reference[8];
  put(start, meters.terminal(m.record, dfk::QM, sizeof start));
  put(end, meters.terminal(m.record, dfk::ZM, sizeof end));
  put(io, meters.terminal(m.record, dfk::QM, sizeof io));
  put(digits, meters.terminal(m.record, dfk::WS, sizeof digits));
  put(multiplier, meters.terminal(m.record, dfk::BL, sizeof multiplier));
  put(reference, meters.terminal(m.record, dfk::CKDL, sizeof reference));
  // io goes in holding the start reading and comes out holding the consumption, which is why start
  // keeps a copy of its own for reading_question. The multiplier is applied to that result, so
  // strmul has to follow cscal.
  cscal(end, io, digits);
  strmul(multiplier, io, 8);
  m.computed = io;
  // Cuts trailing blanks; if there is nothing else, npos + 1 is 0 and the whole text goes.
  m.computed.erase(m.computed.find_last_not_of(' ') + 1);
  m.question = reading_question(start, end, io, reference);
  // Uses the shortened copy in the 8-byte buffer, not m.reference, so the histogram divides by the
  // value the question was based on.
  m.compared_reference = stoi(8, reference);
}

Meter meter(uint32_t record, const Records& meters) {
  // The values are matched to Meter's members by position, so a member added or moved there must
  // be changed here too. The last three are what an unread meter keeps; look_again replaces them
  // for a read one.
  Meter m{record,
          meters.text(record, dfk::HH),
          meters.text(record, dfk::BWH),
          meters.text(record, dfk::HM),
          meters.has(dfk::BH) ? meters.text(record, dfk::BH) : "",
          meters.flag(record, dfk::CBBZ),
          meters.text(record, dfk::QM),
          meters.text(record, dfk::ZM),
          meters.text(record, dfk::DL),
          meters.text(record, dfk::CKDL),
          meters.text(record, dfk::BL),
          "",
          ReadingQuestion::none,
          0};
  if (m.read) look_again(m, meters);
  return m;
}

}  // namespace

uint32_t Box::read() const {
  uint32_t n = 0;
  for (const Meter& m : meters) n += m.read;
  return n;
}

// Adds the stored consumptions as decimal text, starting from "0", which is also the result for a
// box with no read meters. Throws through add when the sum does not fit.
std::string Box::consumption() const {
  std::string sum = "0";
  for (const Meter& m : meters)
    if (m.read) sum = add(sum, m.consumption);
  return sum;
}

Report build(const Tables& tables) {
  const Records districts("tqk.dbf", tables.districts, kDistrictFields);
  const Records boxes("bxk.dbf", tables.boxes, kBoxFields);
  const Records meters("dfk.dbf", tables.meters, kMeterFields);
  Report report;
  report.box_records = boxes.size();
  report.meter_records = meters.size();
  // Counted over the whole table, regardless of links, so it may differ from the sum over the
  // districts.
  for (uint32_t m = 0; m < meters.size(); ++m) report.meters_read += meters.flag(m, dfk::CBBZ);
  std::vector<bool> in_a_box(meters.size());
  for (uint32_t d = 0; d < districts.size(); ++d) {
    District district{d, districts.text(d, tqk::TQBH), districts.text(d, tqk::TQMC), {}};
    // The stored start counts from 1, hence the - 1: a start of 4 with a count of 3 gives the
    // indexes 3, 4 and 5.
    const int32_t first_box = districts.number(d, tqk::QSBX, 10, 8) - 1,
                  box_count = districts.number(d, tqk::BXSL, 8, 8);
    check_range(first_box, box_count, boxes, districts.where(d) + " (district " + district.number + "), its boxes");
    for (int32_t b = first_box; b < first_box + box_count; ++b) {
      // check_range has ruled out negative indexes, so the conversion to unsigned keeps the value.
      const uint32_t br = uint32_t(b);
      Box box{br, boxes.text(br, bxk::BXH), boxes.text(br, bxk::FW), boxes.flag(br, bxk::BQ),
              boxes.flag(br, bxk::QZ), boxes.text(br, bxk::CBRQ), boxes.text(br, bxk::CBSJ), {}};
      const int32_t first = boxes.number(br, bxk::QSXH, 5, 6) - 1, count = boxes.number(br, bxk::BS, 6, 10);
      check_range(first, count, meters, boxes.where(br) + " (box " + box.number + "), its meters");
      for (int32_t m = first; m < first + count; ++m) {
        box.meters.push_back(meter(uint32_t(m), meters));
        // Only marks the record, so a meter named by two boxes appears in both but counts once
        // here.
        in_a_box[size_t(m)] = true;
      }
      district.boxes.push_back(std::move(box));
    }
    report.districts.push_back(std::move(district));
  }
  for (bool named : in_a_box) report.meters_in_no_box += !named;
  return report;
}

// An empty list keeps every district. Unknown numbers are collected before anything is removed, so
// a throw leaves the report unchanged. The whole-table figures, such as meters_read, stay as build
// set them.
void keep_districts(Report& report, const std::vector<std::string>& numbers) {
  if (numbers.empty()) return;
  std::string unknown, held;
  for (const std::string& n : numbers) {
    bool found = false;
    for (const District& d : report.districts) found = found || d.number == n;
    if (!found) unknown += (unknown.empty() ? "" : ", ") + n;
  }
  for (const District& d : report.districts) held += (held.empty() ? "" : ", ") + d.number;
  if (!unknown.empty())
    throw UnknownDistrict("no district " + unknown + " in the image; it holds " + (held.empty() ? "none" : held));
  std::erase_if(report.districts, [&](const District& d) {
    return std::find(numbers.begin(), numbers.end(), d.number) == numbers.end();
  });
}

Counts counts(const District& district) {
  Counts c;
  for (const Box& b : district.boxes) {
    ++c.boxes;
    c.tagged += b.tagged;
    c.with_unread += b.unread() > 0;
    c.forced += b.forced;
    c.dated += b.dated();
    c.meters += uint32_t(b.meters.size());
    c.read += b.read();
    c.consumption = add(c.consumption, b.consumption());
  }
  return c;
}

// The two comparisons are independent because the first whole stamp has to set both ends.
Stamps stamps(const Report& report) {
  Stamps s;
  for (const District& d : report.districts)
    for (const Box& b : d.boxes) {
      // Only whole stamps: YYMMDD and HHMMSS side by side sort as the moments they name.
      const std::string stamp = b.date + b.time;
      if (b.date.size() != 6 || b.time.size() != 6 || stamp.find_first_not_of("0123456789") != std::string::npos)
        continue;
      if (s.earliest.empty() || stamp < s.earliest) s.earliest = stamp;
      if (s.latest.empty() || stamp > s.latest) s.latest = stamp;
    }
  return s;
}

// Adds up the per-district counts, so the total always agrees with the rows shown above it.
Counts counts(const Report& report) {
  Counts all;
  for (const District& d : report.districts) {
    const Counts c = counts(d);
    all.boxes += c.boxes;
    all.tagged += c.tagged;
    all.with_unread += c.with_unread;
    all.forced += c.forced;
    all.dated += c.dated;
    all.meters += c.meters;
    all.read += c.read;
    all.consumption = add(all.consumption, c.consumption);
  }
  return all;
}

// stradd adds a into the buffer that already holds b; a result other than 0 is treated as a sum
// too wide for kSumWidth and thrown.
std::string add(const std::string& a, const std::string& b) {
  char sum[kSumWidth + 1];
  put(sum, b);
  if (stradd(a.c_str(), sum, kSumWidth) != 0)
    fail("the sum of " + a + " and " + b + " does not fit " + std::to_string(kSumWidth) + " digits");
  std::string out = sum;
  out.erase(out.find_last_not_of(' ') + 1);
  return out;
}

std::string date_text(const std::string& yymmdd) {
  // Tests only for six digits, so an empty or partial text is shown as stored.
  if (yymmdd.size() != 6 || yymmdd.find_first_not_of("0123456789") != std::string::npos) return yymmdd;
  return "20" + yymmdd.substr(0, 2) + "-" + yymmdd.substr(2, 2) + "-" + yymmdd.substr(4, 2);
}

std::string time_text(const std::string& hhmmss) {
  if (hhmmss.size() != 6 || hhmmss.find_first_not_of("0123456789") != std::string::npos) return hhmmss;
  return hhmmss.substr(0, 2) + ":" + hhmmss.substr(2, 2) + ":" + hhmmss.substr(4, 2);
}

}  // namespace report
