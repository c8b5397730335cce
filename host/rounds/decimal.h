// Decimal text arithmetic for readings and consumptions, done by the terminal's own decimal
// code so that the back office computes exactly what the terminal computes.
#pragma once
#include <string>
#include <vector>

namespace rounds::decimal {

// A decimal number as the back office accepts a reading: digits with at most one point and at
// least one digit, an optional leading minus ("12", "310.", ".41", "-3").
bool is_number(const std::string& text);
// The sign of a - b: -1, 0 or 1.
int compare(const std::string& a, const std::string& b);
// The mean of the values, rounded half away from zero to `decimals` places.
std::string mean(const std::vector<std::string>& values, int decimals);
std::string twice(const std::string& value);
std::string half(const std::string& value);

}  // namespace rounds::decimal
