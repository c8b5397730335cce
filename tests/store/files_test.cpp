// The file interface: names, open modes, creation, the full list, closing, removing, renaming,
// ownership, free space and the directory.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <cstring>
#include "store_fixture.h"

namespace storetest {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The folding must touch only ASCII letters. The two near-miss names in the table differ from the
// stored one by 0x20 in one byte (0xED against 0xCD, 0xB1 against 0x91), the same distance as
// between 'A' and 'a', so a fold that ignored that bit everywhere would match them wrongly.
TEST(StoreNames, MatchIgnoringTheCaseOfAsciiLettersOnly) {
  StoreFixture f;
  // The first file takes entry 0 of a new store and the second the next one, which is why the
  // table can expect h + 1 for the GB2312 name.
  int h = put_file("BXK.dbf", pattern(10));
  put_file("\xB1\xED\xCF\xE4", pattern(10));  // GB2312 bytes match only as they are
  struct Case {
    const char* name;
    int found;
  } cases[] = {
      {"bxk.dbf", h}, {"BXK.DBF", h}, {"bXk.DbF", h}, {"bxk.dbf ", -1}, {"bxk", -1},
      {"\xB1\xED\xCF\xE4", h + 1}, {"\xB1\xCD\xCF\xE4", -1}, {"\x91\xED\xCF\xE4", -1},
  };
  // A name that is not found gives -1. The trailing space in "bxk.dbf " and the lacking extension
  // in "bxk" both count as differences, so neither finds the file.
  for (const Case& c : cases) EXPECT_EQ(fs_fexist(c.name), c.found) << c.name;
}

TEST(StoreNames, UseTheirFirstSixteenBytes) {
  StoreFixture f;
  // The name has 20 letters. Only "abcdefghijklmnop" is kept, with no terminating zero, so the
  // check below uses memcmp over exactly 16 bytes and not a string comparison.
  int h = fs_open("abcdefghijklmnopqrst", 3);
  ASSERT_GE(h, 0);
  FileInfoRecord records[FILE_COUNT];
  ASSERT_EQ(GetFileInfo(records), 1);
  EXPECT_EQ(std::memcmp(records[0].name, "abcdefghijklmnop", 16), 0);
  EXPECT_EQ(fs_fexist("ABCDEFGHIJKLMNOP"), h);
  // The name searched for is cut in the same way as the stored one: "XYZ" lies past byte 16 and
  // plays no part.
  EXPECT_EQ(fs_fexist("abcdefghijklmnopXYZ"), h);
  // With 15 letters the sixteenth byte of the search name is a zero where the stored name has 'p',
  // so a prefix is not a match.
  EXPECT_EQ(fs_fexist("abcdefghijklmno"), -1);
}

TEST(StoreNames, EmptyOrAbsentNamesFailWithError2) {
  StoreFixture f;
  // The cast gives both elements of the list the type const char*; a bare nullptr would have a
  // type of its own and the list could not be deduced.
  for (const char* name : {static_cast<const char*>(nullptr), ""}) {
    EXPECT_EQ(outcome([&] { return fs_open(name, 3); }).error, FS_ERR_NOT_FOUND);
    EXPECT_EQ(outcome([&] { return fs_fexist(name); }).error, FS_ERR_NOT_FOUND);
    EXPECT_EQ(outcome([&] { return fs_remove(name); }).error, FS_ERR_NOT_FOUND);
  }
  // Mode 3 creates a missing file, so this shows that the refused opens left no nameless entry
  // behind.
  EXPECT_THAT(file_names(), IsEmpty());
}

// Modes 1 and 5 need the file to exist, 2 and 6 need it to be missing, and 3 takes either. 0, 4
// and 7 are refused as arguments, and for 4 and 7 the table shows that this does not depend on the
// file.
TEST(StoreOpen, ModesAgainstAnExistingAndAMissingFile) {
  struct Case {
    uint8_t mode;
    bool exists;
    int error;  // 0: opens (or creates)
  } cases[] = {
      {1, true, 0}, {1, false, FS_ERR_NOT_FOUND},   {2, true, FS_ERR_EXISTS},
      {2, false, 0}, {3, true, 0},                  {3, false, 0},
      {5, true, 0}, {5, false, FS_ERR_NOT_FOUND},   {6, true, FS_ERR_EXISTS},
      {6, false, 0}, {0, true, FS_ERR_ARGUMENT},    {4, true, FS_ERR_ARGUMENT},
      {4, false, FS_ERR_ARGUMENT}, {7, true, FS_ERR_ARGUMENT}, {7, false, FS_ERR_ARGUMENT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << int(c.mode) << (c.exists ? " existing" : " missing"));
    // Each case gets its own store, since a file created by one mode would turn the next "missing"
    // case into an "existing" one.
    StoreFixture f;
    if (c.exists) put_file("data.bin", pattern(100));
    Outcome o = outcome([&] { return fs_open("data.bin", c.mode); });
    EXPECT_EQ(o.error, c.error);
    EXPECT_EQ(o.result >= 0, c.error == 0);
    // A refused open must neither create nor delete: mode 2 on an existing file still leaves one
    // name, mode 1 on a missing file leaves none.
    EXPECT_EQ(file_names().size(), c.exists || c.error == 0 ? 1u : 0u);
    if (o.result >= 0) {
      uint8_t b;
      // Every successful mode allows reading, the creating ones included. The existing file has
      // 100 bytes and yields one; a new file is at its end and yields 0, not an error.
      EXPECT_EQ(fs_read(o.result, &b, 1), c.exists ? 1 : 0) << "open for reading";
    }
  }
}

TEST(StoreOpen, CreatingMakesAnEmptyFileOfTheProgramDatedNow) {
  StoreFixture f;
  // The clock is set before the open because the creation date is taken from it at that moment.
  f.board->rtc.set({2009, 7, 1, 12, 34, 56});
  put_file("first", pattern(1));
  int h = fs_open("Bxk.dbf", 3);
  // "first" holds entry 0, so the new file must get 1. A nonzero handle also shows that the
  // directory record carries the handle itself.
  ASSERT_EQ(h, 1);
  EXPECT_EQ(fs_filesize("bxk.dbf"), 0);
  FileInfoRecord records[FILE_COUNT];
  ASSERT_EQ(GetFileInfo(records), 2);
  EXPECT_EQ(records[1].handle, h);
  EXPECT_EQ(records[1].owner, 0xFE);
  EXPECT_EQ(records[1].kind, FILE_KIND);
  EXPECT_EQ(std::memcmp(records[1].name, "Bxk.dbf\0\0\0\0\0\0\0\0\0", 16), 0) << "kept as given, zeros after";
  uint8_t record[32];
  ASSERT_EQ(File_inf_get(h, record), h);
  // For day 1 and month 7 a plain number and a BCD byte look the same; the records test further
  // down uses the 15th, stored as 0x15, to tell them apart.
  EXPECT_EQ(record[22], 0x01);  // day
  EXPECT_EQ(record[23], 0x07);  // month
  EXPECT_EQ(record[24], 9);     // year
  uint8_t b;
  EXPECT_EQ(fs_read(h, &b, 1), 0);
  // Mounting again rebuilds the tables from flash, so the file is found afterwards only if its
  // creation was written there.
  fs_init();
  EXPECT_EQ(fs_fexist("BXK.DBF"), h) << "the creation is replayed";
}

// A file has one open entry, found by its handle. Opening it a second time gives the same handle
// and moves the shared position back to 0, so whoever was reading through it loses their place.
TEST(StoreOpen, AnOpenFileOpensAgainAtPositionZero) {
  StoreFixture f;
  int h = put_file("data.bin", pattern(3000));
  ASSERT_EQ(fs_open("data.bin", 1), h);
  uint8_t buf[2000];
  // 2000 bytes reach past the first 1024-byte block, so the second open has to go back to the
  // first block and not just to the start of the current one.
  ASSERT_EQ(fs_read(h, buf, 2000), 2000);
  EXPECT_EQ(fs_open("DATA.BIN", 1), h);
  EXPECT_EQ(fs_read(h, buf, 10), 10);
  EXPECT_EQ(std::memcmp(buf, pattern(3000).data(), 10), 0);
}

TEST(StoreOpen, TheFullListRefusesAnotherFile) {
  StoreFixture f;
  char name[8];
  for (int i = 0; i < FILE_COUNT; ++i) {
    std::snprintf(name, sizeof name, "f%03d", i);
    // Mode 2 fails on an existing name, and the handles must come out as 0, 1, 2 and so on,
    // because a new file takes the lowest free entry.
    ASSERT_EQ(fs_open(name, 2), i);
  }
  EXPECT_EQ(outcome([] { return fs_open("one more", 3); }).error, FS_ERR_LIST_FULL);
  EXPECT_EQ(outcome([] { return fs_open("f100", 3); }).result, 100) << "existing files still open";
  // The loop left all files open, and fs_remove refuses an open file, so the close has to come
  // first.
  ASSERT_EQ(fs_close(100), 0);
  ASSERT_EQ(fs_remove("f100"), 0);
  EXPECT_EQ(fs_open("one more", 3), 100) << "the lowest free entry";
  fs_init();
  EXPECT_EQ(file_names().size(), size_t(FILE_COUNT)) << "all of it replayed";
  EXPECT_EQ(fs_fexist("one more"), 100);
}

TEST(StoreClose, AnyHandleClosesAndNothingIsWritten) {
  StoreFixture f;
  int h = fs_open("data.bin", 3);
  // Counted after the open, since creating the file programs a record of its own.
  const uint64_t steps = f.board->flash.steps();
  // Closing never fails here: besides the open handle, -1, 192 and 1000 lie outside the file list
  // and still return 0.
  for (int handle : {h, -1, 192, 1000}) EXPECT_EQ(fs_close(handle), 0);
  EXPECT_EQ(f.board->flash.steps(), steps) << "nothing programmed";
  uint8_t b;
  EXPECT_EQ(outcome([&] { return fs_read(h, &b, 1); }).error, FS_ERR_NOT_OPEN);
}

TEST(StoreRemove, AnOpenFileOnlyThroughTheOwnerCallWhichClosesIt) {
  StoreFixture f;
  int h = put_file("data.bin", pattern(2500));
  // Measured while the file still holds its blocks. 2500 bytes take three blocks of 1024, so the
  // removal gives back 3072 bytes, not 2500.
  const int32_t free = fs_freesize();
  ASSERT_EQ(fs_open("data.bin", 1), h);
  // The refusal must leave everything in place; the next line checks that the file is still found
  // under its handle.
  EXPECT_EQ(outcome([] { return fs_remove("data.bin"); }).error, FS_ERR_OPEN);
  EXPECT_EQ(fs_fexist("data.bin"), h);
  EXPECT_EQ(s_remove("DATA.bin", kApp), 0);
  uint8_t b;
  EXPECT_EQ(outcome([&] { return fs_read(h, &b, 1); }).error, FS_ERR_NOT_OPEN) << "the handle is closed";
  EXPECT_EQ(fs_fexist("data.bin"), -1);
  EXPECT_EQ(fs_freesize(), free + 3 * 1024) << "its three blocks are space again";
  EXPECT_THAT(file_names(), IsEmpty());
  // The removal has to survive a mount too: the name stays gone and the three blocks still count
  // as space.
  fs_init();
  EXPECT_THAT(file_names(), IsEmpty());
  EXPECT_EQ(fs_freesize(), free + 3 * 1024);
}

TEST(StoreRemove, MissingFilesAndOtherOwners) {
  StoreFixture f;
  put_file("shared", pattern(10), kShared);
  // fs_remove looks only among the application's own files, so a file of another owner is reported
  // as not found and not as forbidden.
  EXPECT_EQ(outcome([] { return fs_remove("shared"); }).error, FS_ERR_NOT_FOUND);
  // Successful calls need not clear errno, so it is reset here; otherwise the error of the call
  // above could still be in it and spoil the comparison.
  errno = 0;
  EXPECT_EQ(s_remove("nothing", kShared), -1);
  EXPECT_EQ(errno, 0) << "a search with an owner pair leaves errno";
  EXPECT_EQ(s_remove("shared", kShared), 0);
  EXPECT_THAT(file_names(), IsEmpty());
}

TEST(StoreSizes, OwnersSeeOnlyTheirFiles) {
  StoreFixture f;
  // The same name may exist once for each owner. The sizes 1234 and 99 tell which of the two
  // entries a call has reached.
  int mine = put_file("data.bin", pattern(1234));
  int shared = put_file("data.bin", pattern(99), kShared);
  EXPECT_EQ(fs_filesize("DATA.BIN"), 1234);
  EXPECT_EQ(s_filesize("data.bin", kShared), 99);
  EXPECT_EQ(fs_fexist("data.bin"), mine);
  EXPECT_EQ(s_SearchFile("data.bin", &kShared), shared);
  EXPECT_EQ(outcome([] { return fs_filesize("other"); }).error, FS_ERR_NOT_FOUND);
  EXPECT_EQ(outcome([] { return fs_fexist("other"); }).error, FS_ERR_NOT_FOUND);
}

TEST(StoreSizes, FreeSpaceCountsFreeAndGarbageLessOneBlock) {
  StoreFixture f;
  // A new store has 6080 free blocks and one is held back from the figure. 5000 bytes take 5
  // blocks, which gives 6074. After the removal 6075 free and 5 garbage blocks less one make 6079
  // again.
  EXPECT_EQ(fs_freesize(), 6079 * 1024);
  put_file("data.bin", pattern(5000));
  EXPECT_EQ(fs_freesize(), 6074 * 1024);
  ASSERT_EQ(fs_remove("data.bin"), 0);
  EXPECT_EQ(fs_freesize(), 6079 * 1024) << "garbage is space too";
}

TEST(StoreExOpen, OwnerRules) {
  struct Case {
    OwnerPair pair;
    int error;
  } cases[] = {
      {{0, 4}, 0},
      {{5, 4}, FS_ERR_OWNER},
      {{0xFE, 4}, FS_ERR_OWNER},  // the application's own number is above 24
      {{24, 4}, FS_ERR_OWNER},
      {{25, 4}, FS_ERR_OWNER},
      {{0xFF, 4}, FS_ERR_OWNER},
      {{0, 3}, FS_ERR_OWNER},
      {{0, 5}, FS_ERR_OWNER},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "owner " << int(c.pair.owner) << " kind " << int(c.pair.kind));
    StoreFixture f;
    // The file is made with the owner under test but always with FILE_KIND, so it really exists,
    // and a refusal comes from the owner rule and not from a failed search.
    int h = put_file("tqk.dbf", pattern(10), {c.pair.owner, FILE_KIND});
    Outcome o = outcome([&] { return ex_open("tqk.dbf", 1, c.pair); });
    EXPECT_EQ(o.error, c.error);
    if (c.error == 0) EXPECT_EQ(o.result, h);
  }
}

