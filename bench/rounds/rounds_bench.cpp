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
#include <random>
#include <string>
#include <vector>
#include "bench_data.h"
#include "rounds.h"
#include "typed_image.h"

namespace {

using namespace bench;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kCollects = 3;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// District 0's image for the period with every meter read: 100 more than its start.
std::string read_image_of(rounds::Database& db, const fs::path& dir, const std::string& period) {
  db.prepare("INSERT INTO plan (period, terminal, district) VALUES (?, 'T', ?) ON CONFLICT DO NOTHING")
      ->run(period, district_number(0));
  const std::string path = (dir / ("T-" + period + ".img")).string();
  test::type_readings(db, period, "T", path, [](const std::string&, int64_t start) { return start + 100; });
  return path;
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
  std::printf("| %-10s | %2d | %8.2f s | %8.2f s (%zu rows) | %6.2f ms | %7.2f ms |\n", backend.c_str(), stored,
              collect, billing, rows, history * 1000, status * 1000);
  std::fflush(stdout);
}

void run(const std::string& spec, int meters, const fs::path& dir) {
  const bool postgres = spec.starts_with("postgres");
  auto db = fresh_database(spec);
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
    for (const std::string& spec : dbs) run(spec, meters, dir);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "rounds_bench: %s\n", e.what());
    fs::remove_all(dir);
    return 1;
  }
  fs::remove_all(dir);
  return 0;
}
