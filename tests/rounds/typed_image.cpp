#include "typed_image.h"
#include "app/main_tables.h"
#include "dbf_file.h"
#include "rounds.h"
#include "terminal_image.h"

namespace test {

namespace {

std::string table_bytes(const dbf_file::Table& table) {
  std::vector<std::vector<std::string>> records;
  for (const auto& record : table.records) {
    std::vector<std::string> bytes;
    for (size_t f = 0; f < table.fields.size(); ++f) bytes.push_back(dbf_file::field_bytes(table.fields[f], record[f]));
    records.push_back(std::move(bytes));
  }
  return dbf_file::build(table.fields, records, {2026, 1, 1});
}

}  // namespace

void type_readings(rounds::Database& db, const std::string& period, const std::string& terminal,
                   const std::string& path, const EndOf& end_of, const std::string& date, const std::string& time) {
  rounds::prepare(db, period, terminal, path);
  const rounds::CollectedImage prepared = rounds::read_image(path);
  report::Tables t = prepared.tables;
  for (auto& meter : t.meters.records) {
    const int64_t start = std::stoll(meter[dfk::QM]);
    const std::optional<int64_t> end = end_of(meter[dfk::HH], start);
    if (!end) continue;
    meter[dfk::CBBZ] = "1";
    meter[dfk::ZM] = std::to_string(*end);
    meter[dfk::DL] = std::to_string((*end - start) * std::stoll(meter[dfk::BL]));
  }
  for (auto& box : t.boxes.records) {
    box[bxk::CBRQ] = date;
    box[bxk::CBSJ] = time;
  }
  rounds::write_image(path, {{"tqk.dbf", table_bytes(t.districts)},
                             {"bxk.dbf", table_bytes(t.boxes)},
                             {"dfk.dbf", table_bytes(t.meters)},
                             {rounds::kRoundFile, rounds::round_table(period, terminal)}});
}

}  // namespace test
