#include "table_commands.h"
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <list>
#include <set>
#include <sstream>
#include <tuple>
#include <stdexcept>
#include "sim/common/bounded_file.h"
#include "csv_tables.h"
#include "db/dbf.h"
#include "dbf_file.h"
#include "district_check.h"
#include "file_output.h"
#include "sim/devices/flash_image.h"
#include "image_store.h"
#include "progress.h"
#include "store_room.h"
#include "sim/board/stop.h"
#include "store/filecore.h"
#include "summary.h"
#include "term/target.h"
#include "usage_error.h"

namespace {

[[noreturn]] void fail(const std::string& what) { throw std::runtime_error(what); }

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

// A new file of the store.
void put_file(const std::string& name, const std::string& bytes) {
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

// A table file on its way into the store.
struct Incoming {
  std::string path;  // as named on the command line
  std::string name;  // in the store
  std::string bytes;
};

constexpr size_t kShownFindings = 50;  // a table gone wrong throughout is told by its first faults

// The terminal's tables checked as one district set, as they will stand after the import: the
// incoming ones, and the store's own for the rest. Errors refuse the import unless `enforce`
// is off (they are then warnings, for images of damaged districts made on purpose).
void check_district_set(const std::vector<Incoming>& tables, const std::string& image, bool enforce) {
  district_check::Set set;
  std::list<dbf_file::Table> held;
  for (const Incoming& t : tables)
    if (district_check::Part* part = district_check::part_named(set, t.name))
      *part = {t.path, &held.emplace_back(dbf_file::read(t.bytes))};
  if (held.empty()) return;  // no table of the set changes
  for (const char* name : {"tqk.dbf", "bxk.dbf", "dfk.dbf"}) {
    district_check::Part* part = district_check::part_named(set, name);
    if (part->table || fs_fexist(name) < 0) continue;
    try {
      *part = {std::string(name) + " in " + image, &held.emplace_back(dbf_file::read(get_file(name)))};
    } catch (const std::runtime_error&) {
      // a table the terminal refuses to open is not walked, and has no links to check
    }
  }
  const district_check::Findings found = district_check::check(set);
  std::vector<std::string> warnings = found.warnings;
  for (const auto& [from, to, what] : {std::tuple{&set.districts, &set.boxes, "the boxes of its districts"},
                                       std::tuple{&set.boxes, &set.meters, "the meters of its boxes"}})
    if (from->table && !to->table)
      warnings.push_back(from->file + ": " + what + " are not checked, as neither the store nor the import holds a " +
                         "table the terminal opens for them");
  if (!enforce) warnings.insert(warnings.end(), found.errors.begin(), found.errors.end());
  for (const std::string& w : warnings) std::fprintf(stderr, "warning: %s\n", w.c_str());
  if (!enforce || found.errors.empty()) return;
  for (size_t i = 0; i < std::min(found.errors.size(), kShownFindings); ++i)
    std::fprintf(stderr, "flashtool: %s\n", found.errors[i].c_str());
  if (found.errors.size() > kShownFindings)
    std::fprintf(stderr, "flashtool: and %zu more\n", found.errors.size() - kShownFindings);
  fail("the tables fail the district set check; nothing was changed");
}

std::string count(uint64_t n, const char* what) { return std::to_string(n) + " " + what; }

// The store has room for the tables once the files they replace are gone, or the import is
// refused with the figures, and with the largest district of these layouts that would fit.
void check_room(const std::vector<Incoming>& tables) {
  uint64_t needed = 1;  // a write keeps one block in hand beyond the data
  uint64_t room = uint64_t(k_FreeBlockNum) + k_UsedBlockNum;  // garbage is recycled as writes need it
  uint32_t new_entries = 0, free_entries = 0;
  for (const FileEntry& e : k_Flist) free_entries += e.name[0] == 0;
  const Incoming *meters = nullptr, *boxes = nullptr;
  for (const Incoming& t : tables) {
    needed += store_room::blocks_of(t.bytes.size());
    const int h = fs_fexist(t.name.c_str());
    if (h >= 0) room += store_room::blocks_of(k_Flist[h].size);
    else ++new_entries;
    const std::string name = upper(t.name);
    if (name == "DFK.DBF") meters = &t;
    if (name == "BXK.DBF") boxes = &t;
  }
  if (new_entries > free_entries)
    fail("the store's file list has room for " + count(free_entries, "more files") + ", the import adds " +
         std::to_string(new_entries) + "; nothing was changed");
  if (needed <= room) return;
  std::string what = "the tables need " + count(needed, "blocks") + " of " + std::to_string(BLOCK_SIZE) + " bytes (" +
                     count(needed * BLOCK_SIZE, "bytes") + "), the store has " + count(room, "blocks") + " (" +
                     count(room * BLOCK_SIZE, "bytes") + ") for them; nothing was changed";
  if (meters && boxes) {
    const dbf_file::Table m = dbf_file::read(meters->bytes), b = dbf_file::read(boxes->bytes);
    auto layout = [](const Incoming& t, const dbf_file::Table& table) {
      return store_room::Table{t.bytes.size() - table.records.size() * table.record_length, table.record_length};
    };
    const uint64_t others =
        needed - store_room::blocks_of(meters->bytes.size()) - store_room::blocks_of(boxes->bytes.size());
    const uint64_t most = store_room::largest_district(layout(*meters, m), layout(*boxes, b), m.records.size(),
                                                       b.records.size(), room - std::min(room, others));
    char per_box[32];
    const double ratio = double(m.records.size()) / double(std::max<size_t>(b.records.size(), 1));
    std::snprintf(per_box, sizeof per_box, "%.1f", ratio);
    what += ". A district of at most " + count(most, "meters") + " in boxes of " + per_box +
            " meters on average, with these tables' fields, would fit";
  }
  fail(what);
}

// The values written as they are, once everything has been written: status 1 when there are any.
int report_unconverted(const std::vector<std::string>& unconverted) {
  for (const std::string& line : unconverted) std::fprintf(stderr, "flashtool: %s\n", line.c_str());
  return unconverted.empty() ? 0 : 1;
}

}  // namespace

int table_import(const std::vector<std::string>& args) {
  bool enforce = true;
  std::vector<std::string> operands;
  for (const std::string& a : args) {
    if (a == "--unchecked") enforce = false;
    else if (a.starts_with("--")) throw UsageError();
    else operands.push_back(a);
  }
  if (operands.size() < 2) throw UsageError();
  const std::string& image = operands[0];
  ImageStore store(image);
  store.require_sound(true);
  on_store([&] {
    std::vector<Incoming> tables;
    std::set<std::string> names;
    for (size_t i = 1; i < operands.size(); ++i) {
      std::string bytes = read_file(operands[i]);
      const std::string name = store_name(operands[i]);
      check_store_name(name);
      if (!names.insert(upper(name)).second) fail("two files named " + name);
      if (is_csv(operands[i])) bytes = table_from_csv(operands[i], bytes, name, image);
      if (std::string fault = dbf_file::fault(bytes); !fault.empty()) fail(operands[i] + ": " + fault);
      // What the store takes, the back office must be able to take out again as CSV.
      if (std::string why = dbf_file::trip_fault(dbf_file::read(bytes)); !why.empty())
        fail(operands[i] + ": " + why + "; dbf2csv could not give it back");
      tables.push_back({operands[i], name, std::move(bytes)});
    }
    check_district_set(tables, image, enforce);
    check_room(tables);
    // The files replaced go first, so that their room is there for every new one.
    for (const Incoming& t : tables)
      if (fs_fexist(t.name.c_str()) >= 0 && fs_remove(t.name.c_str()) != 0)
        fail(store_error("cannot replace " + t.name));
    for (const Incoming& t : tables) put_file(t.name, t.bytes);
  });
  store.commit();
  print_summary(stdout, "imported " + std::to_string(operands.size() - 1) + " files into " + image);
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
      throw UsageError();
    } else {
      operands.push_back(a);
    }
  }
  if (operands.size() < 2) throw UsageError();
  const std::filesystem::path dir = operands[1];
  if (std::filesystem::exists(dir) && !std::filesystem::is_directory(dir)) fail(operands[1] + " is not a folder");
  ImageStore store(operands[0]);
  store.require_sound(false);
  std::vector<std::pair<std::string, std::string>> files;
  std::vector<std::string> unconverted;  // what the CSV could not carry as csv2dbf reads it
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
      if (csv) {
        try {
          add(csv_name(name), csv_tables::to_csv(name, bytes, unconverted));
        } catch (const std::runtime_error& e) {
          unconverted.push_back(e.what() + std::string("; no CSV written"));
        }
      }
      if (tables) add(name, bytes);
      progress.set(i + 1);
    }
  });
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  if (error) fail("cannot create the folder " + operands[1] + ": " + error.message());
  write_files(files);
  print_summary(stdout, "exported " + std::to_string(files.size()) + " files into " + operands[1]);
  return report_unconverted(unconverted);
}

