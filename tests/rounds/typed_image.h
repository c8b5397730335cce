// A terminal's day without the simulator: the period's image prepared by rounds for the
// terminal, and readings written into its tables as the terminal stores them (read flag, end
// reading, consumption times the multiplier, the box's date and time).
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include "db.h"

namespace test {

// The end reading typed for a meter of the account with this start reading; none leaves it unread.
using EndOf = std::function<std::optional<int64_t>(const std::string& account, int64_t start)>;

// Prepares the image at path and reads its meters; date YYMMDD and time HHMMSS go to every box.
void type_readings(rounds::Database& db, const std::string& period, const std::string& terminal,
                   const std::string& path, const EndOf& end_of, const std::string& date = "261218",
                   const std::string& time = "090000");

}  // namespace test
