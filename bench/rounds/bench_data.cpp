/*
 * Builds the data that the benches measure on. The order is fresh_database, a load of the CSV
 * files from write_master, then fill_period for each month wanted: fill_period selects from the
 * meter and district tables, so without loaded master data it inserts nothing. District and
 * account numbers come from plain counters, so a bench can compute an existing one without a
 * query.
 */
#include "bench_data.h"
#include <cstdio>
#include <fstream>
#include <set>
#include "rounds.h"
#include "schema.h"
#include "status_count.h"

namespace bench {

std::unique_ptr<rounds::Database> fresh_database(const std::string& spec) {
  const bool postgres = spec.starts_with("postgres");
  // The -wal and -shm files belong to the old SQLite file and must go with it, before the open.
  // Removing a file that does not exist is no error.
  if (!postgres)
    for (const char* end : {"", "-wal", "-shm"}) std::filesystem::remove(spec + end);
  auto db = rounds::open_database(spec, true);
  if (postgres)
    db->execute(
        "DROP TABLE IF EXISTS schema_version, layout, district, box, meter, plan, image, reading, person, web_session, "
        "resolution, audit, status_count");
  rounds::migrate(*db);
  return db;
}

std::string district_number(int d) {
  char s[32];
  std::snprintf(s, sizeof s, "33%08d", d + 1);
  return s;
}

void write_master(const std::filesystem::path& dir, int meters) {
  const int districts = meters / kMetersPerDistrict;
  std::ofstream tqk(dir / "tqk.csv"), bxk(dir / "bxk.csv"), dfk(dir / "dfk.csv");
  tqk << "TQBH:C:16,TQMC:C:20,QSBX:N:7,BXSL:N:7\n";
  bxk << "BXH:C:8,TQMC:C:20,TQBH:C:16,BS:N:3,BXLX:C:12,QSXH:N:7,FW:C:40,BQ:C:1,CBRQ:C:6,CBSJ:C:6,QZ:C:1\n";
  dfk << "CBBZ:C:1,HH:C:10,YHLB:C:8,QM:N:10:2,CKDL:N:7,ZM:N:10:2,DL:N:10:2,DBLX:C:12,EDDL:C:10,BWH:C:4,WS:C:1,"
         "HM:C:30,YDDZ:C:40,LXDH:C:11,SYDL:N:7,BL:N:5,DJ:N:6:4,HYLB:C:10,JLDH:C:12,CBY:C:8,SCCBRQ:C:8,BZ:C:20,"
         "ZCBH:C:12,BH:C:17,CJ:C:20,CH:C:12\n";
  // Both counters run on across districts, so district 2 starts at box 1001 and meter 20001. The
  // box number 10000 + b starts again in each district and is unique only together with it.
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
  std::set<std::string> districts;
  for (auto q = db.prepare("SELECT number FROM district"); q->step();) districts.insert(q->text(0));
  // The recount comes after the inserts and inside their transaction, so rows and counts are
  // committed together.
  rounds::recount(db, period, districts);
  t.commit();
}

// Period 12 gives 2020-12 and period 13 gives 2021-01.
std::string period_name(int p) {
  char s[16];
  std::snprintf(s, sizeof s, "%04d-%02d", 2020 + (p - 1) / 12, (p - 1) % 12 + 1);
  return s;
}

}  // namespace bench
