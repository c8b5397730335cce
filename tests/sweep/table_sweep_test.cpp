// Power cuts at every flash step of the work on tables: the saves of a reading as the
// application writes them (the box stamp; the end reading, consumption and read flag), and the
// insertion, deletion and append of records. After any cut the store mounts and checks, and
// each table opens with contents that are wholly old or wholly new, or its opening reports the
// damage.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>
#include "app/main_fields.h"
#include "app/main_save.h"
#include "app/main_tables.h"
#include "db/dbf.h"
#include "db_fixture.h"
#include "power_loss.h"
#include "store/filecore.h"
#include "store_check.h"

namespace {

using ::testing::IsEmpty;

// Every step, or in the sanitizers' build (some ten times slower) every so many program steps.
powerloss::Options spread() {
  powerloss::Options o;
#if defined(__SANITIZE_ADDRESS__)
  o.stride = 7;
#endif
  return o;
}

void report(const char* what, const powerloss::Report& r) { std::printf("%s: %s\n", what, r.summary().c_str()); }

std::string store_problem() {
  const std::vector<std::string> p = storecheck::check(storecheck::mounted_state());
  return p.empty() ? "" : "invariant: " + p.front();
}

// A blank field reads as a single blank.
bool blank(const std::string& text) { return text.find_first_not_of(' ') == std::string::npos; }

// A counter that the check processes of a sweep add to.
struct SharedCount {
  std::atomic<uint64_t>* n;
  SharedCount()
      : n(new (mmap(nullptr, sizeof *n, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0))
              std::atomic<uint64_t>(0)) {}
  ~SharedCount() { munmap(n, sizeof *n); }
};

// A record of a table: each value padded with blanks to its field's length.
std::string record(const std::vector<dbtest::FieldDef>& fields, const std::vector<std::string>& values) {
  std::string bytes;
  for (size_t i = 0; i < fields.size(); ++i) {
    std::string v = i < values.size() ? values[i] : "";
    v.resize(fields[i].length, ' ');
    bytes += v;
  }
  return bytes;
}

// A box table and a meter table as the application reads them: box 0 holds meters 0 to 2;
// meter 0 was read before.
struct ReadingTables : dbtest::DbFixture {
  ReadingTables() {
    const std::vector<dbtest::FieldDef> box_fields = {{"BXH", 'C', 8}, {"TQMC", 'C', 8}, {"TQBH", 'C', 4},
                                                      {"BS", 'N', 3},  {"BXLX", 'C', 4}, {"QSXH", 'N', 5},
                                                      {"FW", 'C', 8},  {"BQ", 'C', 1},   {"CBRQ", 'C', 6},
                                                      {"CBSJ", 'C', 6}, {"QZ", 'C', 1}};
    const std::vector<dbtest::FieldDef> meter_fields = {{"CBBZ", 'C', 1}, {"HH", 'C', 6}, {"YHLB", 'C', 4},
                                                        {"QM", 'N', 8},   {"CKDL", 'N', 6}, {"ZM", 'N', 8},
                                                        {"DL", 'N', 8}};
    dbtest::TableFile boxes{0x03, box_fields,
                            {record(box_fields, {"000101", "T1", "T001", "3", "", "1", "east", "0", "090101", "080000"})}};
    dbtest::TableFile meters{0x03, meter_fields,
                             {record(meter_fields, {"1", "A0001", "", "1000", "100", "1100", "100"}),
                              record(meter_fields, {"0", "A0002", "", "2000", "100"}),
                              record(meter_fields, {"0", "A0003", "", "3000", "100"})}};
    dbtest::put_file("bxk.dbf", boxes.bytes());
    dbtest::put_file("dfk.dbf", meters.bytes());
    EXPECT_TRUE(open());
  }
  static bool open() {
    init_database();
    return libuse("bxk.dbf", 1) == 0 && libuse("dfk.dbf", 2) == 0;
  }
};

// The work of a reading on box 0: the stamp when the reading of the box starts, then the
// accepted reading of one of its meters.
struct Save {
  const char* what;
  bool forced;
  uint32_t meter;
  const char* end;
  const char* consumption;
};
const Save kSaves[] = {
    {"a first reading", false, 1, "2345", "345     "},
    {"a re-reading, forced", true, 0, "1234", "134     "},  // meter 0: read before as 1100, 100
};
const char* const kDate = "090615";
const char* const kTime = "101500";

// The same work as one write of each field, in the order of the fields on screen: the bytes
// the tables must end with.
void field_by_field(const Save& s) {
  const std::pair<uint32_t, const char*> stamp[] = {{bxk::QZ, "1"}, {bxk::CBRQ, kDate}, {bxk::CBSJ, kTime}};
  const std::pair<uint32_t, const char*> reading[] = {{dfk::ZM, s.end}, {dfk::DL, s.consumption}, {dfk::CBBZ, "1"}};
  libopen(1);
  for (const auto& [f, text] : stamp) {
    if (f == bxk::QZ && !s.forced) continue;
    libset(0, f);
    libwrite(text);
  }
  libopen(2);
  for (const auto& [f, text] : reading) {
    libset(s.meter, f);
    libwrite(text);
  }
}

// The two table files.
struct Tables {
  std::string boxes, meters;
};
Tables tables_now() { return {dbtest::file_bytes(_array_db[1]), dbtest::file_bytes(_array_db[2])}; }

enum Outcome { kBefore, kAfter, kOther };
Outcome outcome(const std::string& now, const std::string& before, const std::string& after) {
  return now == before ? kBefore : now == after ? kAfter : kOther;
}

// Counts of cut points by outcome, added to by the check processes of a sweep.
struct Outcomes {
  SharedCount counts[3];
  std::string line() const {
    return "before " + std::to_string(counts[kBefore].n->load()) + ", after " +
           std::to_string(counts[kAfter].n->load()) + ", other " + std::to_string(counts[kOther].n->load());
  }
};

TEST(ReadingSweep, ACutAnywhereInTheSaveOfAReadingLeavesEachRecordAsBeforeOrAsAfter) {
  for (const Save& s : kSaves) {
    SCOPED_TRACE(s.what);
    ReadingTables fixture;
    const std::vector<uint8_t> flash_before(fixture.flash->data(), fixture.flash->data() + sim::FlashImage::kSize);
    const Tables before = tables_now();
    field_by_field(s);
    const Tables after = tables_now();
    ASSERT_NE(after.meters, before.meters);
    // Back to the tables before, for the sweep of the application's own save.
    std::memcpy(fixture.flash->data(), flash_before.data(), flash_before.size());
    fs_init();
    ASSERT_TRUE(ReadingTables::open());
    Outcomes box, meter;
    const powerloss::Report r = powerloss::sweep(
        [&]() -> std::string {
          if (!stamp_box(0, kDate, kTime, s.forced)) return "the stamp was refused";
          if (!save_reading(s.meter, s.end, s.consumption)) return "the reading was refused";
          return "";
        },
        [&](const powerloss::Point&) -> std::string {
          fs_init();
          if (std::string p = store_problem(); !p.empty()) return p;
          if (!ReadingTables::open()) return "a table does not open";
          const Tables now = tables_now();
          const Outcome b = outcome(now.boxes, before.boxes, after.boxes);
          const Outcome m = outcome(now.meters, before.meters, after.meters);
          box.counts[b].n->fetch_add(1);
          meter.counts[m].n->fetch_add(1);
          if (b == kOther) return "the box table is neither as before nor as after";
          if (m == kOther) return "the meter table is neither as before nor as after";
          if (b == kBefore && m == kAfter) return "the reading is saved without the box stamp";
          return "";
        },
        spread());
    report(s.what, r);
    std::printf("%s: cut points by the meter record: %s; by the box record: %s\n", s.what, meter.line().c_str(),
                box.line().c_str());
    EXPECT_THAT(r.failures, IsEmpty());
    EXPECT_GT(*meter.counts[kBefore].n, 0u);
    EXPECT_GT(*meter.counts[kAfter].n, 0u);
  }
}

}  // namespace

