// flashtool's table commands, run as the back office runs them: round trips through CSV, the
// dBASE tables and an image's store, and the refusals of bad input that leave everything as it
// was.
#include <gtest/gtest.h>
#include <ctime>
#include <sys/stat.h>
#include <sys/wait.h>
#include <csignal>
#include <unistd.h>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>
#include "command_run.h"
#include "scratch_dir.h"

namespace {

namespace fs = std::filesystem;

using test::file_text;

void write(const fs::path& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

struct Result {
  int status;
  std::string errors;  // standard error
};

Result flashtool(const std::string& args, const fs::path& dir, const std::string& out = "/dev/null") {
  const fs::path errors = dir / "stderr.txt";
  const int status = std::system((std::string(FLASHTOOL) + " " + args + " >" + out + " 2>" + errors.string()).c_str());
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, file_text(errors)};
}

class Tables : public ::testing::Test {
 protected:

  Result run(const std::string& args) { return flashtool(args, dir); }
  std::string path(const std::string& name) const { return (dir / name).string(); }
  // A table written by csv2dbf from this CSV text.
  std::string table(const std::string& name, const std::string& csv) {
    write(dir / (name + ".csv"), csv);
    const Result r = run("csv2dbf " + path(name + ".csv") + " " + path(name));
    EXPECT_EQ(r.status, 0) << r.errors;
    return file_text(dir / name);
  }
  std::string new_image() {
    const Result r = run("create " + path("t.img"));
    EXPECT_EQ(r.status, 0) << r.errors;
    return path("t.img");
  }
  // The files in the folder, without the captured standard error.
  std::vector<std::string> files_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
      if (e.path().filename() != "stderr.txt") names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  test::ScratchDir scratch{"flashtool_tables"};
  const fs::path dir = scratch.path();
};

const char* const kDemo[] = {"tqk", "bxk", "dfk"};

}  // namespace

TEST_F(Tables, DemoDistrictRoundTripThroughTheStore) {
  const std::string image = new_image();
  std::string dbfs;
  for (const char* t : kDemo) {
    const std::string csv = std::string(DEMO_DIR) + "/" + t + ".csv";
    ASSERT_EQ(run("csv2dbf " + csv + " " + path(std::string(t) + ".dbf")).status, 0);
    dbfs += " " + path(std::string(t) + ".dbf");
  }
  Result r = run("import " + image + dbfs);
  ASSERT_EQ(r.status, 0) << r.errors;
  fs::create_directories(dir / "out");
  r = run("export " + image + " " + path("out"));
  ASSERT_EQ(r.status, 0) << r.errors;
  EXPECT_EQ(files_in(dir / "out"), (std::vector<std::string>{"bxk.dbf", "dfk.dbf", "tqk.dbf"}));
  for (const char* t : kDemo) {
    const std::string name = std::string(t) + ".dbf";
    EXPECT_EQ(file_text(dir / "out" / name), file_text(dir / name)) << name;
    r = run("dbf2csv " + path("out/" + name) + " " + path("out/" + std::string(t) + ".csv"));
    ASSERT_EQ(r.status, 0) << r.errors;
    EXPECT_EQ(file_text(dir / "out" / (std::string(t) + ".csv")), file_text(std::string(DEMO_DIR) + "/" + t + ".csv")) << t;
  }
  // A tag for each of the 12 box records, the last included, and for none past them.
  r = run("tag " + image + " 12 " + path("12.mfd"));
  EXPECT_EQ(r.status, 0) << r.errors;
  r = run("tag " + image + " 13 " + path("13.mfd"));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.errors.find("the box table has 12 records, not 13"), std::string::npos) << r.errors;
}

TEST_F(Tables, CsvValuesThatNeedQuotingRoundTrip) {
  const std::string csv =
      "NAME:C:20,NOTE:C:30,N:N:8:2,D:D:8,L:L:1\n"
      "\"Wang, Xiulan\",\"say \"\"hi\"\"\",-12.5,20090615,T\n"
      "  leading,\"two\nlines\",,,\n"
      "王秀兰,幸福路18号,0.25,20091231,?\n"
      "李二,,,20090101,\n";
  // and fields as wide as each type may be, under a name as long as a field's may be
  const std::string widest = "CHARACTERS:C:254,N:N:20:2\n" + std::string(254, 'x') + ",1.25\n";
  for (const std::string& text : {csv, widest}) {
    table("q.dbf", text);
    const Result r = run("dbf2csv " + path("q.dbf") + " " + path("back.csv"));
    ASSERT_EQ(r.status, 0) << r.errors;
    EXPECT_EQ(file_text(dir / "back.csv"), text);
  }
}

TEST_F(Tables, TheTableFormat) {
  // The day of the last update, as the clock gives it before and after the table is made.
  auto today = [] {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return std::string{char(local.tm_year), char(local.tm_mon + 1), char(local.tm_mday)};
  };
  const std::string before = today();
  const std::string t = table("f.dbf", "BXH:C:4,BS:N:5:1\nab,1.5\n");
  ASSERT_EQ(t.size(), 32u + 2 * 32 + 1 + 10 + 1);
  EXPECT_EQ(t[0], 0x03);
  EXPECT_TRUE(t.substr(1, 3) == before || t.substr(1, 3) == today());  // years counted from 1900
  EXPECT_EQ(t[4], 1);
  EXPECT_EQ(uint8_t(t[8]) | uint8_t(t[9]) << 8, 97);
  EXPECT_EQ(t[10], 10);
  EXPECT_EQ(uint8_t(t[29]), 0x7A);  // Chinese code page
  EXPECT_EQ(t.substr(32, 4), std::string("BXH\0", 4));
  EXPECT_EQ(t[32 + 11], 'C');
  EXPECT_EQ(t[64 + 16], 5);
  EXPECT_EQ(t[64 + 17], 1);
  EXPECT_EQ(t[96], 0x0D);
  EXPECT_EQ(t.substr(97), " ab    1.5\x1A");
}

