// Power cuts at every flash step of the work on tables: the save of a reading as the application
// writes it (box stamp, end reading, consumption, read flag), and the insertion, deletion and
// append of records. After any cut the store mounts and checks, and each table opens with
// contents that are wholly old or wholly new, or its opening reports the damage.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <atomic>
#include <cstdio>
#include <new>
#include <string>
#include <vector>
#include "app/main_fields.h"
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

// The text of a field of the table in slot.
std::string field(uint32_t slot, uint32_t record, uint32_t f) {
  libopen(slot);
  char text[DBF_FIELD_BYTES] = {};
  read_field(record, f, text);
  return text;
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
                                                      {"CBSJ", 'C', 6}};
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
    init_database();
    EXPECT_EQ(libuse("bxk.dbf", 1), 0);
    EXPECT_EQ(libuse("dfk.dbf", 2), 0);
  }
};

// The save of the reading of meter 1 of box 0, with the application's own field writes in its
// order: the box's date and time when the reading starts, then the end reading, the consumption
// and last the read flag, which commits it.
std::string save_reading() {
  libopen(1);
  write_field(0, 8, "090615");
  write_field(0, 9, "101500");
  libopen(2);
  write_field(1, 5, "2345");
  write_field(1, 6, "345");
  write_field(1, 0, "1");
  return "";
}

TEST(ReadingSweep, ACutAnywhereInTheSaveOfAReadingLeavesItWhollyAsBeforeOrCommitted) {
  ReadingTables tables;
  SharedCount uncommitted;  // cuts that left the new end reading without its read flag
  const powerloss::Report r = powerloss::sweep(save_reading, [&](const powerloss::Point&) -> std::string {
    fs_init();
    if (std::string p = store_problem(); !p.empty()) return p;
    init_database();
    if (libuse("bxk.dbf", 1) != 0 || libuse("dfk.dbf", 2) != 0) return "a table does not open";
    const std::string date = field(1, 0, 8), time = field(1, 0, 9);
    if (date != "090101" && date != "090615") return "the box date reads " + date;
    if (time != "080000" && time != "101500") return "the box time reads " + time;
    if (field(2, 0, 0) != "1" || field(2, 0, 5) != "1100" || field(2, 0, 6) != "100") return "the earlier reading changed";
    if (field(2, 2, 0) != "0" || !blank(field(2, 2, 5))) return "another meter changed";
    const std::string flag = field(2, 1, 0), end = field(2, 1, 5), consumption = field(2, 1, 6);
    if (flag == "1") {
      if (end != "2345" || consumption != "345") return "the read flag is set without the whole reading";
      if (date != "090615" || time != "101500") return "the reading is committed without the box stamp";
    } else if (flag != "0") {
      return "the read flag reads \"" + flag + "\"";
    } else if (end == "2345") {
      uncommitted.n->fetch_add(1);
    } else if (!blank(end) || !blank(consumption)) {
      return "the uncommitted meter reads end \"" + end + "\", consumption \"" + consumption + "\"";
    }
    return "";
  }, spread());
  report("the save of a reading", r);
  std::printf("cuts that left the new end reading without its read flag: %llu\n",
              (unsigned long long)uncommitted.n->load());
  EXPECT_THAT(r.failures, IsEmpty());
  EXPECT_GT(r.steps, 1000u);
  EXPECT_GT(*uncommitted.n, 0u) << "the end reading is written before the flag";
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
