// A reader's day on a prepared image, as key scripts for the simulator, and the exact decimal
// arithmetic the readings are held against.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>
#include "report_data.h"

namespace test {

// A number of at most two decimals in hundredths, and back as the shortest text.
int64_t hundredths(const std::string& text);
std::string decimal_text(int64_t hundredths);

// What a meter's reading comes to, worked out exactly: (end - start, plus 10^digits on a
// roll-over) x multiplier, and whether the terminal asks about it first.
struct Expected {
  int64_t consumption;  // hundredths
  bool question;
};
Expected expect(const std::string& start, const std::string& end, const std::string& digits,
                const std::string& multiplier, const std::string& reference);

// One box of the day: its place in its district's walk (from 0), how its reading starts, and
// the end readings typed for its meters from the first one on (the rest stay unread).
struct BoxVisit {
  enum Start { tag_fails_forced, without_check, untagged } start;
  size_t box;
  std::vector<std::string> ends;
};
struct DistrictVisit {
  size_t district;  // place in the image's district table, from 0
  std::vector<BoxVisit> boxes;
};

// The key script of the day on the image's tables, and the end readings it types by account.
struct Day {
  std::string script;
  std::map<std::string, std::string> ends;
};
Day day_script(const report::Tables& tables, const std::string& clock, const std::vector<DistrictVisit>& visits);

}  // namespace test