// A bad CSV is refused with its line and column, and nothing is written.
namespace {

// A header row of n one-byte character fields.
std::string fields(int n) {
  std::string header;
  for (int i = 0; i < n; ++i) header += (i ? ",F" : "F") + std::to_string(i) + ":C:1";
  return header;
}

}  // namespace

TEST_F(Tables, BadCsvNamesTheLineAndColumn) {
  struct Case {
    std::string csv;
    std::string message;
  } cases[] = {
      {"A:C:4,B:N:3\nx,1\ny\n", "line 3: 1 columns, the header row has 2"},
      {"A:C:4,B:N:3\nx,1,2\n", "line 2: 3 columns"},
      {"A:C:8\nab\n€uro\n", "line 3, column 1: the character \"€\" (U+20AC) has no GB2312 code (character 1 of"},
      {"A:C:8\nab\n表€\n", "the character \"€\" (U+20AC) has no GB2312 code (character 2 of the value)"},
      {"A:C:8\n\xF0\x9F\x98\x83\n", "(U+1F603) has no GB2312 code"},
      {"A:C:8,B:C:8\nab,x\xFFy\n", "line 2, column 2: the byte FF is not UTF-8"},
      {"A:C:2\nabc\n", "line 2, column 1: the value is 3 bytes long, field A holds 2"},
      {"A:C:2\nab\n\nabc\n", "line 4, column 1: the value is 3 bytes long"},  // an empty line counts
      {"A:C:4\n表箱号\n", "line 2, column 1: the value is 6 bytes long"},
      {"N:N:5\n12a\n", "line 2, column 1: \"12a\" is not a number"},
      {"N:N:5:1\n.\n", "line 2, column 1: \".\" is not a number"},
      {"N:N:5:1\n1.25\n", "line 2, column 1: \"1.25\" has 2 decimals"},
      {"N:N:3\n1234\n", "line 2, column 1: \"1234\" is wider than field N"},
      {"D:D:8\n2009-6-1\n", "line 2, column 1: \"2009-6-1\" is not a date"},
      {"D:D:8\n20091301\n", "line 2, column 1: \"20091301\" is not a date"},
      {"D:D:8\n20090132\n", "line 2, column 1: \"20090132\" is not a date"},
      {"L:L:1\nX\n", "line 2, column 1: \"X\" is not T, F, Y, N or ?"},
      {"A:X:4\n", "line 1, column 1: A: the type \"X\" is not C, N, F, D or L"},
      {"A:C:4,A:C:2\n", "line 1, column 2: the field A comes twice"},
      {"A:C:0\n", "line 1, column 1: A: a C field is 1 to 254 bytes long"},
      {"A:C:255\n", "line 1, column 1: A: a C field is 1 to 254 bytes long"},
      {"N:N:21\n", "line 1, column 1: N: an N field is 1 to 20 bytes long"},
      {"A:C:4x\n", "\"4x\" is not a number"},
      {"A:C:4:0:1\n", "\"A:C:4:0:1\" is not NAME:TYPE:LENGTH or NAME:TYPE:LENGTH:DECIMALS"},
      {fields(129) + "\n", "a table has 1 to 128 fields"},
      {"TOOLONGNAME1:C:4\n", "line 1, column 1: the field name"},
      {"A:C:4,B\n", "line 1: give every field as NAME:TYPE:LENGTH"},
      {"A,B\nx,y\n", "there is no"},
      {"A:C:4\n\"open\n", "line 2: a quote is not closed"},
      {std::string("A:C:4,B:C:4\nab,c\0d\n", 18), "line 2, column 2: the value holds a NUL byte"},
      {std::string("A:C:4\n\"a\nb\0\"\n", 13), "line 3, column 1: the value holds a NUL byte"},
      {"", "no header row"},
  };
  for (const Case& c : cases) {
    write(dir / "in.csv", c.csv);
    const Result r = run("csv2dbf " + path("in.csv") + " " + path("out.dbf"));
    EXPECT_EQ(r.status, 1) << c.csv;
    EXPECT_NE(r.errors.find(c.message), std::string::npos) << r.errors;
    EXPECT_NE(r.errors.find(path("in.csv")), std::string::npos) << r.errors;
    EXPECT_FALSE(fs::exists(dir / "out.dbf")) << c.csv;
    EXPECT_FALSE(fs::exists(dir / "out.dbf.tmp")) << c.csv;
  }
}

TEST_F(Tables, HeaderOfNamesTakesTheExistingLayout) {
  table("t.dbf", "BXH:C:6,BS:N:3\n010001,4\n");
  write(dir / "names.csv", "bxh,BS\n010002,12\n010003,\n");
  Result r = run("csv2dbf " + path("names.csv") + " " + path("t.dbf"));
  ASSERT_EQ(r.status, 0) << r.errors;
  r = run("dbf2csv " + path("t.dbf") + " " + path("back.csv"));
  ASSERT_EQ(r.status, 0) << r.errors;
  EXPECT_EQ(file_text(dir / "back.csv"), "BXH:C:6,BS:N:3\n010002,12\n010003,\n");
  const std::string now = file_text(dir / "t.dbf");
  write(dir / "other.csv", "BXH,COUNT\n010002,12\n");
  r = run("csv2dbf " + path("other.csv") + " " + path("t.dbf"));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.errors.find("line 1, column 2: \"COUNT\", but field 2 of " + path("t.dbf") + " is BS"), std::string::npos)
      << r.errors;
  EXPECT_EQ(file_text(dir / "t.dbf"), now);
}

