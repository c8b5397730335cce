#include "table_commands.h"
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>
#include "sim/bounded_file.h"
#include "csv_tables.h"
#include "db/dbf.h"
#include "dbf_file.h"
#include "district_check.h"
#include "file_output.h"
#include "sim/flash_image.h"
#include "image_store.h"
#include "progress.h"
#include "sim/stop.h"
#include "store/filecore.h"
#include "summary.h"
#include "term/target.h"

const char* const table_usage =
    "       flashtool import IMAGE FILE...\n"
    "       flashtool export IMAGE DIR [NAME...] [--csv | --csv-only]\n"
    "       flashtool rm IMAGE NAME\n"
    "       flashtool csv2dbf CSV DBF\n"
    "       flashtool dbf2csv DBF CSV\n"
    "  import   puts table files into the store as the terminal application's files, each\n"
    "           replacing a file of the same name; a file the terminal could not open is refused.\n"
    "           A FILE ending in .csv is converted as csv2dbf does and goes in as NAME.dbf\n"
    "  export   writes the application's files (all, or those named) into DIR, made when\n"
    "           missing; --csv adds each table as NAME.csv (as dbf2csv writes it), --csv-only\n"
    "           writes only those\n"
    "  rm       removes one of the application's files\n"
    "  csv2dbf  a CSV table (UTF-8, header row NAME:TYPE:LENGTH[:DECIMALS], or only the names\n"
    "           of the fields of the existing DBF) to a dBASE III table in GB2312\n"
    "  dbf2csv  a dBASE table to CSV, the header row giving each field's type and length\n";

namespace {

[[noreturn]] void fail(const std::string& what) { throw std::runtime_error(what); }

constexpr const char* kExportUsage = "export IMAGE DIR [NAME...] [--csv | --csv-only]";

int usage(const char* line) {
  std::fprintf(stderr, "usage: flashtool %s\n", line);
  return 2;
}

// An input table, CSV or dBASE: no larger than the terminal's whole flash.
std::string read_file(const std::string& path) {
  return sim::read_bounded(path, sim::FlashImage::kSize, "a table for the terminal is smaller than its 8 MB flash");
}

std::string upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return s;
}

// A name as the store keeps it: at most 16 bytes, matched without regard to ASCII case.
void check_store_name(const std::string& name) {
  if (name.empty() || name.size() > FILE_NAME_SIZE)
    fail("the store's file names are 1 to " + std::to_string(FILE_NAME_SIZE) + " bytes: \"" + name + "\"");
}

std::string store_error(const std::string& what) {
  switch (errno) {
    case FS_ERR_NO_SPACE: return what + ": the store is full";
    case FS_ERR_LIST_FULL: return what + ": the store's file list is full";
    default: return what + ": store error " + std::to_string(errno);
  }
}

// Runs store work, turning a stop of the simulated terminal into an error.
template <typename Work>
void on_store(Work work) {
  try {
    work();
  } catch (const sim::Stop& stop) {
    fail("the store stopped the terminal: " + stop.detail);
  }
}

constexpr int32_t kImportPiece = 64 * 1024;

void put_file(const std::string& name, const std::string& bytes) {
  if (fs_fexist(name.c_str()) >= 0 && fs_remove(name.c_str()) != 0) fail(store_error("cannot replace " + name));
  const int handle = fs_open(name.c_str(), 2);
  if (handle < 0) fail(store_error("cannot create " + name));
  // Appended in pieces, so that the progress line follows a large table.
  Progress progress("importing " + name, bytes.size());
  const int32_t size = int32_t(bytes.size());
  int32_t written = 0;
  while (written < size) {
    const int32_t piece = std::min(kImportPiece, size - written);
    if (fs_write(handle, bytes.data() + written, piece) != piece) break;
    written += piece;
    progress.set(uint64_t(written));
  }
  fs_close(handle);
  if (written != size) fail(store_error("cannot write " + name));
  // The terminal's own opening, as a last check of what is now in the store.
  init_database();
  const uint8_t opened = libuse(name.c_str(), 0);
  if (opened != DBF_OPENED) fail(name + ": the terminal's libuse refuses it (" + std::to_string(opened) + ")");
  libclose(0);
}

