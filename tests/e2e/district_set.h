// Generated district sets: the district, box and meter tables as the back office writes them in
// CSV, sound or damaged in the ways hand-made tables are, and which of their boxes the terminal
// can walk.
#pragma once
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace e2e {

struct Field {
  std::string name;
  char type;
  int length, decimals;
};

struct Table {
  std::vector<Field> fields;
  std::vector<std::vector<std::string>> rows;  // the values as UTF-8 texts

  int number(size_t row, size_t field) const;  // the value's integer part, as the terminal reads it
  void write_csv(const std::filesystem::path& file) const;
};

enum class Damage {
  none,
  box_without_meters,     // a box whose meter count is 0
  meters_past_table,      // a box whose meters run past the end of the meter table
  boxes_past_table,       // a district whose boxes run past the end of the box table
};
const char* damage_name(Damage d);

struct DistrictSet {
  Table tqk, bxk, dfk;
  Damage damage = Damage::none;

  // Record indexes of the boxes the terminal may walk: those whose meters lie in the meter table,
  // in a district whose boxes lie in the box table.
  std::vector<bool> walkable_boxes() const;
  // Meter records first to last (inclusive) of box b; last < first for none.
  std::pair<int, int> meters_of(size_t box) const;
  std::pair<int, int> boxes_of(size_t district) const;
  bool walkable_district(size_t district) const;
  bool walkable_box(size_t box) const;
  void write_csv(const std::filesystem::path& dir) const;  // tqk.csv, bxk.csv, dfk.csv
};

DistrictSet generate_district_set(std::mt19937& random);

}  // namespace e2e