namespace {

// Table files that libuse refuses, each made from a good one, and the fault flashtool names.
struct Damage {
  const char* what;
  std::string (*make)(std::string good);
  const char* message;
};

void put16(std::string& s, size_t at, unsigned v) {
  s[at] = char(v & 0xFF);
  s[at + 1] = char(v >> 8);
}

const Damage kDamages[] = {
    {"empty", [](std::string) { return std::string(); }, "the file is empty"},
    {"short header", [](std::string g) { return g.substr(0, 20); }, "the file ends inside its header (20 bytes)"},
    {"more records", [](std::string g) { g[4] = 3; return g; },
     "the header counts 3 records of 11 bytes after a header of 97, but the file holds only 120 bytes"},
    {"no end mark", [](std::string g) { g.resize(96); return g; }, "the field descriptors are not ended by 0x0D"},
    {"field beyond the record", [](std::string g) { g[10] = 8; return g; },
     "the fields take 11 bytes of a record, the record length is 8"},
    {"header beyond 4160", [](std::string g) { put16(g, 8, 4200); return g + std::string(4200, ' '); },
     "the header length 4200 is beyond 4160 bytes"},
    {"header inside the descriptors", [](std::string g) { put16(g, 8, 64); return g; },
     "the header length 64 leaves no room for the field descriptors"},
    {"version", [](std::string g) { g[0] = 0x04; return g; }, "the version byte 0x04 is not one of a dBASE table"},
    {"type", [](std::string g) { g[64 + 11] = 'I'; return g; },
     "field 2 (BS) has the type \"I\", which the terminal does not read"},
    {"length 0", [](std::string g) { g[64 + 16] = 0; return g; }, "field 2 (BS) has length 0"},
};

}  // namespace

TEST_F(Tables, ImportRefusesDamagedTablesAndLeavesTheImage) {
  const std::string good = table("good.dbf", "BXH:C:4,BS:N:6\nab,1\nc,22\n");
  ASSERT_EQ(good.size(), 120u);
  const std::string image = new_image();
  ASSERT_EQ(run("import " + image + " " + path("good.dbf")).status, 0);
  const std::string before = file_text(image);
  for (const Damage& d : kDamages) {
    write(dir / "bad.dbf", d.make(good));
    Result r = run("import " + image + " " + path("good.dbf") + " " + path("bad.dbf"));
    EXPECT_EQ(r.status, 1) << d.what;
    EXPECT_NE(r.errors.find(path("bad.dbf") + ": " + d.message), std::string::npos) << d.what << ": " << r.errors;
    EXPECT_TRUE(file_text(image) == before) << d.what;
    r = run("dbf2csv " + path("bad.dbf") + " " + path("bad.csv"));
    EXPECT_EQ(r.status, 1) << d.what;
    EXPECT_NE(r.errors.find(d.message), std::string::npos) << d.what << ": " << r.errors;
    EXPECT_FALSE(fs::exists(dir / "bad.csv")) << d.what;
  }
}

// Tables libuse opens but csv2dbf could not make again from dbf2csv's CSV: import refuses
// them, naming the record, the field and the reason; dbf2csv writes every value as the table
// holds it, says which it could not convert, and exits 1.
struct OneWay {
  const char* what;
  std::string (*make)(std::string good);
  const char* message;
  const char* csv;  // what dbf2csv writes
};
const OneWay kOneWayTables[] = {
    {"text in a number field", [](std::string g) { g.replace(97 + 5, 6, "   abc"); return g; },
     "record 1, field BS: \"abc\" is not a number", "BXH:C:4,BS:N:6\nab,abc\nc,22\n"},
    {"a lone point", [](std::string g) { g.replace(97 + 5, 6, "     ."); return g; },
     "record 1, field BS: \".\" is not a number", "BXH:C:4,BS:N:6\nab,.\nc,22\n"},
    {"two points", [](std::string g) { g.replace(108 + 5, 6, " 1.2.3"); return g; },
     "record 2, field BS: \"1.2.3\" is not a number", "BXH:C:4,BS:N:6\nab,1\nc,1.2.3\n"},
    {"decimals the field has not", [](std::string g) { g.replace(97 + 5, 6, "   1.5"); return g; },
     "record 1, field BS: \"1.5\" has 1 decimals, field BS 0", "BXH:C:4,BS:N:6\nab,1.5\nc,22\n"},
    {"a byte that is not GB2312", [](std::string g) { g[97 + 2] = char(0x80); return g; },
     "record 1, field BXH: ", "BXH:C:4,BS:N:6\na\x80,1\nc,22\n"},
    {"a record marked deleted", [](std::string g) { g[108] = '*'; return g; }, "record 2 is marked deleted",
     "BXH:C:4,BS:N:6\nab,1\nc,22\n"},
    {"a field name CSV cannot carry", [](std::string g) { g[33] = '-'; return g; },
     "field B-H: the field name \"B-H\" is not", "B-H:C:4,BS:N:6\nab,1\nc,22\n"},
};

