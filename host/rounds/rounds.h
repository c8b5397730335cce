// The back office's rounds: master data, the month's plan of districts per terminal, the images
// prepared for the terminals and the readings collected from them, and what the clerk and
// billing read from all that. Each command is a function here; `rounds` is their front end.
#pragma once
#include <string>
#include <vector>
#include "db.h"

namespace rounds {

// Rows for a person or a page: a header and cells, all text.
struct Rows {
  std::vector<std::string> header;
  std::vector<std::vector<std::string>> cells;
};

// A slice of a long list for a page: rows from offset on, at most limit of them (0: all).
struct Page {
  int64_t offset = 0, limit = 0;
};

// Each command's line for its success.
using Summary = std::string;

// Loads districts, boxes and meters from the CSV files tqk.csv, bxk.csv and dfk.csv (csv2dbf's
// columns), all three at once: records are matched by their keys, updated in place, and those
// no longer in the files kept (with their history) but left out of later rounds.
Summary load(Database& db, const std::vector<std::string>& csv_files);

// Gives the districts to a terminal for the period (YYYY-MM).
Summary plan(Database& db, const std::string& period, const std::string& terminal,
             const std::vector<std::string>& districts);

// Writes the terminal's flash image for the period: its districts, boxes and meters in walk
// order, each meter's start reading its last accepted end reading and its reference the mean of
// its last three consumptions (the master values when it has none), every result cleared.
Summary prepare(Database& db, const std::string& period, const std::string& terminal, const std::string& image);

// Collects the readings of each image, one transaction per image. terminal overrides the
// terminal named in an image (for images rounds did not prepare); empty to use the image's.
Summary collect(Database& db, const std::string& period, const std::vector<std::string>& images,
                const std::string& terminal = "");

// Per district and terminal of the period: meters planned, read, unread, flagged, in conflict
// (the counts every change keeps, status_count.h).
Rows status(Database& db, const std::string& period);
// The meters of the period's districts read on no terminal, in walk order.
Rows unread(Database& db, const std::string& period, const Page& page = {});
// Every meter of a district in walk order with its readings of the period on any terminal (none:
// a row with the reading's columns empty), and whether each is in a conflict not yet decided. The
// page counts meters, not rows.
Rows district_meters(Database& db, const std::string& period, const std::string& district, const Page& page = {});
// Every reading of the account's meters, period by period.
Rows history(Database& db, const std::string& account);
// The period's conflicts no supervisor has decided yet: every value of each meter read
// differently on two terminals.
Rows conflicts(Database& db, const std::string& period);
// The periods planned, newest first.
Rows periods(Database& db);
// The readings the image collected from the file at image_path brought, those flagged or in
// conflict first, then in walk order.
Rows collected(Database& db, const std::string& image_path);
// The period's decided conflicts: the reading chosen, why, by whom and when.
Rows resolutions(Database& db, const std::string& period);

// A supervisor's choice of the terminal whose reading of a conflicting meter counts; billing
// takes that reading from then on. Recorded with who and when.
Summary resolve(Database& db, const std::string& period, const std::string& account, const std::string& meter,
                const std::string& terminal, const std::string& reason, const std::string& who);

// The period's billing file: a CSV row per meter read without conflict, or whose conflict a
// supervisor decided. Returns the number of rows; the meters left out are the period's conflicts.
size_t billing(Database& db, const std::string& period, const std::string& csv_file);
// The same rows as CSV text, and their number.
std::string billing_text(Database& db, const std::string& period, size_t& rows);

// The period as a text YYYY-MM, or BadInput.
void check_period(const std::string& period);
// A period some terminal was given districts in, or BadInput naming the database.
void require_planned(Database& db, const std::string& period);

}  // namespace rounds
