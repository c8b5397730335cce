// Master data and plans.
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include "app/main_tables.h"
#include "csv.h"
#include "csv_tables.h"
#include "progress.h"
#include "rounds.h"
#include "status_count.h"
#include "sim/common/bounded_file.h"
#include "table_text.h"
#include <cstdlib>

namespace rounds {

namespace {

// In bytes. The message in read_master() states the same limit in words, so change both together.
constexpr size_t kMaxCsv = size_t(1) << 30;  // a utility's meter table, with room to spare

// Lowers ASCII letters alone, whatever the locale; other bytes, such as those of UTF-8 names, pass
// unchanged.
std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return s;
}

// Turns parsed cells back into one line of CSV, the form in which the header and each record are
// kept in the database.
std::string row_text(const std::vector<std::string>& cells) {
  std::string line = csv::format(cells);
  line.pop_back();  // its line feed
  return line;
}

// One master table: the CSV rows as given and the table the terminal would hold.
struct Master {
  std::string path;
  // Because of the header, record r of `table` is rows[r + 1]. The code below depends on that to
  // store a record's cells and to name its line in messages.
  std::vector<csv::Row> rows;  // the header row first
  dbf_file::Table table;
};

// Parses the text twice: once for the cells as they were given, once through the terminal's table
// format for the fields. The layout callback returns nothing, so no stored header is offered.
// Parse errors become BadInput; an error from reading the file passes through as it is.
Master read_master(const std::string& path, const std::string& name) {
  Master m{path, {}, {}};
  const std::string text = sim::read_bounded(path, kMaxCsv, "a master table is at most 1 GB");
  const csv_tables::Layout no_layout{name, [] { return std::optional<std::string>(); }};
  try {
    m.rows = csv::parse(text);
    m.table = dbf_file::read(csv_tables::to_dbf(path, text, no_layout));
  } catch (const std::runtime_error& e) {
    throw BadInput(e.what());
  }
  return m;
}

// A link value of the master data: its full width, since the master tables hold more records
// than the five digits a terminal's image links with.
long link(const Master& m, uint32_t record, size_t field) {
  // strtol stops at the first character that is no digit, so the whole text is a number just when
  // `end` reaches its end: "12a" is refused. Empty text would pass that test and is checked for
  // separately.
  const std::string v = field_text("", m.table, record, field);
  char* end = nullptr;
  const long n = std::strtol(v.c_str(), &end, 10);
  if (v.empty() || *end != '\0')
    throw BadInput(m.path + ": line " + std::to_string(m.rows[record + 1].line) + ": field " +
                   m.table.fields[field].name + " is no record number or count: \"" + v + "\"");
  return n;
}

// The records first to first + count - 1 (from 0) of `to` that record of `from` names.
std::pair<uint32_t, uint32_t> range(const Master& from, uint32_t record, size_t first_field, size_t count_field,
                                    const Master& to) {
  // The table counts records from 1, the result from 0 with its end excluded: first 5 and count 3
  // give {4, 7}, the records 4, 5 and 6, while the message would say 5 to 7. With a count of 0 the
  // first record isn't checked: 0 gives -1, which wraps to the same large number on both sides,
  // and the caller's loop doesn't run.
  const long first = link(from, record, first_field) - 1, count = link(from, record, count_field);
  if (count < 0 || (count > 0 && (first < 0 || first + count > long(to.table.records.size()))))
    throw BadInput(from.path + ": line " + std::to_string(from.rows[record + 1].line) + ": records " +
                   std::to_string(first + 1) + " to " + std::to_string(first + count) + " of " + to.path +
                   ", which has " + std::to_string(to.table.records.size()));
  return {uint32_t(first), uint32_t(first + count)};
}

// Counts anew every planned district a meter came to, left, or was taken out of or back into
// rounds in, against the meters as they were before (staged).
void recount_changed(Database& db, const Staged& before) {
  const std::string changed = "m.district <> b.district OR m.active <> b.active";
  // The first half finds the districts the changed meters were in, the second those they are in
  // now, along with the districts of meters that are new. A meter moved from district 3 to 5
  // yields 3 from the first and 5 from the second, and both are recounted in each period they are
  // planned for.
  auto q = db.prepare("SELECT period, district FROM plan WHERE district IN (SELECT b.district FROM " + before.name() +
                      " b JOIN meter m ON m.account = b.account AND m.number = b.number WHERE " + changed +
                      " UNION SELECT m.district FROM meter m LEFT JOIN " + before.name() +
                      " b ON b.account = m.account AND b.number = m.number WHERE b.account IS NULL OR " + changed +
                      ")");
  // Grouped by period, since recount() takes one period with a set of districts. The query is also
  // read to its end before the recounting starts.
  std::map<std::string, std::set<std::string>> touched;
  while (q->step()) touched[q->text(0)].insert(q->text(1));
  for (const auto& [period, districts] : touched) recount(db, period, districts);
}

}  // namespace