TEST_F(Tables, ATableThatCannotMakeTheTripIsRefusedByImportAndWrittenByDbf2csv) {
  const std::string good = table("good.dbf", "BXH:C:4,BS:N:6\nab,1\nc,22\n");
  const std::string image = new_image();
  const std::string before = file_text(image);
  for (const OneWay& d : kOneWayTables) {
    write(dir / "bad.dbf", d.make(good));
    Result r = run("dbf2csv " + path("bad.dbf") + " " + path("bad.csv"));
    EXPECT_EQ(r.status, 1) << d.what;
    EXPECT_NE(r.errors.find(path("bad.dbf") + ": " + d.message), std::string::npos) << d.what << ": " << r.errors;
    EXPECT_EQ(file_text(dir / "bad.csv"), d.csv) << d.what;
    r = run("import " + image + " " + path("bad.dbf"));
    EXPECT_EQ(r.status, 1) << d.what;
    EXPECT_NE(r.errors.find(d.message), std::string::npos) << d.what << ": " << r.errors;
    EXPECT_TRUE(file_text(image) == before) << d.what;
  }
  // A point at either end still makes a number.
  write(dir / "points.csv", "BS:N:6:2\n310.\n.41\n");
  ASSERT_EQ(run("csv2dbf " + path("points.csv") + " " + path("points.dbf")).status, 0);
  const Result r = run("dbf2csv " + path("points.dbf") + " " + path("points.out.csv"));
  EXPECT_EQ(r.status, 0) << r.errors;
  EXPECT_EQ(file_text(dir / "points.out.csv"), file_text(dir / "points.csv"));
}

TEST_F(Tables, ImportReplacesExportNamesRemove) {
  const std::string image = new_image();
  table("a.dbf", "X:C:3\none\n");
  table("b.dbf", "X:C:3\ntwo\n");
  ASSERT_EQ(run("import " + image + " " + path("a.dbf") + " " + path("b.dbf")).status, 0);
  const std::string newer = table("a.dbf", "X:C:3\nnew\nrow\n");
  ASSERT_EQ(run("import " + image + " " + path("a.dbf")).status, 0);
  fs::create_directories(dir / "out");
  Result r = run("export " + image + " " + path("out") + " A.DBF");  // names match without regard to case
  ASSERT_EQ(r.status, 0) << r.errors;
  EXPECT_EQ(files_in(dir / "out"), std::vector<std::string>{"A.DBF"});
  EXPECT_EQ(file_text(dir / "out" / "A.DBF"), newer);

  // A name that is not there: nothing at all is written.
  fs::remove_all(dir / "out");
  fs::create_directories(dir / "out");
  r = run("export " + image + " " + path("out") + " a.dbf c.dbf");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.errors.find("no file c.dbf in the store"), std::string::npos) << r.errors;
  EXPECT_TRUE(files_in(dir / "out").empty());
  // A missing folder is made; a file in the folder's place is refused.
  ASSERT_EQ(run("export " + image + " " + path("made/here") + " a.dbf").status, 0);
  EXPECT_EQ(files_in(dir / "made/here"), std::vector<std::string>{"a.dbf"});
  r = run("export " + image + " " + path("made/here/a.dbf"));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.errors.find("is not a folder"), std::string::npos) << r.errors;

  const std::string before = file_text(image);
  r = run("rm " + image + " c.dbf");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.errors.find("no file c.dbf in the store"), std::string::npos) << r.errors;
  EXPECT_TRUE(file_text(image) == before);
  ASSERT_EQ(run("rm " + image + " b.dbf").status, 0);
  r = run("export " + image + " " + path("out"));
  ASSERT_EQ(r.status, 0) << r.errors;
  EXPECT_EQ(files_in(dir / "out"), std::vector<std::string>{"a.dbf"});
}

// The back office's CSV files go into the store in one step and come out again the same.
TEST_F(Tables, ImportTakesCsvAndExportWritesIt) {
  const std::string image = new_image();
  std::string csvs;
  for (const char* t : kDemo) csvs += " " + std::string(DEMO_DIR) + "/" + t + ".csv";
  Result r = run("import " + image + csvs);
  ASSERT_EQ(r.status, 0) << r.errors;
  r = run("export " + image + " " + path("csv") + " --csv-only");
  ASSERT_EQ(r.status, 0) << r.errors;
  EXPECT_EQ(files_in(dir / "csv"), (std::vector<std::string>{"bxk.csv", "dfk.csv", "tqk.csv"}));
  for (const char* t : kDemo) {
    const std::string name = std::string(t) + ".csv";
    EXPECT_EQ(file_text(dir / "csv" / name), file_text(std::string(DEMO_DIR) + "/" + name)) << name;
  }
  // A header of names only takes the layout of the table already in the store.
  write(dir / "tqk.csv", "TQBH,TQMC,QSBX,BXSL\n3301020001,城东变1号台区,1,5\n");
  ASSERT_EQ(run("import " + image + " " + path("tqk.csv")).status, 0);
  r = run("export " + image + " " + path("both") + " tqk.dbf --csv");
  ASSERT_EQ(r.status, 0) << r.errors;
  EXPECT_EQ(files_in(dir / "both"), (std::vector<std::string>{"tqk.csv", "tqk.dbf"}));
  EXPECT_EQ(file_text(dir / "both" / "tqk.csv"), "TQBH:C:16,TQMC:C:20,QSBX:N:7,BXSL:N:7\n3301020001,城东变1号台区,1,5\n");
}

