// rounds at a utility's scale: master data of METERS meters (20 to a box, 1,000 boxes to a
// district, so a district is one terminal's 20,000-meter image), then, at 1 and at 12 monthly
// periods of readings stored, the time of collecting one district's image, of the billing file
// of a whole period, of a history lookup and of a period's status.
//
//   rounds_bench [--meters N] DB...     DB: a SQLite file or postgresql://...
//
// The history periods are filled with one INSERT ... SELECT each, the measured collect goes
// through rounds itself. Each DB is emptied first (a SQLite file is replaced).
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>
#include "app/main_tables.h"
#include "csv.h"
#include "dbf_file.h"
#include "gb2312.h"
#include "rounds.h"
#include "schema.h"
#include "terminal_image.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kMetersPerBox = 20, kBoxesPerDistrict = 1000;
constexpr int kMetersPerDistrict = kMetersPerBox * kBoxesPerDistrict;
constexpr int kCollects = 3;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string district_number(int d) {
  char s[32];
  std::snprintf(s, sizeof s, "33%08d", d + 1);
  return s;
}

// The three master CSV files in dir.
void write_master(const fs::path& dir, int meters) {
  const int districts = meters / kMetersPerDistrict;
  std::ofstream tqk(dir / "tqk.csv"), bxk(dir / "bxk.csv"), dfk(dir / "dfk.csv");
  tqk << "TQBH:C:16,TQMC:C:20,QSBX:N:7,BXSL:N:7\n";
  bxk << "BXH:C:8,TQMC:C:20,TQBH:C:16,BS:N:3,BXLX:C:12,QSXH:N:7,FW:C:40,BQ:C:1,CBRQ:C:6,CBSJ:C:6,QZ:C:1\n";
  dfk << "CBBZ:C:1,HH:C:10,YHLB:C:8,QM:N:10:2,CKDL:N:7,ZM:N:10:2,DL:N:10:2,DBLX:C:12,EDDL:C:10,BWH:C:4,WS:C:1,"
         "HM:C:30,YDDZ:C:40,LXDH:C:11,SYDL:N:7,BL:N:5,DJ:N:6:4,HYLB:C:10,JLDH:C:12,CBY:C:8,SCCBRQ:C:8,BZ:C:20,"
         "ZCBH:C:12,BH:C:17,CJ:C:20,CH:C:12\n";
  int box = 0, meter = 0;
  for (int d = 0; d < districts; ++d) {
    tqk << district_number(d) << ",district " << d + 1 << "," << box + 1 << "," << kBoxesPerDistrict << "\n";
    for (int b = 0; b < kBoxesPerDistrict; ++b, ++box) {
      bxk << 10000 + b << ",district " << d + 1 << "," << district_number(d) << "," << kMetersPerBox
          << ",single,"  << meter + 1 << ",street " << b + 1 << ",0,,,\n";
      for (int m = 0; m < kMetersPerBox; ++m, ++meter)
        dfk << "0," << 1000000000 + meter << ",home,1000,100,,,DDS,5A," << m + 1 << ",6,reader " << meter
            << ",street,139,,1,0.5,home,J,C,20260101,,Z,M" << 100000000 + meter << ",maker,\n";
    }
  }
}

// A period of readings for every meter, straight into the reading table: end = 1000 + 100 p.
void fill_period(rounds::Database& db, const std::string& period, int p) {
  const std::string start = std::to_string(1000 + 100 * (p - 1)), end = std::to_string(1000 + 100 * p);
  rounds::Transaction t(db);
  db.prepare(
        "INSERT INTO reading (period, account, meter, terminal, district, box, walk, start_reading, end_reading, "
        "stored, consumption, multiplier, read_date, read_time, forced, flags, accepted, conflict, image) "
        "SELECT ?, account, number, 'B', district, box, walk, ?, ?, '100', '100', '1', '260101', '090000', 0, '', 1, 0, "
        "'bench' FROM meter")
      ->run(period, start, end);
  db.prepare("INSERT INTO plan (period, terminal, district) SELECT ?, 'B', number FROM district")->run(period);
  t.commit();
}

// District 0's image for the period with every meter read: 100 more than its start.
std::string read_image_of(rounds::Database& db, const fs::path& dir, const std::string& period) {
  db.prepare("INSERT INTO plan (period, terminal, district) VALUES (?, 'T', ?) ON CONFLICT DO NOTHING")
      ->run(period, district_number(0));
  const std::string path = (dir / ("T-" + period + ".img")).string();
  rounds::prepare(db, period, "T", path);
  report::Tables t = rounds::read_image(path).tables;
  for (auto& rec : t.meters.records) {
    rec[dfk::CBBZ] = "1";
    rec[dfk::ZM] = std::to_string(std::stol(rec[dfk::QM]) + 100);
    rec[dfk::DL] = "100";
  }
  auto table = [](const dbf_file::Table& tab) {
    std::vector<std::vector<std::string>> recs;
    for (const auto& rec : tab.records) {
      std::vector<std::string> bytes;
      for (size_t f = 0; f < tab.fields.size(); ++f) bytes.push_back(dbf_file::field_bytes(tab.fields[f], rec[f]));
      recs.push_back(std::move(bytes));
    }
    return dbf_file::build(tab.fields, recs, {2026, 1, 1});
  };
  rounds::write_image(path, {{"tqk.dbf", table(t.districts)},
                             {"bxk.dbf", table(t.boxes)},
                             {"dfk.dbf", table(t.meters)},
                             {rounds::kRoundFile, rounds::round_table(period, "T")}});
  return path;
}

