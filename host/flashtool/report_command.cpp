#include "report_command.h"
#include <cstdio>
#include <stdexcept>
#include "file_output.h"
#include "image_store.h"
#include "progress.h"
#include "report_output.h"
#include "sim/stop.h"
#include "store/filecore.h"
#include "store_check.h"

const char* const report_usage =
    "       flashtool report IMAGE [--html FILE] [--csv FILE]\n"
    "  report   per district and box of the image's tables: meters read and unread, forced and\n"
    "           dated boxes, consumption; the unread meters in walk order; the readings the\n"
    "           terminal asks about. Text on standard output; --html a page with pictures,\n"
    "           --csv a row per meter\n";

namespace {

[[noreturn]] void fail(const std::string& what) { throw std::runtime_error(what); }

int usage() {
  std::fprintf(stderr, "usage: flashtool report IMAGE [--html FILE] [--csv FILE]\n");
  return 2;
}

std::string store_file(const char* name) {
  const int handle = fs_open(name, 1);
  if (handle < 0) fail(std::string("cannot open ") + name);
  const int32_t size = fs_filesize(name);
  std::string bytes(size_t(size > 0 ? size : 0), '\0');
  const int32_t got = size > 0 ? fs_read(handle, bytes.data(), size) : 0;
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
  std::string image, html_path, csv_path;
  for (size_t i = 0; i < args.size(); ++i) {
    if ((args[i] == "--html" || args[i] == "--csv") && i + 1 < args.size()) {
      (args[i] == "--html" ? html_path : csv_path) = args[i + 1];
      ++i;
    } else if (image.empty() && !args[i].starts_with("--")) {
      image = args[i];
    } else {
      return usage();
    }
  }
  if (image.empty()) return usage();
  ImageStore store(image);
  if (store.created()) fail(image + " holds no file store");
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
  std::vector<std::pair<std::string, std::string>> files;
  if (!html_path.empty()) files.emplace_back(html_path, report::html(r, image));
  if (!csv_path.empty()) files.emplace_back(csv_path, report::csv(r));
  write_files(files);
  std::fputs(report::text(r, image).c_str(), stdout);
  return 0;
}
