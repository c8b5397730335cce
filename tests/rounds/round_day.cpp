/*
 * Turns a planned day of visits into the key presses that carry it out on the terminal, and works
 * out the result to expect for each reading. Amounts are integers in hundredths, which keeps the
 * arithmetic exact up to the final division. The two halves meet in day_script: it asks expect
 * whether the terminal will question a reading, since the answer takes an extra key and one key
 * too many or too few would shift everything after it.
 */
#include "round_day.h"
#include <stdexcept>
#include "app/main_tables.h"

namespace test {

int64_t hundredths(const std::string& text) {
  const size_t point = text.find('.');
  const std::string whole = text.substr(0, point), part = point == std::string::npos ? "" : text.substr(point + 1);
  if (part.size() > 2) throw std::invalid_argument("more than two decimals: " + text);
  // The sign is taken from the text because -0.5 has a whole part of 0, which cannot carry it. So
  // -0.5 gives -50, and .41 gives 41.
  const bool negative = whole.starts_with("-");
  const int64_t w = whole.empty() || whole == "-" ? 0 : std::stoll(negative ? whole.substr(1) : whole);
  const int64_t f = part.empty() ? 0 : std::stoll((part + "0").substr(0, 2));
  return (negative ? -1 : 1) * (w * 100 + f);
}

std::string decimal_text(int64_t h) {
  std::string out = (h < 0 ? "-" : "") + std::to_string(std::abs(h) / 100);
  const int64_t f = std::abs(h) % 100;
  if (f) out += "." + std::to_string(f / 10) + (f % 10 ? std::to_string(f % 10) : "");
  return out;
}

Expected expect(const std::string& start, const std::string& end, const std::string& digits,
                const std::string& multiplier, const std::string& reference) {
  int64_t d = hundredths(end) - hundredths(start);
  if (d < 0) {
    int64_t range = 100;
    for (int i = 0; i < std::stoi(digits); ++i) range *= 10;
    // The register rolled over. With 4 digits, from 9990 to 5: 500 - 999000 + 1000000 = 1500, a
    // consumption of 15.
    d += range;
  }
  // Both factors are in hundredths, so one factor of 100 is divided out again; the rest is cut
  // off, not rounded.
  const int64_t consumption = d * hundredths(multiplier) / 100;
  // The terminal's questions compare integer parts.
  const int64_t s = hundredths(start) / 100, e = hundredths(end) / 100, q = consumption / 100,
                f = reference.empty() ? 0 : hundredths(reference) / 100;
  // With a reference of 100, consumptions of 50 to 200 pass and 49 or 201 raise the question. An
  // equal or rolled-over reading raises it regardless, and a reference below 1 switches the
  // comparison off.
  const bool question = s >= e || (f != 0 && (q > 2 * f || 2 * q < f));
  return {consumption, question};
}

namespace {

std::string cell(const dbf_file::Table& t, uint32_t record, size_t field) {
  std::string v = t.records[record][field];
  // For an all-blank field find_first_not_of returns npos; min turns that into the length and the
  // field becomes empty.
  v.erase(0, std::min(v.find_first_not_of(' '), v.size()));
  v.erase(v.find_last_not_of(' ') + 1);
  return v;
}

void keys(std::string& script, const std::string& text) {
  for (char c : text) script += std::string("key ") + c + "\n";
}

}  // namespace

Day day_script(const report::Tables& tables, const std::string& clock, const std::vector<DistrictVisit>& visits) {
  const report::Report walked = report::build(tables);
  Day day{"clock " + clock + "\nkey 1\n", {}};
  std::string& s = day.script;
  for (const DistrictVisit& dv : visits) {
    const report::District& district = walked.districts.at(dv.district);
    s += "key 1\nkey " + std::to_string(dv.district + 1) + "\nkey ENTER\nkey 1\n";  // select it, walk it
    size_t at = 0;
    for (const BoxVisit& bv : dv.boxes) {
      // The cursor only moves down, so a district's boxes must be listed in ascending order.
      for (; at < bv.box; ++at) s += "key DOWN\n";
      const report::Box& box = district.boxes.at(bv.box);
      s += bv.start == BoxVisit::tag_fails_forced ? "key ENTER\nkey 1\n"
           : bv.start == BoxVisit::without_check  ? "key 0\n"
                                                  : "key ENTER\n";
      for (size_t i = 0; i < bv.ends.size(); ++i) {
        const report::Meter& m = box.meters.at(i);
        const Expected e = expect(m.start, bv.ends[i], cell(tables.meters, m.record, dfk::WS), m.multiplier,
                                  m.reference);
        s += "key ENTER\n";
        keys(s, bv.ends[i]);
        s += "key ENTER\n";
        if (e.question) s += "key 1\n";
        s += "key ENTER\n";
        if (i + 1 == box.meters.size()) s += "key ENTER\n";  // the end of the box
        day.ends[m.account] = bv.ends[i];
      }
      // Leaving a box with meters still unread takes a second CLEAR.
      s += bv.ends.size() == box.meters.size() ? "key CLEAR\n" : "key CLEAR\nkey CLEAR\n";
    }
    s += "key CLEAR\nkey 4\n";  // out of the walk, back to the main menu
  }
  return day;
}

}  // namespace test