// A bad CSV names its file, line and column, and the image stays as it was.
TEST_F(Tables, CsvImportErrorsNameTheFileLineAndColumn) {
  const std::string image = new_image();
  table("a.dbf", "X:C:3\none\n");
  ASSERT_EQ(run("import " + image + " " + path("a.dbf")).status, 0);
  const std::string before = file_text(image);
  // A names-only header takes the layout of the store's table of the same name (bad.dbf: none).
  struct Case {
    std::string file, csv, message;
  } cases[] = {
      {"bad.csv", "X:C:3,N:N:4\nab,1\ncd,12x4\n", "line 3, column 2: \"12x4\" is not a number"},
      {"bad.csv", "X:C:3\nabcd\n", "line 2, column 1: the value is 4 bytes long, field X holds 3"},
      {"bad.csv", "X:C:3,N:N:4\nab\n", "line 2: 1 columns, the header row has 2"},
      {"bad.csv", "X,N\nab,1\n", "line 1: the header row has no types and lengths, and there is no bad.dbf in " + image},
      {"a.csv", "X,Y\nab,1\n", "line 1: 2 columns, a.dbf in " + image + " has 1 fields"},
  };
  for (const Case& c : cases) {
    write(dir / c.file, c.csv);
    const Result r = run("import " + image + " " + path(c.file));
    EXPECT_EQ(r.status, 1) << c.csv;
    EXPECT_NE(r.errors.find(path(c.file) + ": " + c.message), std::string::npos) << r.errors;
    EXPECT_TRUE(file_text(image) == before) << c.csv;
  }
}

TEST_F(Tables, UsageAndFileErrors) {
  for (const char* args : {"import", "export x", "export x y --tables", "rm x", "csv2dbf x", "dbf2csv x y z", "report",
                           "report x y", "report x --html"})
    EXPECT_EQ(run(args).status, 2) << args;
  const std::string image = new_image();
  Result r = run("import " + image + " " + path("missing.dbf"));
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.errors.find("missing.dbf: cannot open the file"), std::string::npos) << r.errors;
  // Inputs that could be endless are refused by their type before anything is read.
  ASSERT_EQ(mkfifo(path("fifo.dbf").c_str(), 0600), 0);
  for (const std::string& bad : {path("fifo.dbf"), dir.string(), std::string("/dev/zero")})
    for (const std::string& args : {"import " + image + " " + bad, "dbf2csv " + bad + " " + path("o.csv"),
                                    "csv2dbf " + bad + " " + path("o.dbf")}) {
      r = run(args);
      EXPECT_EQ(r.status, 2) << args;
      EXPECT_NE(r.errors.find(bad + ": is a "), std::string::npos) << r.errors;
    }
  table("a-name-longer-than-16.dbf", "X:C:3\none\n");
  r = run("import " + image + " " + path("a-name-longer-than-16.dbf"));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.errors.find("1 to 16 bytes"), std::string::npos) << r.errors;
  // Names as the store compares them: 16 bytes at most, and two that differ only in case are one.
  table("sixteen-byte.dbf", "X:C:3\none\n");
  table("seventeen-byt.dbf", "X:C:3\none\n");
  table("A.DBF", "X:C:3\ntwo\n");
  table("a.dbf", "X:C:3\none\n");
  ASSERT_EQ(run("import " + image + " " + path("sixteen-byte.dbf")).status, 0);
  const std::string before = file_text(image);
  for (const std::string& files : {path("seventeen-byt.dbf"), path("a.dbf") + " " + path("A.DBF")}) {
    r = run("import " + image + " " + files);
    EXPECT_EQ(r.status, 1) << files;
    EXPECT_TRUE(file_text(image) == before) << files;
  }
  EXPECT_NE(r.errors.find("two files named A.DBF"), std::string::npos) << r.errors;
  write(dir / "small.img", "not an image");
  r = run("import " + path("small.img") + " " + path("a.dbf"));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.errors.find("not a flash image"), std::string::npos) << r.errors;
  // An output whose new file cannot be made (its temporary's name is a folder's) is an error,
  // and nothing takes the output's place.
  fs::create_directory(dir / "o.csv.tmp");
  r = run("dbf2csv " + path("a.dbf") + " " + path("o.csv"));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.errors.find("cannot write " + path("o.csv")), std::string::npos) << r.errors;
  EXPECT_FALSE(fs::exists(dir / "o.csv"));
}

// A day whose readings the CSV cannot carry as csv2dbf reads it: export writes every table, the
// DBF files byte for byte and the CSV with each value as stored, names each value it could not
// convert, and exits 1 once all is written. The report lists the reading that is no number.
TEST_F(Tables, ExportWritesEveryValueOfADayAndSaysWhichItCouldNotConvert) {
  std::string flash = file_text(BOXREADER_DEMO_IMAGE);
  auto patch = [&](const std::string& from, const std::string& to) {
    const size_t at = flash.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    flash.replace(at, to.size(), to);
  };
  patch("     12631", "         .");  // meter 1's end reading, in the table's data block
  patch("      8498", "      310.");  // meter 2's: a number
  patch("\xCD\xF5\xD0\xE3", "\x80\xF5\xD0\xE3");  // 王秀兰, the name of meter 1, no longer GB2312
  const std::string image = path("day.img");
  write(image, flash);
  Result r = run("export " + image + " " + path("out") + " --csv");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(files_in(dir / "out"),
            (std::vector<std::string>{"bxk.csv", "bxk.dbf", "dfk.csv", "dfk.dbf", "tqk.csv", "tqk.dbf"}));
  EXPECT_NE(r.errors.find("flashtool: dfk.dbf: record 1, field ZM: \".\" is not a number"), std::string::npos) << r.errors;
  EXPECT_NE(r.errors.find("flashtool: dfk.dbf: record 1, field HM: "), std::string::npos) << r.errors;
  EXPECT_EQ(r.errors.find("record 2"), std::string::npos) << r.errors;
  const std::string dfk = file_text(dir / "out" / "dfk.dbf");
  EXPECT_TRUE(flash.find(dfk) != std::string::npos) << "the table as the store holds it";
  const std::string csv = file_text(dir / "out" / "dfk.csv");
  EXPECT_NE(csv.find(",.,174,"), std::string::npos);
  EXPECT_NE(csv.find(",310.,156,"), std::string::npos);
  EXPECT_NE(csv.find(",\x80\xF5\xD0\xE3"), std::string::npos) << "the bytes as stored";
  ASSERT_EQ(run("export " + image + " " + path("plain")).status, 0) << "the tables alone convert nothing";

  r = flashtool("report " + image + " --lang en", dir, path("report.txt"));
  EXPECT_EQ(r.status, 1) << "the report names what it cannot show";
  write(dir / "day.img", flash.replace(flash.find("\x80\xF5\xD0\xE3"), 4, "\xCD\xF5\xD0\xE3"));
  r = flashtool("report " + image + " --lang en", dir, path("report.txt"));
  EXPECT_EQ(r.status, 0) << r.errors;
  const std::string report = file_text(dir / "report.txt");
  const size_t second_look = report.find("Readings worth a second look");
  ASSERT_NE(second_look, std::string::npos) << report;
  EXPECT_NE(report.find("end reading not a number", second_look), std::string::npos) << report;
  EXPECT_EQ(report.find("not a number", report.find("not a number") + 1), std::string::npos) << "310. is a number";
}