namespace {

// A table of records A, B, C; each operation's records after it (a cleared record reads as
// NUL bytes, shown here as "").
const std::vector<dbtest::FieldDef> kNameField = {{"NAME", 'C', 40}};
struct RecordOp {
  const char* what;
  int32_t at;  // the current record the operation starts from
  int (*run)();
  std::vector<std::string> after;
  bool moves;  // records move: a cut while they do leaves a table the opening refuses
};
const RecordOp kRecordOps[] = {
    {"append", 2, [] { return libapp(); }, {"A", "B", "C", ""}, false},
    {"insert at 1", 1, [] { return libins(); }, {"A", "", "B", "C"}, true},
    {"delete 1", 1, [] { return libdel(); }, {"A", "C"}, true},
};

std::vector<std::string> table_records() {
  std::vector<std::string> records;
  libopen(1);
  for (uint32_t i = 0; i < libsumr(); ++i) {
    char text[DBF_FIELD_BYTES] = {};
    read_field(i, 0, text);
    records.push_back(blank(text) ? "" : text);
  }
  return records;
}

std::string joined(const std::vector<std::string>& records) {
  std::string text;
  for (const std::string& r : records) text += "[" + r + "]";
  return text;
}

}  // namespace

TEST(RecordSweep, ACutInAnInsertDeleteOrAppendLeavesTheOldOrTheNewRecordsOrADamagedTable) {
  for (const RecordOp& op : kRecordOps) {
    SCOPED_TRACE(op.what);
    dbtest::DbFixture fixture;
    dbtest::TableFile file{0x03, kNameField, {record(kNameField, {"A"}), record(kNameField, {"B"}), record(kNameField, {"C"})}};
    dbtest::open_table("tab.dbf", file.bytes());
    const std::vector<std::string> before = {"A", "B", "C"};
    SharedCount refused;
    const powerloss::Report r = powerloss::sweep(
        [&] {
          libopen(1);
          libset(uint32_t(op.at), 0);
          return op.run() == 1 ? std::string() : std::string(op.what) + " failed";
        },
        [&](const powerloss::Point&) -> std::string {
          fs_init();
          if (std::string p = store_problem(); !p.empty()) return p;
          init_database();
          if (libuse("tab.dbf", 1) != 0) {
            refused.n->fetch_add(1);
            return "";
          }
          const std::vector<std::string> records = table_records();
          if (records != before && records != op.after) return "the table opens with " + joined(records);
          return "";
        },
        spread());
    report(op.what, r);
    std::printf("%s: cuts that left a table the opening refuses: %llu\n", op.what,
                (unsigned long long)refused.n->load());
    EXPECT_THAT(r.failures, IsEmpty());
    EXPECT_EQ(*refused.n > 0, op.moves);
  }
}
