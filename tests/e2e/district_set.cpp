/*
 * Draws random sets of three linked tables, districts, boxes and meters, and works out which parts
 * of a set can be walked. A district row gives its first box and box count, and a box row its
 * first meter and meter count, both as row numbers from 1. Generation fills all the rows with
 * sound links, then may break one link or count. The walkable checks read the finished rows rather
 * than the kind of damage, so they hold for any set. Everything random comes from the caller's
 * generator, so the order of the draws is part of what a seed means.
 */
#include "district_set.h"
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include "app/main_tables.h"

namespace e2e {

namespace {

// Both ends are included, and from must not exceed to. The standard leaves the distribution's
// algorithm open, so a seed repeats a set only with the same standard library.
int pick(std::mt19937& random, int from, int to) {
  return std::uniform_int_distribution<int>(from, to)(random);
}

template <typename T, size_t N>
const T& one_of(std::mt19937& random, const T (&choices)[N]) {
  return choices[size_t(pick(random, 0, int(N) - 1))];
}

// units / 10^decimals written with exactly that many decimals.
std::string fixed(long long units, int decimals) {
  std::string digits = std::to_string(units);
  if (decimals == 0) return digits;
  // Pads so that a digit stands before the point: 5 units with 2 decimals become "005", then
  // "0.05". The units must not be negative, as the zeros would go before the minus.
  if (int(digits.size()) <= decimals) digits.insert(0, size_t(decimals + 1 - digits.size()), '0');
  return digits.insert(digits.size() - size_t(decimals), ".");
}

long long power10(int n) { return n == 0 ? 1 : 10 * power10(n - 1); }

// A number field of the given layout holding value units / 10^decimals, the decimals cut to
// what the field has.
std::string fitted(long long units, int decimals, const Field& f) {
  // 12300 units with 2 decimals in a field with 1 decimal: d = 1, 12300 / 10 = 1230, written
  // "123.0". A field with 3 decimals still gets only 2.
  int d = std::min(decimals, f.decimals);
  std::string text = fixed(units / power10(decimals - d), d);
  // A value too wide for the field is left blank rather than cut to another number.
  return int(text.size()) <= f.length ? text : "";
}

// A cell with a comma, quote or line break is quoted and its own quotes doubled, so that it reads
// back as one cell.
std::string csv_cell(const std::string& v) {
  if (v.find_first_of(",\"\n") == std::string::npos) return v;
  std::string q = "\"";
  for (char c : v) q += c == '"' ? std::string("\"\"") : std::string(1, c);
  return q + "\"";
}

// Rows are plain lists of cells found by the tqk:: indexes, so the order of the columns here, in
// those indexes and in the rows pushed by generate_district_set must agree.
Table district_table() {
  return {{{"TQBH", 'C', 16, 0}, {"TQMC", 'C', 20, 0}, {"QSBX", 'N', 7, 0}, {"BXSL", 'N', 7, 0}}, {}};
}

// Same rule as for the districts, with the bxk:: indexes.
Table box_table() {
  return {{{"BXH", 'C', 8, 0}, {"TQMC", 'C', 20, 0}, {"TQBH", 'C', 16, 0}, {"BS", 'N', 3, 0},
           {"BXLX", 'C', 12, 0}, {"QSXH", 'N', 5, 0}, {"FW", 'C', 40, 0}, {"BQ", 'C', 1, 0},
           {"CBRQ", 'C', 6, 0}, {"CBSJ", 'C', 6, 0}, {"QZ", 'C', 1, 0}},
          {}};
}

// The meter table's layout, with the widths and decimals of the reading fields drawn: tables
// come with whatever widths the back office's spreadsheet gave them.
Table meter_table(std::mt19937& random) {
  // Pairs of length and decimals. The narrow ones matter: a six-digit reading does not fit {5, 0},
  // and fitted() then leaves the cell blank.
  static const std::pair<int, int> end_readings[] = {{10, 2}, {8, 0}, {6, 1}, {10, 3}, {7, 2}, {5, 0}, {9, 1}};
  static const std::pair<int, int> consumptions[] = {{10, 2}, {8, 0}, {7, 1}, {10, 3}, {6, 2}, {9, 2}};
  auto [zm_length, zm_decimals] = one_of(random, end_readings);
  auto [dl_length, dl_decimals] = one_of(random, consumptions);
  // The columns must stay in the order of the dfk:: indexes and of the cells meter_row returns. BL
  // gets 0 or 2 decimals, which later decides the multipliers that may be drawn.
  return {{{"CBBZ", 'C', 1, 0}, {"HH", 'C', 10, 0}, {"YHLB", 'C', 8, 0}, {"QM", 'N', 10, pick(random, 0, 3)},
           {"CKDL", 'N', 7, 0}, {"ZM", 'N', zm_length, zm_decimals}, {"DL", 'N', dl_length, dl_decimals},
           {"DBLX", 'C', 12, 0}, {"EDDL", 'C', 10, 0}, {"BWH", 'C', 4, 0}, {"WS", 'C', 1, 0},
           {"HM", 'C', 30, 0}, {"YDDZ", 'C', 40, 0}, {"LXDH", 'C', 11, 0}, {"SYDL", 'N', 7, 0},
           {"BL", 'N', 5, pick(random, 0, 1) * 2}, {"DJ", 'N', 6, 4}, {"HYLB", 'C', 10, 0},
           {"JLDH", 'C', 12, 0}, {"CBY", 'C', 8, 0}, {"SCCBRQ", 'C', 8, 0}, {"BZ", 'C', 20, 0},
           {"ZCBH", 'C', 12, 0}, {"BH", 'C', 17, 0}, {"CJ", 'C', 20, 0}, {"CH", 'C', 12, 0}},
          {}};
}

// number is the row's number from 1. It makes the account, name, address and asset cells differ
// from row to row. The table must already have its fields, since their widths and decimals shape
// the values.
std::vector<std::string> meter_row(std::mt19937& random, const Table& t, int number) {
  static const char* const names[] = {"王秀兰", "张建国", "李明华", "刘桂芳", "陈志强", "赵丽"};
  static const char* const digit_counts[] = {"4", "5", "6", "3", "6", "5", ""};
  const std::string digits = one_of(random, digit_counts);
  // A blank digit count stays blank in the row, but the start reading is then drawn as for 5
  // digits.
  const int register_digits = digits.empty() ? 5 : digits[0] - '0';
  const Field& qm = t.fields[dfk::QM];
  const long long start = std::uniform_int_distribution<long long>(0, power10(register_digits) - 1)(random);
  // Appends random decimals to the whole start reading: 1234 with 2 decimals gives 123400 to
  // 123499 units. With no decimals the draw is 0 to 0.
  const long long start_units = start * power10(qm.decimals) + pick(random, 0, int(power10(qm.decimals)) - 1);
  // About one meter in five is already read; the others leave ZM and DL blank.
  const bool read = pick(random, 0, 4) == 0;
  const int used = pick(random, 0, 400);
  static const char* const whole_multipliers[] = {"1", "2", "5", "10"};
  static const char* const multipliers[] = {"1", "1.5", "0.5", "2.5", "1.25"};
  // A field without decimals gets whole multipliers only, as "1.5" could not be stored in it
  // exactly.
  const std::string multiplier = t.fields[dfk::BL].decimals ? one_of(random, multipliers)
                                                            : one_of(random, whole_multipliers);
  char position[8];
  std::snprintf(position, sizeof position, "%02d", number % 100);
  const std::string account = std::to_string(1000000000LL + number * 7919LL);
  std::string name = one_of(random, names);
  // One cell per column of meter_table, in its order. Elements of a braced list are evaluated left
  // to right, so the draws inside it come in a fixed order.
  return {read ? "1" : "0", account, "居民", fixed(start_units, qm.decimals),
          pick(random, 0, 2) ? std::to_string(pick(random, 20, 300)) : "0",
          read ? fitted((start + used) * 100, 2, t.fields[dfk::ZM]) : "",
          read ? fitted(used * 100, 2, t.fields[dfk::DL]) : "", "DDS1607", "5(60)A",
          position, digits,
          name + " " + std::to_string(number) + "号", "幸福路" + std::to_string(number) + "号",
          "13905711000", "0", multiplier, "0.5380", "城乡居民", "JL" + std::to_string(number),
          "C0107", "20261118", "", "ZC" + std::to_string(number), "33001045" + std::to_string(number),
          "宁波三星", pick(random, 0, 3) ? "SX" + std::to_string(number) : ""};
}

// Breaks the set in the way drawn; a set where the damage cannot be placed stays sound.
void damage(DistrictSet& set, std::mt19937& random) {
  const int boxes = int(set.bxk.rows.size()), meters = int(set.dfk.rows.size());
  // Drawn for every kind of damage, even where no box is changed. There must be at least one box.
  const size_t b = size_t(pick(random, 0, boxes - 1));
  auto& box = set.bxk.rows[b];
  switch (set.damage) {
    case Damage::none: break;
    case Damage::box_without_meters:
      // With a count of 0 the last meter comes before the first, which walkable_box refuses.
      box[bxk::BS] = "0";
      // its first-meter field points at another box's meters, as a spreadsheet leaves it
      box[bxk::QSXH] = set.bxk.rows[size_t(pick(random, 0, boxes - 1))][bxk::QSXH];
      break;
    case Damage::meters_past_table: {
      const int count = set.bxk.number(b, bxk::BS);
      // The last meter lands one or two rows past the table. With 6 meters and a count of 2 the
      // first becomes 6 or 7, so the box claims meters 6 and 7, or 7 and 8.
      box[bxk::QSXH] = std::to_string(meters - count + 2 + pick(random, 0, 1));
      break;
    }
    case Damage::boxes_past_table: {
      auto& district = set.tqk.rows[size_t(pick(random, 0, int(set.tqk.rows.size()) - 1))];
      const int count = std::atoi(district[tqk::BXSL].c_str());
      // The same sum for a district: its last box lands one or two rows past the box table.
      district[tqk::QSBX] = std::to_string(boxes - count + 2 + pick(random, 0, 1));
      break;
    }
  }
}

}  // namespace

// A blank cell reads as 0. The row and field are not checked against the table.
int Table::number(size_t row, size_t field) const { return std::atoi(rows[row][field].c_str()); }

// The heading gives each column as name:type:length, with :decimals only where there are some,
// such as BXH:C:8 and DJ:N:6:4. Binary mode keeps line ends a single '\n' on every platform.
void Table::write_csv(const std::filesystem::path& file) const {
  std::ofstream out(file, std::ios::binary);
  for (size_t i = 0; i < fields.size(); ++i) {
    const Field& f = fields[i];
    out << (i ? "," : "") << f.name << ':' << f.type << ':' << f.length;
    if (f.decimals) out << ':' << f.decimals;
  }
  out << '\n';
  for (const auto& row : rows) {
    for (size_t i = 0; i < row.size(); ++i) out << (i ? "," : "") << csv_cell(row[i]);
    out << '\n';
  }
}

const char* damage_name(Damage d) {
  switch (d) {
    case Damage::none: return "sound";
    case Damage::box_without_meters: return "a box without meters";
    case Damage::meters_past_table: return "a box's meters past the meter table";
    case Damage::boxes_past_table: return "a district's boxes past the box table";
  }
  return "?";
}

// Turns the stored number from 1 into row indexes from 0, both ends included: first meter 4 and
// count 3 give {3, 5}. The range may lie outside the table, so check walkable_box before using it
// as an index.
std::pair<int, int> DistrictSet::meters_of(size_t box) const {
  const int first = bxk.number(box, bxk::QSXH) - 1;
  return {first, first + bxk.number(box, bxk::BS) - 1};
}

std::pair<int, int> DistrictSet::boxes_of(size_t district) const {
  const int first = tqk.number(district, tqk::QSBX) - 1;
  return {first, first + tqk.number(district, tqk::BXSL) - 1};
}

bool DistrictSet::walkable_district(size_t district) const {
  auto [first, last] = boxes_of(district);
  // The three tests refuse a first number of 0 or blank, a count of 0, and a range that runs past
  // the table.
  return first >= 0 && last >= first && last < int(bxk.rows.size());
}

bool DistrictSet::walkable_box(size_t box) const {
  auto [first, last] = meters_of(box);
  return first >= 0 && last >= first && last < int(dfk.rows.size());
}

std::vector<bool> DistrictSet::walkable_boxes() const {
  std::vector<bool> walkable(bxk.rows.size());
  for (size_t d = 0; d < tqk.rows.size(); ++d) {
    // Boxes of a refused district stay false even if their own meters are sound, because they are
    // reached only through it. The skip also keeps the loop below inside the vector.
    if (!walkable_district(d)) continue;
    auto [first, last] = boxes_of(d);
    for (int b = first; b <= last; ++b) walkable[size_t(b)] = walkable_box(size_t(b));
  }
  return walkable;
}

// The directory must exist already, as opening a file does not create it.
void DistrictSet::write_csv(const std::filesystem::path& dir) const {
  tqk.write_csv(dir / "tqk.csv");
  bxk.write_csv(dir / "bxk.csv");
  dfk.write_csv(dir / "dfk.csv");
}

DistrictSet generate_district_set(std::mt19937& random) {
  static const char* const places[] = {"城东变", "和平里", "杨柳村", "新华路", "北门"};
  static const Damage damages[] = {Damage::none, Damage::none, Damage::none, Damage::box_without_meters,
                                   Damage::meters_past_table, Damage::boxes_past_table};
  // The meter layout is drawn before the kind of damage. Sound sets make up half of the choices.
  DistrictSet set{district_table(), box_table(), meter_table(random), one_of(random, damages)};
  const int districts = pick(random, 1, 3);
  for (int d = 0; d < districts; ++d) {
    const std::string name = std::string(places[d]) + std::to_string(d + 1) + "号台区";
    const std::string number = "33010200" + std::to_string(10 + d);
    const int boxes = pick(random, 1, 3);
    // Taken before this district's boxes are added, so the current size + 1 is the number of its
    // first box. The box rows below find their first meter the same way.
    set.tqk.rows.push_back({number, name, std::to_string(set.bxk.rows.size() + 1), std::to_string(boxes)});
    for (int b = 0; b < boxes; ++b) {
      const int meters = pick(random, 1, 3);
      const bool tagged = pick(random, 0, 3) == 0;
      // Steps of 100 keep box numbers distinct between districts: the second district's third box
      // is 10001 + 100 + 2 = 10103.
      set.bxk.rows.push_back({std::to_string(10001 + 100 * d + b), name, number, std::to_string(meters),
                              "单相四表位", std::to_string(set.dfk.rows.size() + 1),
                              "幸福路" + std::to_string(d + 1) + "号楼东侧", tagged ? "1" : "0", "", "", ""});
      for (int m = 0; m < meters; ++m)
        set.dfk.rows.push_back(meter_row(random, set.dfk, int(set.dfk.rows.size()) + 1));
    }
  }
  // Must come last: the damage is worked out from the final numbers of boxes and meters, and rows
  // added later could make a broken range valid again.
  damage(set, random);
  return set;
}

}  // namespace e2e
