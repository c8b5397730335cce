// Readings from the terminals' images into the database.
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include "app/main_tables.h"
#include "decimal.h"
#include "past.h"
#include "progress.h"
#include "report_words.h"
#include "rounds.h"
#include "status_count.h"
#include "table_text.h"
#include "terminal_image.h"

namespace rounds {

namespace {

// One meter read on a terminal, as it goes into the reading table.
struct Reading {
  std::string account, meter, district, box;
  int64_t walk;
  std::string start, end, stored, consumption, multiplier, date, time;
  bool forced;
  std::vector<std::string> flags;  // the terminal's question and what the back office noticed
};

struct Checked {
  std::string path, terminal;
  CollectedImage image;
  std::set<std::string> districts;
  std::vector<Reading> readings;
};

std::string joined(const std::vector<std::string>& flags) {
  std::string out;
  for (const std::string& f : flags) out += (out.empty() ? "" : "; ") + f;
  return out;
}

// The image's read meters, with what can be said of each without its history.
std::vector<Reading> readings_of(const report::Report& walked) {
  std::vector<Reading> out;
  for (const report::District& d : walked.districts)
    for (const report::Box& b : d.boxes)
      for (const report::Meter& m : b.meters) {
        if (!m.read) continue;
        Reading r{m.account, m.number, d.number, b.number,
                  int64_t(m.record), m.start, m.end, m.consumption, m.computed, m.multiplier, b.date, b.time,
                  b.forced, {}};
        if (b.forced) r.flags.push_back("forced reading");
        if (!decimal::is_number(m.end)) {
          r.flags.push_back("end reading not a number");
        } else {
          if (const char* q = report::question_name(m.question, report::english()); *q) r.flags.push_back(q);
          if (!decimal::is_number(m.consumption) || decimal::compare(m.consumption, m.computed) != 0)
            r.flags.push_back("stored consumption " + (m.consumption.empty() ? "blank" : m.consumption) +
                              " differs");
        }
        out.push_back(std::move(r));
      }
  return out;
}

// An image read and held against the plan before anything is written.
Checked check_image(Database& db, const std::string& period, const std::string& path, const std::string& terminal) {
  Checked c{path, terminal, read_image(path), {}, {}};
  if (!c.terminal.empty() && !c.image.terminal.empty() && c.terminal != c.image.terminal)
    throw BadInput(path + ": the image was prepared for the terminal " + c.image.terminal + ", not " + c.terminal);
  if (c.terminal.empty()) c.terminal = c.image.terminal;
  if (c.terminal.empty())
    throw BadInput(path + ": the image names no terminal (it was not prepared by rounds): give --terminal NAME");
  if (!c.image.period.empty() && c.image.period != period)
    throw BadInput(path + ": the image was prepared for " + c.image.period + ", not " + period);
  const report::Report walked = walk(path, c.image.tables);
  auto planned = db.prepare("SELECT 1 FROM plan WHERE period = ? AND terminal = ? AND district = ?");
  for (const report::District& d : walked.districts) {
    planned->bind(1, period);
    planned->bind(2, c.terminal);
    planned->bind(3, d.number);
    if (!planned->step())
      throw BadInput(path + ": the district " + d.number + " was not given to " + c.terminal + " in " + period);
    planned->reset();
    c.districts.insert(d.number);
  }
  c.readings = readings_of(walked);
  std::set<MeterKey> seen;
  for (const Reading& r : c.readings)
    if (!seen.insert({r.account, r.meter}).second)
      throw BadInput(path + ": the meter " + r.meter + " of the account " + r.account + " is read twice in the image");
  return c;
}

// The columns of a reading row, in the order collect gives them.
constexpr const char* kReadingColumns =
    "period, account, meter, terminal, district, box, walk, start_reading, end_reading, stored, consumption, "
    "multiplier, read_date, read_time, forced, flags, accepted, conflict, image";

// The rows into the reading table, all in one statement: a terminal's later image of a round
// replaces the readings of its earlier one.
void put_readings(Database& db, const std::vector<std::vector<std::string>>& rows) {
  const Staged staged(db, "collected_reading", std::string("SELECT ") + kReadingColumns + " FROM reading", rows);
  // (WHERE true tells SQLite's parser that ON CONFLICT belongs to the INSERT.)
  db.prepare(std::string("INSERT INTO reading (") + kReadingColumns + ") SELECT " + kReadingColumns + " FROM " +
             staged.name() +
             " WHERE true ON CONFLICT (period, account, meter, terminal) DO UPDATE SET district = excluded.district, "
             "box = excluded.box, walk = excluded.walk, start_reading = excluded.start_reading, "
             "end_reading = excluded.end_reading, stored = excluded.stored, consumption = excluded.consumption, "
             "multiplier = excluded.multiplier, read_date = excluded.read_date, read_time = excluded.read_time, "
             "forced = excluded.forced, flags = excluded.flags, accepted = excluded.accepted, "
             "conflict = excluded.conflict, image = excluded.image")
      ->run();
}

// The image's meters that another terminal read differently in the period; the other terminals'
// readings of its meters get their conflict marks as they stand with the image's readings.
std::set<MeterKey> mark_conflicts(Database& db, const std::string& period, const Checked& c, const Staged& meters) {
  struct Other {
    std::string terminal, end;
    bool marked;
  };
  std::map<MeterKey, std::string> ends;
  for (const Reading& r : c.readings) ends[{r.account, r.meter}] = r.end;
  std::map<MeterKey, std::vector<Other>> others;
  {
    auto q = db.prepare("SELECT r.account, r.meter, r.terminal, r.end_reading, r.conflict FROM " + meters.name() +
                        " k CROSS JOIN reading r WHERE r.period = ? AND r.account = k.account AND r.meter = k.meter "
                        "AND r.terminal <> ?");
    q->bind(1, period);
    q->bind(2, c.terminal);
    while (q->step()) others[{q->text(0), q->text(1)}].push_back({q->text(2), q->text(3), q->integer(4) != 0});
  }
  std::set<MeterKey> conflicting;
  auto mark = db.prepare("UPDATE reading SET conflict = ? WHERE period = ? AND account = ? AND meter = ? AND terminal = ?");
  for (const auto& [key, readings] : others) {
    const std::string& end = ends[key];
    bool differs = false;
    for (const Other& o : readings) differs |= o.end != end;
    if (differs) conflicting.insert(key);
    for (const Other& o : readings) {
      bool conflict = o.end != end;
      for (const Other& p : readings) conflict |= p.end != o.end;
      if (conflict != o.marked) mark->run(int64_t(conflict), period, key.first, key.second, o.terminal);
    }
  }
  return conflicting;
}

// The image's reading rows, in kReadingColumns' order, with what the master data and the
// meters' history say of them.
std::vector<std::vector<std::string>> reading_rows(const std::string& period, Checked& c,
                                                   const std::map<MeterKey, Past>& past,
                                                   const std::set<MeterKey>& in_conflict) {
  std::vector<std::vector<std::string>> rows;
  for (Reading& r : c.readings) {
    const MeterKey key{r.account, r.meter};
    const auto p = past.find(key);
    const bool is_known = p != past.end(), number = decimal::is_number(r.end);
    if (!is_known) r.flags.push_back("meter not in the master data");
    if (is_known && number && !p->second.consumptions.empty()) {
      const std::string mean = decimal::mean(p->second.consumptions, 2);
      if (decimal::compare(r.consumption, decimal::twice(mean)) > 0)
        r.flags.push_back("over twice the mean of the last three (" + mean + ")");
      else if (decimal::compare(r.consumption, decimal::half(mean)) < 0)
        r.flags.push_back("under half the mean of the last three (" + mean + ")");
    }
    rows.push_back({period, r.account, r.meter, c.terminal, r.district, r.box, std::to_string(r.walk), r.start,
                    r.end, r.stored, r.consumption, r.multiplier, r.date, r.time, r.forced ? "1" : "0",
                    joined(r.flags), is_known && number ? "1" : "0", in_conflict.count(key) ? "1" : "0",
                    c.image.hash});
  }
  return rows;
}

// The districts whose counts the image's meters are in: where any terminal's reading of them
// counts (a conflict mark changes another terminal's), and where the master data has them (read
// or unread).
std::set<std::string> districts_counting(Database& db, const std::string& period, const Staged& meters) {
  auto q = db.prepare("SELECT r.district FROM " + meters.name() +
                      " k CROSS JOIN reading r WHERE r.period = ? AND r.account = k.account AND r.meter = k.meter "
                      "UNION SELECT m.district FROM " + meters.name() +
                      " k CROSS JOIN meter m WHERE m.account = k.account AND m.number = k.meter");
  q->bind(1, period);
  std::set<std::string> districts;
  while (q->step()) districts.insert(q->text(0));
  return districts;
}

// Writes one image's readings; false when the image was collected before.
bool store(Database& db, const std::string& period, Checked& c) {
  Transaction t(db);
  // Collects of the same districts take turns: each must see what the other stored, or a meter
  // read differently on both would be a conflict neither marks.
  take_turn(db, period, c.districts);
  auto seen = db.prepare("SELECT 1 FROM image WHERE hash = ?");
  seen->bind(1, c.image.hash);
  if (seen->step()) return false;
  std::vector<MeterKey> keys;
  for (const Reading& r : c.readings) keys.emplace_back(r.account, r.meter);
  const Staged meters(db, "collected_meter", kMeterColumns, meter_rows(keys));
  const std::map<MeterKey, Past> past = past_of(db, meters, period);  // of the known meters
  const std::set<MeterKey> in_conflict = mark_conflicts(db, period, c, meters);
  put_readings(db, reading_rows(period, c, past, in_conflict));
  db.prepare("INSERT INTO image (hash, period, terminal, path, readings) VALUES (?, ?, ?, ?, ?)")
      ->run(c.image.hash, period, c.terminal, c.path, int64_t(c.readings.size()));
  recount(db, period, districts_counting(db, period, meters));
  t.commit();
  return true;
}

}  // namespace

Summary collect(Database& db, const std::string& period, const std::vector<std::string>& images,
                const std::string& terminal) {
  require_planned(db, period);
  if (images.empty()) throw BadInput("collect needs at least one image");
  // Every image is read and checked first: a bad one stops the collect before anything is written.
  std::vector<Checked> checked;
  for (const std::string& path : images) checked.push_back(check_image(db, period, path, terminal));
  size_t total = 0;
  for (const Checked& c : checked) total += c.readings.size();
  Progress progress("collecting", total);
  size_t collected = 0, readings = 0, again = 0, done = 0;
  for (Checked& c : checked) {
    const bool stored = store(db, period, c);
    progress.set(done += c.readings.size());
    if (stored) {
      ++collected;
      readings += c.readings.size();
    } else {
      ++again;
      std::fprintf(stderr, "rounds: %s was collected before; nothing changed\n", c.path.c_str());
    }
  }
  return "collected " + std::to_string(readings) + " readings from " + std::to_string(collected) + " images for " +
         period + (again ? " (" + std::to_string(again) + " collected before)" : "");
}

}  // namespace rounds