// Outputs that are not regular files are written in place: the reader of a FIFO gets the
// table, standard output takes "-", and a device that refuses the bytes is an error.
TEST_F(Tables, OutputsThatAreNotFilesAreWrittenInPlace) {
  const std::string t = path("t.dbf");
  table("t.dbf", "X:C:3\none\n");
  const std::string expected = "X:C:3\none\n";
  const std::string image = BOXREADER_DEMO_IMAGE;
  for (const std::string& command : {"dbf2csv " + t + " ", "report " + image + " --lang en --csv "}) {
    ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);
    ASSERT_EQ(std::system(("cat " + path("fifo") + " > " + path("got") + " &").c_str()), 0);
    const Result r = run(command + path("fifo"));
    EXPECT_EQ(r.status, 0) << command << r.errors;
    struct stat s {};
    ASSERT_EQ(stat(path("fifo").c_str(), &s), 0);
    EXPECT_TRUE(S_ISFIFO(s.st_mode)) << command << ": the FIFO is still there";
    for (int i = 0; i < 200 && file_text(dir / "got").empty(); ++i) usleep(10000);
    if (command.starts_with("dbf2csv")) EXPECT_EQ(file_text(dir / "got"), expected);
    else EXPECT_TRUE(file_text(dir / "got").starts_with("district,district name,box")) << file_text(dir / "got");
    fs::remove(dir / "fifo");
  }
  Result r = flashtool("dbf2csv " + t + " -", dir, path("stdout.csv"));
  EXPECT_EQ(r.status, 0) << r.errors;
  EXPECT_EQ(file_text(dir / "stdout.csv"), expected);
  // A full device, named through a link of the test's own: a tool that took it for a file would
  // rename its output over the link, never over the device.
  const std::string full = path("full");
  fs::create_symlink("/dev/full", full);
  for (const std::string& command : {"dbf2csv " + t + " " + full, "report " + image + " --csv " + full}) {
    r = run(command);
    EXPECT_EQ(r.status, 1) << command;
    EXPECT_NE(r.errors.find("cannot write " + full), std::string::npos) << r.errors;
  }
  r = flashtool("report " + image, dir, "/dev/full");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.errors.find("cannot write standard output"), std::string::npos) << r.errors;
  // A new file the size limit lets no byte into (its sync still succeeds): it fails, and
  // nothing takes the output's place. The messages go through a pipe, which the limit spares.
  const std::string limited = "(trap '' XFSZ; ulimit -f 0; exec " + std::string(FLASHTOOL) + " dbf2csv " + t + " " +
                              path("limited.csv") + ") 2>&1 >/dev/null | cat >" + path("limited.err");
  ASSERT_EQ(std::system(limited.c_str()), 0);
  EXPECT_EQ(file_text(dir / "limited.err"), "flashtool: cannot write " + path("limited.csv") + ": File too large\n");
  EXPECT_FALSE(fs::exists(dir / "limited.csv"));
  EXPECT_FALSE(fs::exists(dir / "limited.csv.tmp"));
}

namespace {

// A meter table of `meters` records in the 26 fields the terminal reads and writes, each `width`
// bytes wide but the read flag, all blank but the read flag.
std::string meter_csv(size_t meters, int width = 10) {
  std::string csv;
  for (int f = 0; f < 26; ++f) csv += (f ? ",F" : "F") + std::to_string(f) + ":C:" + std::to_string(f ? width : 1);
  csv += "\n";
  for (size_t m = 0; m < meters; ++m) csv += "0" + std::string(25, ',') + "\n";
  return csv;
}

const char* const kBoxHeader = "BXH:C:8,TQMC:C:8,TQBH:C:4,BS:N:3,BXLX:C:4,QSXH:N:5,FW:C:8,BQ:C:1,CBRQ:C:6,CBSJ:C:6,QZ:C:1\n";
const char* const kDistrictHeader = "TQBH:C:4,TQMC:C:8,QSBX:N:7,BXSL:N:7\n";

// A sound set: one district of two boxes, of meters 1 to 2 and 3.
struct DistrictSet {
  std::string tqk = std::string(kDistrictHeader) + "T1,a,1,2\n";
  std::string bxk = std::string(kBoxHeader) + "B1,a,T1,2,x,1,east,0,,,\nB2,a,T1,1,x,3,west,0,,,\n";
  std::string dfk = meter_csv(3);
};

// The set's CSV files written into dir; their paths, for an import's command line.
std::string write_set(const fs::path& dir, const DistrictSet& set) {
  write(dir / "tqk.csv", set.tqk);
  write(dir / "bxk.csv", set.bxk);
  write(dir / "dfk.csv", set.dfk);
  return (dir / "tqk.csv").string() + " " + (dir / "bxk.csv").string() + " " + (dir / "dfk.csv").string();
}

}  // namespace