std::string period_name(int p) {
  char s[16];
  std::snprintf(s, sizeof s, "%04d-%02d", 2020 + (p - 1) / 12, (p - 1) % 12 + 1);
  return s;
}

void measure(rounds::Database& db, const fs::path& dir, const std::string& backend, int stored, int meters) {
  const std::string billed = period_name(stored), next = period_name(stored + 1);
  const std::string image = read_image_of(db, dir, next);
  // The best of a few collects: on a machine shared with other work a single one carries the
  // others' bursts. Each is taken out again, so the next one, and the next fill, find the same.
  double collect = 1e9;
  for (int i = 0; i < kCollects; ++i) {
    const auto t = Clock::now();
    rounds::collect(db, next, {image});
    collect = std::min(collect, seconds_since(t));
    db.prepare("DELETE FROM reading WHERE period = ?")->run(next);
    db.prepare("DELETE FROM image WHERE period = ?")->run(next);
  }
  auto t = Clock::now();
  const size_t rows = rounds::billing(db, billed, (dir / "billing.csv").string());
  const double billing = seconds_since(t);
  std::mt19937 random(27);
  constexpr int kLookups = 200;
  t = Clock::now();
  for (int i = 0; i < kLookups; ++i) rounds::history(db, std::to_string(1000000000 + int(random() % unsigned(meters))));
  const double history = seconds_since(t) / kLookups;
  t = Clock::now();
  rounds::status(db, billed);
  const double status = seconds_since(t);
  std::printf("| %-10s | %2d | %8.2f s | %8.2f s (%zu rows) | %6.2f ms | %7.2f s |\n", backend.c_str(), stored, collect,
              billing, rows, history * 1000, status);
  std::fflush(stdout);
}

void bench(const std::string& spec, int meters, const fs::path& dir) {
  const bool postgres = spec.starts_with("postgres");
  if (!postgres) {
    fs::remove(spec);
    fs::remove(spec + "-wal");
    fs::remove(spec + "-shm");
  }
  auto db = rounds::open_database(spec, true);
  if (postgres)
    db->execute("DROP TABLE IF EXISTS schema_version, layout, district, box, meter, plan, image, reading");
  rounds::migrate(*db);
  const std::string backend = postgres ? "PostgreSQL" : "SQLite";
  auto t = Clock::now();
  std::fprintf(stderr, "%s: %s\n", backend.c_str(),
               rounds::load(*db, {(dir / "tqk.csv").string(), (dir / "bxk.csv").string(), (dir / "dfk.csv").string()})
                   .c_str());
  std::fprintf(stderr, "%s: load %.1f s\n", backend.c_str(), seconds_since(t));
  for (int p = 1; p <= 12; ++p) {
    t = Clock::now();
    fill_period(*db, period_name(p), p);
    if (postgres) db->execute("ANALYZE");
    std::fprintf(stderr, "%s: period %d filled in %.1f s\n", backend.c_str(), p, seconds_since(t));
    if (p == 1 || p == 12) measure(*db, dir, backend, p, meters);
  }
}

}  // namespace

int main(int argc, char** argv) {
  int meters = 1000000;
  std::vector<std::string> dbs;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--meters" && i + 1 < argc) meters = std::stoi(argv[++i]);
    else dbs.push_back(a);
  }
  if (dbs.empty() || meters < kMetersPerDistrict || meters % kMetersPerDistrict) {
    std::fprintf(stderr, "usage: rounds_bench [--meters N (a multiple of %d)] DB...\n", kMetersPerDistrict);
    return 2;
  }
  const fs::path dir = fs::temp_directory_path() / ("rounds_bench_" + std::to_string(getpid()));
  fs::create_directories(dir);
  write_master(dir, meters);
  std::printf("%d meters in %d boxes\n\n", meters, meters / kMetersPerBox);
  std::printf("| backend    | periods | collect 20,000 (best of 3) | billing of a period | history | status |\n");
  std::printf("|---|---|---|---|---|---|\n");
  try {
    for (const std::string& spec : dbs) bench(spec, meters, dir);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "rounds_bench: %s\n", e.what());
    fs::remove_all(dir);
    return 1;
  }
  fs::remove_all(dir);
  return 0;
}
