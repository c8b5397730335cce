#include "table_commands.h"
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>
#include "csv.h"
#include "db/dbf.h"
#include "dbf_file.h"
#include "district_check.h"
#include "gb2312.h"
#include "image_store.h"
#include "stop.h"
#include "store/filecore.h"
#include "term/target.h"

const char* const table_usage =
    "       flashtool import IMAGE FILE...\n"
    "       flashtool export IMAGE DIR [NAME...]\n"
    "       flashtool rm IMAGE NAME\n"
    "       flashtool csv2dbf CSV DBF\n"
    "       flashtool dbf2csv DBF CSV\n"
    "  import   puts table files into the store as the terminal application's files, each\n"
    "           replacing a file of the same name; a file the terminal could not open is refused\n"
    "  export   writes the application's files (all, or those named) into DIR\n"
    "  rm       removes one of the application's files\n"
    "  csv2dbf  a CSV table (UTF-8, header row NAME:TYPE:LENGTH[:DECIMALS], or only the names\n"
    "           of the fields of the existing DBF) to a dBASE III table in GB2312\n"
    "  dbf2csv  a dBASE table to CSV, the header row giving each field's type and length\n";

namespace {

[[noreturn]] void fail(const std::string& what) { throw std::runtime_error(what); }

int usage(const char* line) {
  std::fprintf(stderr, "usage: flashtool %s\n", line);
  return 2;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) fail("cannot read " + path);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (in.bad()) fail("cannot read " + path);
  return bytes.str();
}