// The three tables are checked as one set before the image is touched: every fault names its
// file, record and field, and the image stays as it was. Shared and unassigned meters only warn.
TEST_F(Tables, ImportChecksTheDistrictSetFirst) {
  const std::string image = new_image();
  auto import = [&](const DistrictSet& set) { return run("import " + image + " " + write_set(dir, set)); };
  Result r = import(DistrictSet{});
  ASSERT_EQ(r.status, 0) << r.errors;
  EXPECT_EQ(r.errors, "");
  const std::string before = file_text(image);
  const std::string box2 = std::string(kBoxHeader) + "B1,a,T1,2,x,1,east,0,,,\n";
  struct Case {
    const char* what;
    std::string DistrictSet::*table;
    std::string csv;
    std::string message;
  } cases[] = {
      {"a box of no meters", &DistrictSet::bxk, box2 + "B2,a,T1,0,x,3,west,0,,,\n",
       "bxk.csv record 2, field 4 (BS): the box has 0 meters"},
      {"meters past the table", &DistrictSet::bxk, box2 + "B2,a,T1,2,x,3,west,0,,,\n",
       "bxk.csv record 2: its meters 3 to 4 reach past the 3 records of " + path("dfk.csv")},
      {"a first meter of 0", &DistrictSet::bxk, box2 + "B2,a,T1,1,x,0,west,0,,,\n",
       "bxk.csv record 2, field 6 (QSXH): the first meter is record 0"},
      {"boxes past the table", &DistrictSet::tqk, std::string(kDistrictHeader) + "T1,a,2,2\n",
       "tqk.csv record 1: its boxes 2 to 3 reach past the 2 records of " + path("bxk.csv")},
      {"a negative box count", &DistrictSet::tqk, std::string(kDistrictHeader) + "T1,a,1,-3\n",
       "tqk.csv record 1, field 4 (BXSL): \"-3\" is not a whole number"},
      {"a box number the terminal cuts", &DistrictSet::bxk,
       "BXH:C:20" + std::string(kBoxHeader).substr(7) + "B1234567890123456789,a,T1,2,x,1,east,0,,,\nB2,a,T1,1,x,3,west,0,,,\n",
       "bxk.csv record 1, field 1 (BXH): \"B1234567890123456789\" is 20 bytes long; the terminal takes at most 19"},
      {"a first meter of six digits", &DistrictSet::bxk,
       std::string(kBoxHeader).replace(std::string(kBoxHeader).find("QSXH:N:5"), 8, "QSXH:N:6") +
           "B1,a,T1,2,x,000001,east,0,,,\nB2,a,T1,1,x,3,west,0,,,\n",
       "bxk.csv record 1, field 6 (QSXH): \"000001\" is 6 bytes long; the terminal takes at most 5"},
      {"a date field too narrow", &DistrictSet::bxk,
       std::string(kBoxHeader).replace(std::string(kBoxHeader).find("CBRQ:C:6"), 8, "CBRQ:C:4") +
           "B1,a,T1,2,x,1,east,0,,,\nB2,a,T1,1,x,3,west,0,,,\n",
       "bxk.csv: field 9 (CBRQ) is 4 bytes wide; the terminal writes 6 characters into it"},
      {"fields missing", &DistrictSet::bxk, "BXH:C:8,TQMC:C:8,TQBH:C:4,BS:N:3,BXLX:C:4,QSXH:N:5\nB1,a,T1,2,x,1\n",
       "bxk.csv: 6 fields; the terminal uses 11"},
      {"an account the terminal cuts", &DistrictSet::dfk,
       meter_csv(0, 31) + "0," + std::string(31, 'A') + std::string(24, ',') + "\n0" + std::string(25, ',') + "\n0" +
           std::string(25, ',') + "\n",
       "dfk.csv record 1, field 2 (F1): \"" + std::string(31, 'A') + "\" is 31 bytes long; the terminal takes at most 30"},
  };
  for (const Case& c : cases) {
    DistrictSet set;
    set.*c.table = c.csv;
    r = import(set);
    EXPECT_EQ(r.status, 1) << c.what;
    EXPECT_NE(r.errors.find(c.message), std::string::npos) << c.what << ": " << r.errors;
    size_t errors = 0;  // the fault and the refusal, warnings aside
    for (size_t at = 0; (at = r.errors.find("flashtool: ", at)) != std::string::npos; ++at) ++errors;
    EXPECT_EQ(errors, 2u) << c.what << ": its one fault alone\n" << r.errors;
    EXPECT_NE(r.errors.find("the tables fail the district set check; nothing was changed"), std::string::npos);
    EXPECT_TRUE(file_text(image) == before) << c.what;
  }
  // A set faulty throughout is told by its first 50 faults and the count of the others.
  DistrictSet faulty;
  faulty.bxk = kBoxHeader;
  for (int b = 1; b <= 52; ++b) faulty.bxk += "B" + std::to_string(b) + ",a,T1,0,x,1,west,0,,,\n";
  r = import(faulty);
  EXPECT_EQ(r.status, 1);
  size_t told = 0;
  for (size_t at = 0; (at = r.errors.find(": the box has 0 meters;", at)) != std::string::npos; ++at) ++told;
  EXPECT_EQ(told, 50u);
  EXPECT_NE(r.errors.find("at least 1\nflashtool: and 2 more\nflashtool: the tables fail"), std::string::npos)
      << r.errors;
  EXPECT_TRUE(file_text(image) == before);
  // A table alone is checked against the store's tables of the set.
  write(dir / "tqk.csv", std::string(kDistrictHeader) + "T1,a,1,3\n");
  r = run("import " + image + " " + path("tqk.csv"));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.errors.find("tqk.csv record 1: its boxes 1 to 3 reach past the 2 records of bxk.dbf in " + image),
            std::string::npos) << r.errors;
  EXPECT_TRUE(file_text(image) == before);

  DistrictSet shared;
  shared.bxk = box2 + "B2,a,T1,1,x,2,west,0,,,\n";
  r = import(shared);
  EXPECT_EQ(r.status, 0) << r.errors;
  EXPECT_EQ(r.errors, "warning: " + path("bxk.csv") + " record 2: 1 of its meters (from record 2 of " + path("dfk.csv") +
                          ") belong to record 1 too\n"
                          "warning: " + path("dfk.csv") + ": 1 meter records belong to no box (the first is record 3); "
                          "the terminal never shows them\n");

  // csv2dbf converts one table, and warns of what its values alone show.
  write(dir / "tqk.csv", std::string(kDistrictHeader) + "T1,a,0,2\n");
  r = run("csv2dbf " + path("tqk.csv") + " " + path("tqk.dbf"));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.errors, "warning: tqk.dbf record 1, field 3 (QSBX): the first box is record 0; records are numbered from 1\n");
}