TEST(StoreExOpen, AppliesTheModesOfOpening) {
  StoreFixture f;
  EXPECT_EQ(outcome([] { return ex_open("new", 1, kShared); }).error, FS_ERR_NOT_FOUND);
  // Mode 6 creates for the given pair, so the file belongs to owner 0 and is looked up with
  // kShared, not through fs_fexist.
  int h = ex_open("new", 6, kShared);
  ASSERT_GE(h, 0);
  EXPECT_EQ(s_SearchFile("new", &kShared), h) << "made with the owner pair";
  EXPECT_EQ(outcome([] { return ex_open("new", 2, kShared); }).error, FS_ERR_EXISTS);
  // Mode 9 is accepted here, whereas fs_open refuses the modes 0, 4 and 7 that it does not know.
  EXPECT_EQ(ex_open("new", 9, kShared), h) << "any other mode opens";
}

TEST(StoreRename, UpperCasesAndSavesWithoutALogRecord) {
  StoreFixture f;
  int h = put_file("old.dbf", pattern(10));
  ASSERT_GE(fs_open("other", 3), 0);  // a record in the log, emptied by the save
  // The owner pair is the new one: the file passes from the application to owner 0 along with its
  // new name, which is stored in upper case.
  EXPECT_EQ(fs_rename(h, "new.Dbf", kShared), 0);
  FileInfoRecord records[FILE_COUNT];
  ASSERT_EQ(GetFileInfo(records), 2);
  EXPECT_EQ(records[0].handle, h);
  EXPECT_EQ(std::memcmp(records[0].name, "NEW.DBF\0\0\0\0\0\0\0\0\0", 16), 0);
  EXPECT_EQ(records[0].owner, 0);
  // The first halfword of the log reads as erased. The rename saved the tables and so emptied the
  // log, including the create record of "other".
  EXPECT_EQ(peek16(f.bytes(), LOG_START), 0xFFFF);
  fs_init();
  EXPECT_EQ(s_SearchFile("new.dbf", &kShared), h);
  // With the log empty, "other" can only come from the saved tables, which must therefore have
  // held it as well as the rename.
  EXPECT_EQ(fs_fexist("other"), 1);
}

