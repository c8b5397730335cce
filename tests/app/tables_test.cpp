// The application's field numbers against the tables' own field names: each names the column of
// the demo tables that carries that name.
#include <gtest/gtest.h>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>
#include "app/main_tables.h"

namespace {

// The field names of a table file's CSV header, in order ("ZM:N:10:2" names ZM).
std::vector<std::string> header_names(const std::string& table) {
  std::ifstream in(std::string(DEMO_TABLES) + "/" + table + ".csv");
  std::string line;
  std::getline(in, line);
  std::vector<std::string> names;
  std::istringstream cells(line);
  for (std::string cell; std::getline(cells, cell, ',');) names.push_back(cell.substr(0, cell.find(':')));
  return names;
}

struct Named {
  const char* table;
  uint32_t field;
  const char* name;
};
#define FIELD(table, name) Named{#table, table::name, #name}

}  // namespace

TEST(AppTables, FieldNumbersAreTheColumnsOfTheirNames) {
  const Named fields[] = {
      FIELD(bxk, BXH),  FIELD(bxk, TQMC), FIELD(bxk, TQBH), FIELD(bxk, BS),   FIELD(bxk, QSXH),
      FIELD(bxk, FW),   FIELD(bxk, BQ),   FIELD(bxk, CBRQ), FIELD(bxk, CBSJ), FIELD(bxk, QZ),
      FIELD(dfk, CBBZ), FIELD(dfk, HH),   FIELD(dfk, QM),   FIELD(dfk, CKDL), FIELD(dfk, ZM),
      FIELD(dfk, DL),   FIELD(dfk, BWH),  FIELD(dfk, WS),   FIELD(dfk, HM),   FIELD(dfk, BL),
      FIELD(dfk, BH),   FIELD(dfk, CH),   FIELD(tqk, TQBH), FIELD(tqk, TQMC), FIELD(tqk, QSBX),
      FIELD(tqk, BXSL)};
  for (const Named& f : fields) {
    const std::vector<std::string> names = header_names(f.table);
    ASSERT_LT(f.field, names.size()) << f.table << "::" << f.name;
    EXPECT_EQ(names[f.field], f.name) << f.table << " field " << f.field;
  }
}