// An import cut short at any moment (the program killed while it works, or after it has
// replaced the image) leaves the image holding the old tables or the new ones, never neither.
TEST_F(Tables, AnImportCutShortLeavesTheOldTablesOrTheNew) {
  const std::string image = new_image();
  auto meters_of = [&](const std::string& img) {
    fs::remove_all(dir / "out");
    EXPECT_EQ(run("check " + img).status, 0);
    EXPECT_EQ(run("export " + img + " " + path("out") + " dfk.dbf").status, 0);
    return file_text(dir / "out" / "dfk.dbf");
  };
  ASSERT_EQ(run("import " + image + " " + write_set(dir, DistrictSet{})).status, 0);
  const std::string old_meters = meters_of(image), old_image = file_text(image);
  DistrictSet bigger;
  bigger.bxk = std::string(kBoxHeader) + "B1,a,T1,2,x,1,east,0,,,\nB2,a,T1,198,x,3,west,0,,,\n";
  bigger.dfk = meter_csv(200, 100);
  write_set(dir, bigger);
  ASSERT_EQ(run("csv2dbf " + path("dfk.csv") + " " + path("new-dfk.dbf")).status, 0);
  const std::string new_meters = file_text(dir / "new-dfk.dbf");
  const std::string cut = path("cut.img");
  int old_seen = 0, new_seen = 0;
  for (int delay_ms = 0;; delay_ms += 5 + delay_ms / 2) {  // spread over the run, however long it takes
    write(cut, old_image);
    const pid_t child = fork();
    if (child == 0) {
      std::freopen("/dev/null", "w", stdout);
      std::freopen("/dev/null", "w", stderr);
      execl(FLASHTOOL, FLASHTOOL, "import", cut.c_str(), path("tqk.csv").c_str(), path("bxk.csv").c_str(),
            path("dfk.csv").c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    usleep(useconds_t(delay_ms) * 1000);
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    const std::string meters = meters_of(cut);
    old_seen += meters == old_meters;
    new_seen += meters == new_meters;
    ASSERT_TRUE(meters == old_meters || meters == new_meters) << "cut after " << delay_ms << " ms";
    if (WIFEXITED(status)) break;  // the import ended before the cut
  }
  std::printf("import cut short: %d times the old tables, %d times the new\n", old_seen, new_seen);
  EXPECT_GT(old_seen, 0);
  EXPECT_GT(new_seen, 0);
}

// A set that does not fit is refused before anything is written, with the room it needs and
// has, and the largest district of its layouts that fits: that one goes in, one meter more not.
TEST_F(Tables, ImportSaysWhatFitsWhenTheTablesDoNot) {
  const std::string image = new_image();
  auto district = [&](size_t meters) {
    const size_t boxes = (meters + 3) / 4;
    std::string bxk = kBoxHeader;
    for (size_t b = 0; b < boxes; ++b)
      bxk += "B" + std::to_string(b) + ",a,T1," + std::to_string(std::min<size_t>(4, meters - 4 * b)) + ",x," +
             std::to_string(4 * b + 1) + ",east,0,,,\n";
    const DistrictSet set{std::string(kDistrictHeader) + "T1,a,1," + std::to_string(boxes) + "\n", bxk,
                          meter_csv(meters, 250)};
    return run("import " + image + " " + write_set(dir, set));
  };
  ASSERT_EQ(district(3).status, 0);
  const std::string before = file_text(image);
  Result r = district(1500);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.errors.find("the tables need 9183 blocks of 1024 bytes (9403392 bytes), the store has 6080 blocks "
                          "(6225920 bytes) for them; nothing was changed. A district of at most "),
            std::string::npos) << r.errors;
  EXPECT_TRUE(file_text(image) == before);
  const size_t at = r.errors.find("at most ");
  ASSERT_NE(at, std::string::npos);
  const size_t most = std::stoul(r.errors.substr(at + 8));
  EXPECT_EQ(district(most + 1).status, 1);
  EXPECT_TRUE(file_text(image) == before);
#if !defined(__SANITIZE_ADDRESS__)  // filling the whole store takes minutes there
  r = district(most);
  EXPECT_EQ(r.status, 0) << r.errors;
  EXPECT_EQ(run("check " + image).status, 0);
#endif
}