int table_rm(const std::vector<std::string>& args) {
  if (args.size() != 2) throw UsageError();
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
  if (args.size() != 2) throw UsageError();
  const csv_tables::Layout layout{args[1], [&]() -> std::optional<std::string> {
    if (!std::filesystem::exists(args[1])) return std::nullopt;
    return read_file(args[1]);
  }};
  const std::string table = csv_tables::to_dbf(args[0], read_file(args[0]), layout);
  if (std::string fault = dbf_file::fault(table); !fault.empty())
    fail(args[0] + ": the table would be refused by the terminal: " + fault);
  // Alone, a table of the district set shows only what its own values break.
  district_check::Set set;
  const dbf_file::Table contents = dbf_file::read(table);
  const std::string name = std::filesystem::path(args[1]).filename().string();
  if (district_check::Part* part = district_check::part_named(set, name)) *part = {name, &contents};
  const district_check::Findings found = district_check::check(set);
  for (const auto* list : {&found.errors, &found.warnings})
    for (const std::string& w : *list) std::fprintf(stderr, "warning: %s\n", w.c_str());
  write_files({{args[1], table}});
  print_summary(stdout, "wrote " + args[1] + ": " + std::to_string(dbf_file::read(table).records.size()) + " records");
  return 0;
}

int table_dbf2csv(const std::vector<std::string>& args) {
  if (args.size() != 2) throw UsageError();
  const std::string bytes = read_file(args[0]);
  std::vector<std::string> unconverted;
  write_files({{args[1], csv_tables::to_csv(args[0], bytes, unconverted)}});
  print_summary(args[1] == "-" ? stderr : stdout,
                "wrote " + args[1] + ": " + std::to_string(dbf_file::read(bytes).records.size()) + " records");
  return report_unconverted(unconverted);
}