TEST(StoreRename, RefusesWhatWouldHideOrBreakAFile) {
  StoreFixture f;
  int a = put_file("a.dbf", pattern(10)), b = put_file("b.dbf", pattern(10));
  // The clash is found without regard to case, within the owner the file is renamed to.
  EXPECT_EQ(outcome([&] { return fs_rename(a, "B.DBF", kApp); }).error, FS_ERR_EXISTS);
  EXPECT_EQ(outcome([&] { return fs_rename(192, "c", kApp); }).error, FS_ERR_HANDLE);
  EXPECT_EQ(outcome([&] { return fs_rename(-1, "c", kApp); }).error, FS_ERR_HANDLE);
  // Entry 5 is within the list but holds no file, which gives a different error from a handle
  // outside the list.
  EXPECT_EQ(outcome([&] { return fs_rename(5, "c", kApp); }).error, FS_ERR_NOT_FOUND);
  EXPECT_EQ(outcome([&] { return fs_rename(a, "", kApp); }).error, FS_ERR_NOT_FOUND);
  EXPECT_EQ(fs_rename(a, "b.dbf", kShared), 0) << "another owner's name space";
  // The search for a clash must pass over the file being renamed, or changing only the case of a
  // name would fail.
  EXPECT_EQ(fs_rename(b, "b.DBF", kApp), 0) << "a file may keep its own name";
  EXPECT_THAT(store_problems(), IsEmpty());
}

