// A utility's master data and months of readings at scale, for the benches: METERS meters, 20
// to a box and 1,000 boxes to a district, so that a district is one terminal's 20,000-meter image.
#pragma once
#include <filesystem>
#include <memory>
#include <string>
#include "db.h"

namespace bench {

inline constexpr int kMetersPerBox = 20, kBoxesPerDistrict = 1000;
inline constexpr int kMetersPerDistrict = kMetersPerBox * kBoxesPerDistrict;

// The database of spec emptied (a SQLite file made anew, a server's tables dropped) and migrated.
std::unique_ptr<rounds::Database> fresh_database(const std::string& spec);
// The d-th district's number, from 0.
std::string district_number(int d);
// The p-th monthly period, from 1: 2020-01, 2020-02, ...
std::string period_name(int p);
// The three master CSV files tqk.csv, bxk.csv and dfk.csv in dir.
void write_master(const std::filesystem::path& dir, int meters);
// Period p of readings for every meter on the terminal B, straight into the reading table:
// end = 1000 + 100 p.
void fill_period(rounds::Database& db, const std::string& period, int p);

}  // namespace bench
