/*
 * Runs the report command: it parses the arguments, mounts the image, reads three tables out of
 * its store and hands them to the report builder. The finished report goes to the HTML and CSV
 * files asked for and as text to standard output, with a summary on standard error. The store is
 * used through the fs_ calls, so an ImageStore must exist before tables() runs. commit() is not
 * called, so whatever the mount changed stays in memory.
 */
#include "report_command.h"
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <stdexcept>
#include "file_output.h"
#include "image_store.h"
#include "progress.h"
#include "report_output.h"
#include "sim/board/stop.h"
#include "store/filecore.h"
#include "store_check.h"
#include "summary.h"
#include "usage_error.h"

namespace {

[[noreturn]] void fail(const std::string& what) { throw std::runtime_error(what); }

std::string today() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char date[16];
  std::strftime(date, sizeof date, "%Y-%m-%d", &local);
  return date;
}

// The whole content of a store file, which may be empty. A negative size reads nothing, and as 0
// then differs from it, it fails like a short read.
std::string store_file(const char* name) {
  const int handle = fs_open(name, 1);
  if (handle < 0) fail(std::string("cannot open ") + name);
  const int32_t size = fs_filesize(name);
  std::string bytes(size_t(size > 0 ? size : 0), '\0');
  const int32_t got = size > 0 ? fs_read(handle, bytes.data(), size) : 0;
  // Closed before the result is judged, so that a failed read does not leave the handle open.
  fs_close(handle);
  if (got != size) fail(std::string("cannot read ") + name);
  return bytes;
}

// The three tables of the store, or which of them are missing.
report::Tables tables() {
  const char* const names[] = {"tqk.dbf", "bxk.dbf", "dfk.dbf"};
  std::string missing;
  for (const char* name : names)
    if (fs_fexist(name) < 0) missing += std::string(missing.empty() ? "" : ", ") + name;
  // All three names are tried before failing, so one message lists every missing table, such as
  // "bxk.dbf, dfk.dbf".
  if (!missing.empty()) fail("no " + missing + " in the store; the report reads tqk.dbf, bxk.dbf and dfk.dbf");
  report::Tables t;
  dbf_file::Table* into[] = {&t.districts, &t.boxes, &t.meters};
  Progress progress("reading the tables", 3);
  for (size_t i = 0; i < 3; ++i) {
    try {
      *into[i] = dbf_file::read(store_file(names[i]));
    } catch (const std::runtime_error& e) {
      fail(std::string(names[i]) + ": " + e.what());
    }
    progress.set(i + 1);
  }
  return t;
}

}  // namespace

int table_report(const std::vector<std::string>& args) {
  std::string image, html_path, csv_path, lang = "zh";
  std::vector<std::string> districts;
  for (size_t i = 0; i < args.size(); ++i) {
    // The value is taken as it stands, even if it begins with "--". When one of these options is
    // repeated the last value counts, while --district adds up. An option without a value falls
    // through to the usage error, as does a second image.
    if ((args[i] == "--html" || args[i] == "--csv" || args[i] == "--lang") && i + 1 < args.size()) {
      (args[i] == "--html" ? html_path : args[i] == "--csv" ? csv_path : lang) = args[i + 1];
      ++i;
    } else if (args[i] == "--district" && i + 1 < args.size()) {
      districts.push_back(args[++i]);
    } else if (image.empty() && !args[i].starts_with("--")) {
      image = args[i];
    } else {
      throw UsageError();
    }
  }
  if (image.empty()) throw UsageError();
  // Checked before the image is mounted, so a wrong language is reported without that work.
  const auto words = report::words_named(lang);
  if (!words) throw UsageError("--lang takes zh or en, not '" + lang + "'");
  const report::Words& w = **words;
  ImageStore store(image);
  if (store.created()) fail(image + " holds no file store");
  // Only the mounted state is checked here, not findings(): damage that the mount itself has dealt
  // with does not prevent a report.
  const std::vector<std::string> problems = storecheck::check(storecheck::mounted_state());
  if (!problems.empty()) {
    for (const std::string& p : problems) std::fprintf(stderr, "flashtool: %s: %s\n", image.c_str(), p.c_str());
    return 1;
  }
  report::Report r;
  try {
    r = report::build(tables());
  } catch (const sim::Stop& stop) {
    fail(image + ": the store stopped the terminal: " + stop.detail);
  } catch (const std::runtime_error& e) {
    fail(image + ": " + e.what());
  }
  try {
    report::keep_districts(r, districts);
  } catch (const report::UnknownDistrict& e) {
    std::fprintf(stderr, "flashtool: %s: %s\n", image.c_str(), e.what());
    // Status 2, as for a wrong call, because the district number came from the command line.
    return 2;
  }
  r.image = image;
  r.date = today();
  report::Files files;
  std::string wrote;
  if (!html_path.empty()) {
    files = report::html(r, w, html_path);
    // The last file's folder is taken as the folder of the district pages. It has to exist before
    // write_files, which creates its temporary files beside their targets.
    const std::filesystem::path folder = std::filesystem::path(files.back().first).parent_path();
    if (files.size() > 1) std::filesystem::create_directories(folder);
    wrote += ", wrote " + html_path + " and " + std::to_string(files.size() - 1) + " pages in " +
             folder.string() + "/";
  }
  // The CSV must come after the HTML: that step assigns files anew, reads its last entry and
  // counts the pages from its size.
  if (!csv_path.empty()) {
    files.emplace_back(csv_path, report::csv(r, w));
    wrote += ", wrote " + csv_path;
  }
  // Written before the text is printed, so a failure here leaves standard output without a report
  // that looks complete.
  write_files(files);
  std::fputs(report::text(r, w).c_str(), stdout);
  // Counted after keep_districts, so the summary covers the same districts as the report.
  const report::Counts all = report::counts(r);
  // On standard error: standard output is the report itself.
  print_summary(stderr, "reported " + std::to_string(r.districts.size()) + " districts, " +
                            std::to_string(all.meters) + " meters, " + std::to_string(all.read) + " read" + wrote);
  return 0;
}