TEST(StoreDirectory, ListsEveryOwnersFilesInIndexOrder) {
  StoreFixture f;
  put_file("one", pattern(10));
  put_file("two", pattern(2000), kShared);
  put_file("three", pattern(0));
  // Removing entry 0 leaves a gap. The records are packed together, so records[0] describes handle
  // 1; the index of a record is not a handle.
  ASSERT_EQ(fs_remove("one"), 0);
  FileInfoRecord records[FILE_COUNT];
  ASSERT_EQ(GetFileInfo(records), 2);
  EXPECT_EQ(records[0].handle, 1);
  EXPECT_EQ(records[0].owner, 0);
  EXPECT_EQ(records[0].kind, FILE_KIND);
  EXPECT_EQ(std::memcmp(records[0].name, "two", 4), 0);
  EXPECT_EQ(records[0].zero, 0);
  EXPECT_EQ(records[0].size, 2000u);
  EXPECT_EQ(records[1].handle, 2);
  EXPECT_EQ(records[1].owner, 0xFE);
  EXPECT_EQ(records[1].size, 0u);
}

TEST(StoreDirectory, RecordsHoldAnEightDotThreeName) {
  using namespace std::string_literals;
  struct Case {
    const char* name;
    // The '.' counts only near the start: in "abcdefghi.dbf" it is at byte 9, past the name part,
    // so the first 11 bytes are copied as they are and the extension field reads "i.d". Shorter
    // parts are filled with spaces.
    std::string field;  // the 11 bytes of name part and extension
  } cases[] = {
      {"bxk.dbf", "bxk     dbf"},
      {"a.b", "a       b  "},
      {".dbf", "        dbf"},
      {"a..txt", "a       txt"},
      {"x.longer", "x       lon"},
      {"abcdefg..x", "abcdefg x  "},
      // Without a '.' the name part is the first 8 bytes, zeros after the name included, and
      // the extension starts at byte 8.
      {"README", "README\0\0   "s},
      {"AB", "AB\0\0\0\0\0\0   "s},
      {"ABCDEFGH", "ABCDEFGH   "},
      {"ABCDEFGHTXT", "ABCDEFGHTXT"},
      {"abcdefghi.dbf", "abcdefghi.d"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StoreFixture f;
    int h = put_file(c.name, pattern(1500));
    uint8_t record[32];
    // The filler makes bytes the call does not write visible, as those at 11 and 25 are checked to
    // be.
    std::memset(record, 0xAB, sizeof record);
    ASSERT_EQ(File_inf_get(h, record), h);
    // The length is given because a field can hold zero bytes, as for "README", and a plain
    // conversion would stop at the first.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(record), 11), c.field);
    EXPECT_EQ(record[11], 0xAB) << "bytes not listed are left as they were";
    EXPECT_EQ(record[22], 0x15);  // day
    EXPECT_EQ(record[23], 0x06);  // month
    EXPECT_EQ(record[24], 9);     // year, plain
    EXPECT_EQ(record[25], 0xAB);
    // The size is stored low byte first: 1500 is 0x05DC, so byte 28 is 0xDC and byte 29 is 0x05.
    EXPECT_EQ(record[28] | record[29] << 8, 1500);
  }
}

TEST(StoreDirectory, FreeEntriesHaveNoRecord) {
  StoreFixture f;
  uint8_t record[32];
  // Entry 0 is a valid index without a file in a new store, while -1 and 192 lie outside the list;
  // the answer is the same.
  for (int h : {0, -1, 192}) EXPECT_EQ(File_inf_get(h, record), -1);
}

}  // namespace
}  // namespace storetest