std::string get_file(const std::string& name) {
  const int handle = fs_open(name.c_str(), 1);
  if (handle < 0) fail("no file " + name + " in the store");
  const int32_t size = fs_filesize(name.c_str());
  std::string bytes(size_t(size > 0 ? size : 0), '\0');
  const int32_t got = size > 0 ? fs_read(handle, bytes.data(), size) : 0;
  fs_close(handle);
  if (got != size) fail(store_error("cannot read " + name));
  return bytes;
}

// The names of the terminal application's files, in the store's order.
std::vector<std::string> application_files() {
  FileInfoRecord records[FILE_COUNT];
  const int count = GetFileInfo(records);
  std::vector<std::string> names;
  for (int i = 0; i < count; ++i) {
    if (records[i].owner != AppInfo.app_number || records[i].kind != FILE_KIND) continue;
    const char* name = reinterpret_cast<const char*>(records[i].name);
    names.emplace_back(name, strnlen(name, FILE_NAME_SIZE));
  }
  return names;
}

bool is_csv(const std::string& path) { return upper(std::filesystem::path(path).extension().string()) == ".CSV"; }

// The name a file takes in the store: a CSV file goes in as the table it describes.
std::string store_name(const std::string& path) {
  const std::filesystem::path file = std::filesystem::path(path).filename();
  return is_csv(path) ? file.stem().string() + ".dbf" : file.string();
}

// The CSV file a table of the store is exported as: its name with .csv for .dbf.
std::string csv_name(const std::string& name) {
  const std::filesystem::path file = name;
  return (upper(file.extension().string()) == ".DBF" ? file.stem().string() : name) + ".csv";
}

// A CSV file as the table it describes. A header row of names only takes the layout of the
// table of that name already in the store.
std::string table_from_csv(const std::string& path, const std::string& text, const std::string& name,
                           const std::string& image) {
  const csv_tables::Layout layout{name + " in " + image, [&]() -> std::optional<std::string> {
    if (fs_fexist(name.c_str()) < 0) return std::nullopt;
    return get_file(name);
  }};
  return csv_tables::to_dbf(path, text, layout);
}

// The district and box tables of the store checked against the tables they link into.
void warn_unwalkable_links() {
  auto table = [](const char* name) {
    try {
      return fs_fexist(name) >= 0 ? dbf_file::read(get_file(name)) : dbf_file::Table{};
    } catch (const std::runtime_error&) {
      return dbf_file::Table{};  // a table the terminal refuses has no links to walk
    }
  };
  const dbf_file::Table tqk = table("TQK.DBF"), bxk = table("BXK.DBF"), dfk = table("DFK.DBF");
  auto size = [](const char* name, const dbf_file::Table& t) {
    return fs_fexist(name) >= 0 ? long(t.records.size()) : district_check::kUnknown;
  };
  for (const std::string& w : district_check::warnings("tqk.dbf", tqk, size("BXK.DBF", bxk)))
    std::fprintf(stderr, "%s\n", w.c_str());
  for (const std::string& w : district_check::warnings("bxk.dbf", bxk, size("DFK.DBF", dfk)))
    std::fprintf(stderr, "%s\n", w.c_str());
}

}  // namespace

int table_import(const std::vector<std::string>& args) {
  if (args.size() < 2) return usage("import IMAGE FILE...");
  ImageStore store(args[0]);
  store.require_sound(true);
  on_store([&] {
    std::vector<std::pair<std::string, std::string>> tables;
    std::set<std::string> names;
    for (size_t i = 1; i < args.size(); ++i) {
      std::string bytes = read_file(args[i]);
      const std::string name = store_name(args[i]);
      check_store_name(name);
      if (!names.insert(upper(name)).second) fail("two files named " + name);
      if (is_csv(args[i])) bytes = table_from_csv(args[i], bytes, name, args[0]);
      if (std::string fault = dbf_file::fault(bytes); !fault.empty()) fail(args[i] + ": " + fault);
      // What the store takes, the back office must be able to take out again as CSV.
      if (std::string why = dbf_file::trip_fault(dbf_file::read(bytes)); !why.empty())
        fail(args[i] + ": " + why + "; dbf2csv could not give it back");
      tables.emplace_back(name, std::move(bytes));
    }
    for (const auto& [name, bytes] : tables) put_file(name, bytes);
    warn_unwalkable_links();
  });
  store.commit();
  print_summary(stdout, "imported " + std::to_string(args.size() - 1) + " files into " + args[0]);
  return 0;
}