// Several files in one step: each goes to a temporary name first and is renamed only when all
// have been written, so a failure leaves none of them.
void write_files(const std::vector<std::pair<std::string, std::string>>& files) {
  std::vector<std::string> written;
  auto discard = [&] {
    for (const std::string& tmp : written) std::remove(tmp.c_str());
  };
  for (const auto& [path, bytes] : files) {
    const std::string tmp = path + ".tmp";
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    written.push_back(tmp);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    if (!out.flush()) {
      discard();
      fail("cannot write " + path);
    }
  }
  for (size_t i = 0; i < files.size(); ++i) {
    if (std::rename(written[i].c_str(), files[i].first.c_str()) != 0) {
      discard();
      fail("cannot write " + files[i].first);
    }
  }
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

void put_file(const std::string& name, const std::string& bytes) {
  if (fs_fexist(name.c_str()) >= 0 && fs_remove(name.c_str()) != 0) fail(store_error("cannot replace " + name));
  const int handle = fs_open(name.c_str(), 2);
  if (handle < 0) fail(store_error("cannot create " + name));
  const int32_t written = fs_write(handle, bytes.data(), int32_t(bytes.size()));
  fs_close(handle);
  if (written != int32_t(bytes.size())) fail(store_error("cannot write " + name));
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

dbf_file::Date today() {
  const std::time_t t = std::time(nullptr);
  std::tm local{};
  localtime_r(&t, &local);
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

std::string at(size_t line, size_t column) {
  return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

// The fields a CSV's header row names: full field cells, or the names of the fields of the
// table already at dbf_path, in its order.
std::vector<dbf_file::Field> header_fields(const csv::Row& header, const std::string& dbf_path) {
  std::vector<dbf_file::Field> fields;
  size_t typed = 0;
  for (const std::string& cell : header.cells) typed += cell.find(':') != std::string::npos;
  if (typed == header.cells.size()) {
    std::set<std::string> names;
    for (size_t c = 0; c < header.cells.size(); ++c) {
      try {
        fields.push_back(dbf_file::parse_field_cell(header.cells[c]));
      } catch (const std::runtime_error& e) {
        fail(at(header.line, c + 1) + ": " + e.what());
      }
      if (!names.insert(upper(fields.back().name)).second)
        fail(at(header.line, c + 1) + ": the field " + fields.back().name + " comes twice");
    }
    return fields;
  }
  if (typed != 0)
    fail("line " + std::to_string(header.line) +
         ": give every field as NAME:TYPE:LENGTH, or only names to take the layout of " + dbf_path);
  if (!std::filesystem::exists(dbf_path))
    fail("line " + std::to_string(header.line) + ": the header row has no types and lengths, and there is no " +
         dbf_path + " to take them from");
  dbf_file::Table existing;
  try {
    existing = dbf_file::read(read_file(dbf_path));
  } catch (const std::runtime_error& e) {
    fail(dbf_path + ": " + e.what());
  }
  if (existing.fields.size() != header.cells.size())
    fail("line " + std::to_string(header.line) + ": " + std::to_string(header.cells.size()) + " columns, " +
         dbf_path + " has " + std::to_string(existing.fields.size()) + " fields");
  for (size_t c = 0; c < header.cells.size(); ++c) {
    const dbf_file::Field& f = existing.fields[c];
    if (upper(header.cells[c]) != upper(f.name))
      fail(at(header.line, c + 1) + ": \"" + header.cells[c] + "\", but field " + std::to_string(c + 1) +
           " of " + dbf_path + " is " + f.name);
    try {
      dbf_file::parse_field_cell(dbf_file::field_cell(f));  // a layout csv2dbf can write again
    } catch (const std::runtime_error& e) {
      fail(dbf_path + ": " + e.what());
    }
  }
  return existing.fields;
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
  std::vector<std::pair<std::string, std::string>> tables;
  std::set<std::string> names;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string name = std::filesystem::path(args[i]).filename().string();
    check_store_name(name);
    if (!names.insert(upper(name)).second) fail("two files named " + name);
    std::string bytes = read_file(args[i]);
    if (std::string fault = dbf_file::fault(bytes); !fault.empty()) fail(args[i] + ": " + fault);
    tables.emplace_back(name, std::move(bytes));
  }
  ImageStore store(args[0]);
  on_store([&] {
    for (const auto& [name, bytes] : tables) put_file(name, bytes);
    warn_unwalkable_links();
  });
  store.commit();
  return 0;
}

int table_export(const std::vector<std::string>& args) {
  if (args.size() < 2) return usage("export IMAGE DIR [NAME...]");
  const std::filesystem::path dir = args[1];
  if (!std::filesystem::is_directory(dir)) fail(args[1] + " is not a folder");
  ImageStore store(args[0]);
  std::vector<std::pair<std::string, std::string>> files;
  on_store([&] {
    std::vector<std::string> names(args.begin() + 2, args.end());
    if (names.empty()) names = application_files();
    for (const std::string& name : names) {
      check_store_name(name);
      if (name == "." || name == ".." || name.find('/') != std::string::npos)
        fail("\"" + name + "\" cannot be a file name on this computer");
      files.emplace_back((dir / name).string(), get_file(name));
    }
  });
  write_files(files);
  return 0;
}

int table_rm(const std::vector<std::string>& args) {
  if (args.size() != 2) return usage("rm IMAGE NAME");
  check_store_name(args[1]);
  ImageStore store(args[0]);
  on_store([&] {
    if (fs_fexist(args[1].c_str()) < 0) fail("no file " + args[1] + " in the store");
    if (fs_remove(args[1].c_str()) != 0) fail(store_error("cannot remove " + args[1]));
  });
  store.commit();
  return 0;
}

int table_csv2dbf(const std::vector<std::string>& args) {
  if (args.size() != 2) return usage("csv2dbf CSV DBF");
  std::vector<csv::Row> rows;
  try {
    rows = csv::parse(read_file(args[0]));
  } catch (const std::runtime_error& e) {
    fail(args[0] + ": " + e.what());
  }
  if (rows.empty()) fail(args[0] + ": no header row");
  std::vector<dbf_file::Field> fields;
  try {
    fields = header_fields(rows[0], args[1]);
  } catch (const std::runtime_error& e) {
    fail(args[0] + ": " + e.what());
  }
  std::vector<std::vector<std::string>> records;
  for (size_t r = 1; r < rows.size(); ++r) {
    const csv::Row& row = rows[r];
    if (row.cells.size() != fields.size())
      fail(args[0] + ": line " + std::to_string(row.line) + ": " + std::to_string(row.cells.size()) +
           " columns, the header row has " + std::to_string(fields.size()));
    std::vector<std::string> record;
    for (size_t c = 0; c < fields.size(); ++c) {
      try {
        record.push_back(dbf_file::field_bytes(fields[c], gb2312::from_utf8(row.cells[c])));
      } catch (const gb2312::CodecError& e) {
        fail(args[0] + ": " + at(row.line, c + 1) + ": " + e.what + " (character " +
             std::to_string(e.character) + " of the value)");
      } catch (const std::runtime_error& e) {
        fail(args[0] + ": " + at(row.line, c + 1) + ": " + e.what());
      }
    }
    records.push_back(std::move(record));
  }
  const std::string name = std::filesystem::path(args[1]).filename().string();
  for (const std::string& w : district_check::warnings(name, dbf_file::Table{fields, records}, district_check::kUnknown))
    std::fprintf(stderr, "%s\n", w.c_str());
  write_files({{args[1], dbf_file::build(fields, records, today())}});
  return 0;
}

int table_dbf2csv(const std::vector<std::string>& args) {
  if (args.size() != 2) return usage("dbf2csv DBF CSV");
  dbf_file::Table table;
  try {
    table = dbf_file::read(read_file(args[0]));
  } catch (const std::runtime_error& e) {
    fail(args[0] + ": " + e.what());
  }
  std::vector<std::string> header;
  for (const dbf_file::Field& f : table.fields) header.push_back(dbf_file::field_cell(f));
  std::string out = csv::format(header);
  for (size_t r = 0; r < table.records.size(); ++r) {
    std::vector<std::string> cells;
    for (size_t c = 0; c < table.fields.size(); ++c) {
      try {
        cells.push_back(gb2312::to_utf8(table.records[r][c]));
      } catch (const gb2312::CodecError& e) {
        fail(args[0] + ": record " + std::to_string(r + 1) + ", field " + table.fields[c].name + ": " + e.what);
      }
    }
    out += csv::format(cells);
  }
  write_files({{args[1], out}});
  return 0;
}
