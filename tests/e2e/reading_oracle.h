// What the reading entry must make of an end reading, worked out in exact decimals.
#pragma once
#include <optional>
#include <string>
#include "decimal.h"

namespace e2e {

// A number as the terminal reads an operand: an optional sign, then digits and a first point;
// any other character ends it, and a text without digits (a blank one too) is 0.
Decimal operand(const std::string& text);

// The consumption of an end reading: end minus start, plus the register's range (10 to the power
// of the digit count, 3 to 6; none otherwise) when that is negative, times the multiplier; exact.
// Nothing when the exact value does not fit the 8 characters the entry keeps it in: a rounded
// consumption would be a wrong one, and the entry must refuse the reading.
std::optional<Decimal> expected_consumption(const std::string& end, const std::string& start,
                                            const std::string& digits, const std::string& multiplier);

}  // namespace e2e