// Demands that the first character other than a digit be at index 4. The checks stop at the first
// that fails, so substr(5) isn't reached on a text too short for it. Comparing months as text
// works because both sides have two digits: "00" sorts before "01" and "13" after "12".
void check_period(const std::string& period) {
  const bool shaped = period.size() == 7 && period[4] == '-' &&
                      period.find_first_not_of("0123456789", 0) == 4 &&
                      period.substr(5).find_first_not_of("0123456789") == std::string::npos;
  if (!shaped || period.substr(5) < "01" || period.substr(5) > "12")
    throw BadInput("a period is a month, YYYY-MM (2026-12), not \"" + period + "\"");
}

// For work that makes sense only on a planned month: checks the shape first, then that at least
// one plan row exists, whatever its terminal.
void require_planned(Database& db, const std::string& period) {
  check_period(period);
  auto any = db.prepare("SELECT 1 FROM plan WHERE period = ? LIMIT 1");
  any->bind(1, period);
  if (!any->step()) throw BadInput(db.where() + ": the period " + period + " was never planned (rounds plan)");
}

// Replaces the master data from the three tables together. They are read and checked for their
// fields before the transaction starts; a refusal after that rolls everything back.
Summary load(Database& db, const std::vector<std::string>& csv_files) {
  std::map<std::string, Master> masters;
  for (const std::string& path : csv_files) {
    const std::filesystem::path p = path;
    const std::string name = lower(p.stem().string()) + ".dbf";
    if (lower(p.extension().string()) != ".csv" ||
        (name != "tqk.dbf" && name != "bxk.dbf" && name != "dfk.dbf"))
      throw BadInput(path + ": load takes the CSV files tqk.csv, bxk.csv and dfk.csv");
    // The key is the lower-case stem with ".dbf", so "a/TQK.CSV" and "b/tqk.csv" are the same
    // table and the second is refused.
    if (masters.count(name)) throw BadInput(path + ": a second " + p.filename().string());
    masters.emplace(name, read_master(path, name));
  }
  for (const char* name : kTableNames)
    if (!masters.count(name))
      throw BadInput(std::string("load takes tqk.csv, bxk.csv and dfk.csv together; ") + name + " is missing");
  const Master &tqk = masters["tqk.dbf"], &bxk = masters["bxk.dbf"], &dfk = masters["dfk.dbf"];
  // The constants are field indexes, so a table must have more fields than the highest one used.
  // Checked once here, before the loops below read fields by these indexes.
  if (tqk.table.fields.size() <= tqk::BXSL || bxk.table.fields.size() <= bxk::FW ||
      dfk.table.fields.size() <= dfk::BH)
    throw BadInput("the master tables lack fields the terminal uses (tqk to BXSL, bxk to FW, dfk to BH)");

  // Declared before `before`, so it is destroyed after it: on failure the temporary table's drop
  // is tried first, then the rollback follows.
  Transaction t(db);
  auto layout = db.prepare(
      "INSERT INTO layout (name, header) VALUES (?, ?) ON CONFLICT (name) DO UPDATE SET header = excluded.header");
  for (const auto& [name, m] : masters) layout->run(name, row_text(m.rows[0].cells));
  // What the meters were, to find the districts whose counts the load changes.
  const Staged before(db, "meter_before", "SELECT account, number, district, active FROM meter", {});
  // Copied inside the database, so the old meters don't pass through this program. It has to come
  // before the UPDATE below, which overwrites the old `active` values. The constructor's ANALYZE
  // saw an empty table, hence another one.
  db.execute("INSERT INTO meter_before SELECT account, number, district, active FROM meter");
  db.execute("ANALYZE meter_before");
  // Everything starts as inactive and the inserts below switch back on what the files contain. A
  // meter that has gone from the files thus keeps its row, with active = 0, instead of being
  // deleted.
  for (const char* table : {"district", "box", "meter"}) db.execute(std::string("UPDATE ") + table + " SET active = 0");
  auto district = db.prepare(
      "INSERT INTO district (number, walk, name, cells, active) VALUES (?, ?, ?, ?, 1) ON CONFLICT (number) "
      "DO UPDATE SET walk = excluded.walk, name = excluded.name, cells = excluded.cells, active = 1");
  auto box = db.prepare(
      "INSERT INTO box (district, number, walk, location, cells, active) VALUES (?, ?, ?, ?, ?, 1) "
      "ON CONFLICT (district, number) DO UPDATE SET walk = excluded.walk, location = excluded.location, "
      "cells = excluded.cells, active = 1");
  // A meter is known by account and number, so one that has moved to another box or district keeps
  // its row and has its place updated.
  auto meter = db.prepare(
      "INSERT INTO meter (account, number, district, box, walk, start_reading, reference, cells, active) "
      "VALUES (?, ?, ?, ?, ?, ?, ?, ?, 1) ON CONFLICT (account, number) DO UPDATE SET district = excluded.district, "
      "box = excluded.box, walk = excluded.walk, start_reading = excluded.start_reading, "
      "reference = excluded.reference, cells = excluded.cells, active = 1");
  // What this load has met so far. The upserts would let a second row silently overwrite the
  // first, so duplicates have to be caught here.
  std::set<std::string> districts;
  std::set<std::pair<std::string, std::string>> boxes, meters;
  size_t meter_count = 0;
  Progress progress("loading the master data", dfk.table.records.size());
  for (uint32_t d = 0; d < tqk.table.records.size(); ++d) {
    const std::string number = field_text("tqk.dbf", tqk.table, d, tqk::TQBH);
    if (number.empty()) throw BadInput(tqk.path + ": line " + std::to_string(tqk.rows[d + 1].line) + ": no district number (TQBH)");
    if (!districts.insert(number).second) throw BadInput(tqk.path + ": the district " + number + " comes twice");
    // `walk` is the record's position in its whole table, counted from 0, and so keeps the order
    // of the file; boxes and meters get theirs the same way.
    district->run(number, int64_t(d), field_text("tqk.dbf", tqk.table, d, tqk::TQMC), row_text(tqk.rows[d + 1].cells));
    // The links are followed downwards: a district names a run of boxes, and each box a run of
    // meters. The district and box stored with a meter come from this path, not from fields of its
    // own.
    const auto [first_box, end_box] = range(tqk, d, tqk::QSBX, tqk::BXSL, bxk);
    for (uint32_t b = first_box; b < end_box; ++b) {
      // A box number has to be unique within its district only; two districts may both have a box
      // 1.
      const std::string box_number = field_text("bxk.dbf", bxk.table, b, bxk::BXH);
      if (!boxes.insert({number, box_number}).second)
        throw BadInput(bxk.path + ": the box " + box_number + " comes twice in the district " + number);
      box->run(number, box_number, int64_t(b), field_text("bxk.dbf", bxk.table, b, bxk::FW),
               row_text(bxk.rows[b + 1].cells));
      const auto [first_meter, end_meter] = range(bxk, b, bxk::QSXH, bxk::BS, dfk);
      for (uint32_t m = first_meter; m < end_meter; ++m) {
        const std::string account = field_text("dfk.dbf", dfk.table, m, dfk::HH),
                          meter_number = field_text("dfk.dbf", dfk.table, m, dfk::BH);
        const std::string at = dfk.path + ": line " + std::to_string(dfk.rows[m + 1].line);
        if (account.empty() || meter_number.empty())
          throw BadInput(at + ": a meter needs its account (field HH) and its meter number (field BH)");
        // This also catches runs that overlap, where two boxes lead to the same record.
        if (!meters.insert({account, meter_number}).second)
          throw BadInput(at + ": the meter " + meter_number + " of the account " + account +
                         " comes twice (in two boxes, or twice in the table)");
        meter->run(account, meter_number, number, box_number, int64_t(m),
                   field_text("dfk.dbf", dfk.table, m, dfk::QM), field_text("dfk.dbf", dfk.table, m, dfk::CKDL),
                   row_text(dfk.rows[m + 1].cells));
        progress.set(++meter_count);
      }
    }
  }
  // No record can be counted twice, as the second visit would have thrown, so a lower count means
  // records no box leads to. With 10 records and 8 reached, the message says 2.
  if (meter_count < dfk.table.records.size())
    throw BadInput(dfk.path + ": " + std::to_string(dfk.table.records.size() - meter_count) +
                   " meters are in no box of any district");
  // Needs the new meters complete and the old ones still staged. Inside the transaction, the
  // counts change together with the meters or not at all.
  recount_changed(db, before);
  t.commit();
  return "loaded " + std::to_string(districts.size()) + " districts, " + std::to_string(boxes.size()) +
         " boxes and " + std::to_string(meter_count) + " meters into " + db.where();
}

