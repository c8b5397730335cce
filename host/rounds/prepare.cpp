// A terminal's image for a period.
#include <map>
#include "app/main_tables.h"
#include "csv.h"
#include "csv_tables.h"
#include "decimal.h"
#include "table_text.h"
#include "past.h"
#include "rounds.h"
#include "terminal_image.h"

namespace rounds {

namespace {

// A stored row has no line end, so one is added to make it a complete one-row text. Text that
// gives no row comes back as an empty list, which set can still grow.
std::vector<std::string> cells_of(const std::string& row) {
  const std::vector<csv::Row> rows = csv::parse(row + "\n");
  return rows.empty() ? std::vector<std::string>{} : rows[0].cells;
}

// One table being written: its CSV header and rows.
struct Output {
  // Kept without its line end, which is added only when header and text are joined for the
  // conversion.
  std::string header;
  std::string text;
  // Since rows are only ever appended, records + 1 is the number the next row will get; prepare
  // relies on this to link the tables.
  size_t records = 0;
  void add(const std::vector<std::string>& cells) {
    text += csv::format(cells);
    ++records;
  }
};

// Grows a row that is too short, so a stored row may end early: setting field 5 of a row of three
// cells gives six, with 3 and 4 empty.
void set(std::vector<std::string>& cells, size_t field, const std::string& value) {
  if (field >= cells.size()) cells.resize(field + 1);
  cells[field] = value;
}

struct MeterRow {
  std::string account, number, box, start, reference, cells;
};

}  // namespace

// Writes each district's row, then its boxes, and after each box that box's meters, so what
// belongs together lies together and a first number plus a count is enough to find it. The image
// is written only after every table has been converted and checked, so bad master data stops the
// work before that.
Summary prepare(Database& db, const std::string& period, const std::string& terminal, const std::string& image) {
  require_planned(db, period);
  std::vector<std::pair<std::string, std::string>> districts;  // number, cells
  {
    auto q = db.prepare(
        "SELECT d.number, d.cells FROM plan p JOIN district d ON d.number = p.district "
        "WHERE p.period = ? AND p.terminal = ? AND d.active = 1 ORDER BY d.walk");
    q->bind(1, period);
    q->bind(2, terminal);
    while (q->step()) districts.emplace_back(q->text(0), q->text(1));
  }
  if (districts.empty())
    throw BadInput(db.where() + ": the terminal " + terminal + " was given no districts in " + period);
  // Looking up a name the layout lacks creates an empty entry here, so the check below refuses a
  // missing header and an empty one alike.
  std::map<std::string, Output> out;
  {
    auto q = db.prepare("SELECT name, header FROM layout");
    while (q->step()) out[q->text(0)].header = q->text(1);
  }
  for (const char* name : kTableNames)
    if (out[name].header.empty()) throw BadInput(db.where() + ": no master data (rounds load)");
  // The mean is rounded to the decimals that the header declares for its field; a header too short
  // to have that field gives 0.
  const std::vector<std::string> meter_fields = cells_of(out["dfk.dbf"].header);
  const int reference_decimals =
      dfk::CKDL < meter_fields.size() ? dbf_file::parse_field_cell(meter_fields[dfk::CKDL]).decimals : 0;

  // Both statements are bound anew for each district. Their rows are copied out in full before
  // another statement runs, because on PostgreSQL the next statement discards what the running one
  // has left.
  auto boxes_of = db.prepare("SELECT number, cells FROM box WHERE district = ? AND active = 1 ORDER BY walk");
  auto meters_of = db.prepare(
      "SELECT account, number, box, start_reading, reference, cells FROM meter "
      "WHERE district = ? AND active = 1 ORDER BY walk");
  size_t meter_count = 0;
  for (const auto& [district, district_cells] : districts) {
    std::vector<std::pair<std::string, std::string>> boxes;
    boxes_of->bind(1, district);
    while (boxes_of->step()) boxes.emplace_back(boxes_of->text(0), boxes_of->text(1));
    std::map<std::string, std::vector<MeterRow>> meters;  // by box
    meters_of->bind(1, district);
    while (meters_of->step())
      meters[meters_of->text(2)].push_back({meters_of->text(0), meters_of->text(1), meters_of->text(2),
                                            meters_of->text(3), meters_of->text(4), meters_of->text(5)});
    // One lookup serves the whole district instead of one for each meter.
    std::vector<MeterKey> keys;
    for (const auto& [box, in_box] : meters)
      for (const MeterRow& m : in_box) keys.emplace_back(m.account, m.number);
    const std::map<MeterKey, Past> past = past_of(db, keys, period);
    // The first box number must be taken before this district's boxes are added: with 12 box rows
    // written so far, it is 13.
    std::vector<std::string> d = cells_of(district_cells);
    set(d, tqk::QSBX, std::to_string(out["bxk.dbf"].records + 1));
    set(d, tqk::BXSL, std::to_string(boxes.size()));
    out["tqk.dbf"].add(d);
    for (const auto& [box, box_cells] : boxes) {
      // A box without meters gets an empty list here, so it is still written, with a count of 0.
      const std::vector<MeterRow>& in_box = meters[box];
      std::vector<std::string> b = cells_of(box_cells);
      set(b, bxk::BS, std::to_string(in_box.size()));
      set(b, bxk::QSXH, std::to_string(out["dfk.dbf"].records + 1));
      for (size_t f : {bxk::CBRQ, bxk::CBSJ, bxk::QZ}) set(b, f, "");
      out["bxk.dbf"].add(b);
      for (const MeterRow& m : in_box) {
        // A meter without an entry gets an empty Past and so falls back to its own start and
        // reference below.
        const auto found = past.find({m.account, m.number});
        const Past p = found == past.end() ? Past{} : found->second;
        // The last counting end reading goes before the stored start, and the mean of the past
        // consumptions before the stored reference: 10, 12 and 14 give 12.
        std::vector<std::string> c = cells_of(m.cells);
        set(c, dfk::CBBZ, "0");
        set(c, dfk::QM, p.end.empty() ? m.start : p.end);
        set(c, dfk::CKDL, p.consumptions.empty() ? m.reference : decimal::mean(p.consumptions, reference_decimals));
        set(c, dfk::ZM, "");
        set(c, dfk::DL, "");
        out["dfk.dbf"].add(c);
        ++meter_count;
      }
    }
  }

  std::vector<std::pair<std::string, std::string>> files;
  for (const char* name : kTableNames) {
    const csv_tables::Layout none{name, [] { return std::optional<std::string>(); }};
    std::string bytes;
    try {
      bytes = csv_tables::to_dbf(std::string("the prepared ") + name, out[name].header + "\n" + out[name].text, none);
    } catch (const std::runtime_error& e) {
      throw BadInput(e.what());
    }
    // The finished bytes are checked here, while a fault can still stop the whole image.
    if (const std::string fault = dbf_file::fault(bytes); !fault.empty())
      throw BadInput(std::string("the prepared ") + name + " would be refused by the terminal: " + fault);
    files.emplace_back(name, std::move(bytes));
  }
  files.emplace_back(kRoundFile, round_table(period, terminal));
  write_image(image, files);
  return "prepared " + image + " for " + terminal + " in " + period + ": " + std::to_string(districts.size()) +
         " districts, " + std::to_string(out["bxk.dbf"].records) + " boxes, " + std::to_string(meter_count) +
         " meters";
}

}  // namespace rounds