int table_export(const std::vector<std::string>& args) {
  bool tables = true, csv = false;
  std::vector<std::string> operands;
  for (const std::string& a : args) {
    if (a == "--csv") {
      csv = true;
    } else if (a == "--csv-only") {
      csv = true;
      tables = false;
    } else if (a.starts_with("--")) {
      return usage(kExportUsage);
    } else {
      operands.push_back(a);
    }
  }
  if (operands.size() < 2) return usage(kExportUsage);
  const std::filesystem::path dir = operands[1];
  if (std::filesystem::exists(dir) && !std::filesystem::is_directory(dir)) fail(operands[1] + " is not a folder");
  ImageStore store(operands[0]);
  store.require_sound(false);
  std::vector<std::pair<std::string, std::string>> files;
  on_store([&] {
    std::vector<std::string> names(operands.begin() + 2, operands.end());
    if (names.empty()) names = application_files();
    Progress progress("exporting", names.size());
    std::set<std::string> written;
    auto add = [&](const std::string& file, std::string bytes) {
      if (!written.insert(file).second) fail("two files would be written as " + (dir / file).string());
      files.emplace_back((dir / file).string(), std::move(bytes));
    };
    for (size_t i = 0; i < names.size(); ++i) {
      const std::string& name = names[i];
      check_store_name(name);
      if (name == "." || name == ".." || name.find('/') != std::string::npos)
        fail("\"" + name + "\" cannot be a file name on this computer");
      const std::string bytes = get_file(name);
      if (csv) add(csv_name(name), csv_tables::to_csv(name, bytes));
      if (tables) add(name, bytes);
      progress.set(i + 1);
    }
  });
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  if (error) fail("cannot create the folder " + operands[1] + ": " + error.message());
  write_files(files);
  print_summary(stdout, "exported " + std::to_string(files.size()) + " files into " + operands[1]);
  return 0;
}

int table_rm(const std::vector<std::string>& args) {
  if (args.size() != 2) return usage("rm IMAGE NAME");
  check_store_name(args[1]);
  ImageStore store(args[0]);
  store.require_sound(false);
  on_store([&] {
    if (fs_fexist(args[1].c_str()) < 0) fail("no file " + args[1] + " in the store");
    if (fs_remove(args[1].c_str()) != 0) fail(store_error("cannot remove " + args[1]));
  });
  store.commit();
  print_summary(stdout, "removed " + args[1] + " from " + args[0]);
  return 0;
}

int table_csv2dbf(const std::vector<std::string>& args) {
  if (args.size() != 2) return usage("csv2dbf CSV DBF");
  const csv_tables::Layout layout{args[1], [&]() -> std::optional<std::string> {
    if (!std::filesystem::exists(args[1])) return std::nullopt;
    return read_file(args[1]);
  }};
  const std::string table = csv_tables::to_dbf(args[0], read_file(args[0]), layout);
  if (std::string fault = dbf_file::fault(table); !fault.empty())
    fail(args[0] + ": the table would be refused by the terminal: " + fault);
  const std::string name = std::filesystem::path(args[1]).filename().string();
  for (const std::string& w : district_check::warnings(name, dbf_file::read(table), district_check::kUnknown))
    std::fprintf(stderr, "%s\n", w.c_str());
  write_files({{args[1], table}});
  print_summary(stdout, "wrote " + args[1] + ": " + std::to_string(dbf_file::read(table).records.size()) + " records");
  return 0;
}

int table_dbf2csv(const std::vector<std::string>& args) {
  if (args.size() != 2) return usage("dbf2csv DBF CSV");
  const std::string bytes = read_file(args[0]);
  write_files({{args[1], csv_tables::to_csv(args[0], bytes)}});
  print_summary(stdout, "wrote " + args[1] + ": " + std::to_string(dbf_file::read(bytes).records.size()) + " records");
  return 0;
}