// Adds districts to a terminal's plan and leaves those already planned in place. An unknown
// district anywhere in the list rolls back the ones added before it.
Summary plan(Database& db, const std::string& period, const std::string& terminal,
             const std::vector<std::string>& districts) {
  check_period(period);
  if (terminal.empty() || terminal.size() > 32 ||
      terminal.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_.-") !=
          std::string::npos)
    throw BadInput("a terminal's name is 1 to 32 letters, digits, '_', '.' or '-', not \"" + terminal + "\"");
  if (districts.empty()) throw BadInput("plan needs at least one --district");
  Transaction t(db);
  // Districts that the last load no longer contained are inactive and count as unknown here.
  auto known = db.prepare("SELECT 1 FROM district WHERE number = ? AND active = 1");
  // A row that already exists is left alone, so the same plan can be given again.
  auto add = db.prepare("INSERT INTO plan (period, terminal, district) VALUES (?, ?, ?) ON CONFLICT DO NOTHING");
  for (const std::string& d : districts) {
    known->bind(1, d);
    if (!known->step()) throw BadInput(db.where() + ": no district " + d + " in the master data");
    // The query was left standing on its row, not stepped to its end, so it must be reset before
    // it can run for the next district.
    known->reset();
    add->run(period, terminal, d);
  }
  // The set drops districts named twice. The recount follows the inserts, so that it sees the new
  // plan rows.
  recount(db, period, std::set<std::string>(districts.begin(), districts.end()));
  t.commit();
  return "planned " + std::to_string(districts.size()) + " districts for " + terminal + " in " + period;
}

}  // namespace rounds
