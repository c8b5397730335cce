// `flashtool ls` and `flashtool check` on image files.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>
#include "file_bytes.h"
#include "scratch_dir.h"
#include "store_fixture.h"

namespace storetest {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// One finished run of the tool. A status of -1 means it did not end by exiting, for example
// because a signal killed it, so it cannot be confused with an exit code.
struct ToolRun {
  int status;
  std::string output;  // stdout and stderr
};

// Runs the tool through the shell and waits for it to end. The arguments are pasted in unquoted,
// so the shell splits them at spaces and a path containing one would arrive as two arguments.
ToolRun flashtool(const std::string& args) {
  std::string command = std::string(FLASHTOOL) + " " + args + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  ToolRun run{-1, ""};
  char buf[4096];
  // Reads until the pipe is closed, which must come before pclose so that the tool can write all
  // its output. Each piece is appended with its length, since fread adds no terminating zero.
  for (size_t n; (n = fread(buf, 1, sizeof buf, pipe)) > 0;) run.output.append(buf, n);
  int status = pclose(pipe);
  // pclose returns a wait status, not the exit code; the code is only meaningful when the process
  // exited normally.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

using test::file_bytes;

// A copy of the flash contents in a scratch directory, taken when the object is made. Later
// changes to the fixture do not reach the file, and the tool's changes do not reach the fixture.
// The directory is declared before the path because members are initialized in that order and the
// path is built from it.
struct ImageFile {
  test::ScratchDir dir{"store_flashtool"};
  std::string path = dir.file("store.img");
  explicit ImageFile(const uint8_t* flash) {
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the tool opens the file.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(flash), sim::FlashImage::kSize);
  }
};

TEST(StoreFlashtool, ListsTheFilesOfTheStore) {
  StoreFixture f;
  put_file("bxk.dbf", pattern(3000));
  put_file("tqk.dbf", pattern(10), {0, FILE_KIND});
  // The clock is moved after the first two files, so their lines keep the 2009 date while the
  // logged file is made later.
  f.board->rtc.set({2010, 3, 4, 5, 6, 7});
  ASSERT_GE(fs_open("logged", 3), 0);  // only in the log: the listing replays it
  ImageFile image(f.bytes());
  std::vector<char> before = file_bytes(image.path);
  ToolRun r = flashtool("ls " + image.path);
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_THAT(r.output, HasSubstr("     0  0xFE    4       3000  2009-06-15 08:00:00  bxk.dbf\n"));
  EXPECT_THAT(r.output, HasSubstr("     1  0x00    4         10  2009-06-15 08:00:00  tqk.dbf\n"));
  // Only the century of the date is compared: a file that exists only in the log is dated by the
  // replay, which here happens inside the tool.
  EXPECT_THAT(r.output, HasSubstr("     2  0xFE    4          0  20"));
  EXPECT_THAT(r.output, HasSubstr("logged\n"));
  // 3000 bytes take three blocks and 10 bytes one, while the logged file has none, so 6080 less 4
  // leaves 6076.
  EXPECT_THAT(r.output, HasSubstr("3 files, 6076 blocks free, 0 garbage\n"));
  // The replay must stay in the tool's memory, for a listing is not allowed to write the image.
  EXPECT_EQ(file_bytes(image.path), before) << "the image itself is not changed";
}

// A store's file whose name no file on this computer can take is not exported, and nothing is.
TEST(StoreFlashtool, ExportRefusesNamesThatAreNoFileHere) {
  StoreFixture f;
  // To the store these are ordinary names; only as file names on the computer do they mean a path
  // or a directory.
  for (const char* name : {"a/b", "..", "."}) put_file(name, pattern(10));
  ImageFile image(f.bytes());
  const std::string out = image.dir.file("out");
  // Each name is exported in a run of its own, so every one of them is shown to be refused and not
  // just the first.
  for (const std::string name : {"a/b", "..", "."}) {
    const ToolRun r = flashtool("export " + image.path + " " + out + " " + name);
    EXPECT_EQ(r.status, 1) << name;
    EXPECT_THAT(r.output, HasSubstr("\"" + name + "\" cannot be a file name on this computer")) << name;
    EXPECT_FALSE(std::filesystem::exists(out + "/b")) << name;
  }
}

TEST(StoreFlashtool, ChecksAStore) {
  StoreFixture f;
  put_file("bxk.dbf", pattern(3000));
  {
    ImageFile image(f.bytes());
    ToolRun r = flashtool("check " + image.path);
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_THAT(r.output, HasSubstr("store ok"));
  }
  // The second block of the file now points back to its first, so a walk along the chain never
  // reaches an end and the third block is no longer in it.
  k_FAT[k_FAT[k_Flist[0].first_block]] = k_Flist[0].first_block;  // a loop
  // The free list itself is untouched: 6080 less the file's 3 blocks is 6077, while the counter
  // now says 6079.
  k_FreeBlockNum += 2;
  // The changes above exist only in RAM. Saving writes them to flash, from which the image file is
  // copied.
  s_SaveFAT();
  ImageFile image(f.bytes());
  ToolRun r = flashtool("check " + image.path);
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.output, HasSubstr(": file bxk.dbf: the chain comes back to block"));
  EXPECT_THAT(r.output, HasSubstr(": free list: 6077 blocks, but the count says 6079\n"));
  EXPECT_THAT(r.output, Not(HasSubstr("store ok")));
}

TEST(StoreFlashtool, SaysWhenThereIsNoStore) {
  BlankFixture f;
  ImageFile image(f.bytes());
  ToolRun check = flashtool("check " + image.path);
  // A blank image counts as a failure for both commands, although the terminal would simply start
  // a new store on it.
  EXPECT_EQ(check.status, 1);
  EXPECT_THAT(check.output, HasSubstr("no file store (the terminal would create a new one)"));
  ToolRun ls = flashtool("ls " + image.path);
  EXPECT_EQ(ls.status, 1);
  EXPECT_THAT(ls.output, HasSubstr("holds no file store"));
}

TEST(StoreFlashtool, RefusesWhatIsNotAnImage) {
  test::ScratchDir dir("store_flashtool");
  std::string path = dir.file("short.img");
  std::ofstream(path) << "not a flash image";
  for (const char* command : {"ls ", "check "}) {
    ToolRun r = flashtool(command + path);
    // An image of the wrong size is a failed run with exit code 1; a wrong number of arguments,
    // checked at the end, is a usage error with code 2.
    EXPECT_EQ(r.status, 1) << command;
    EXPECT_THAT(r.output, HasSubstr("an image is exactly 8388608 bytes"));
  }
  EXPECT_EQ(flashtool("ls").status, 2);
  EXPECT_EQ(flashtool("check a b").status, 2);
}

// Damage the store cannot recover from by itself, or damage it can, but only a repair should
// write back: import, rm, export and tag refuse the image and change nothing; repair rewrites it
// and says what it kept and what it had to cut.
struct StoreDamage {
  const char* what;
  // Runs before the image file is written. It may edit the RAM tables and save them, or change
  // bytes of the flash directly.
  std::function<void(int a, int b, uint8_t* flash)> apply;  // files A (3000 bytes) and B (1500)
  // Looked for in the output of each refused command and again after "found: " in the output of
  // the repair, so it must be text that both print.
  const char* found;    // a line of the findings
  // Also sets the expected exit code of the repair: with nullptr everything was recovered and it
  // exits with 0, otherwise with 1.
  const char* cut;      // the repair's line for a file it had to cut or drop, or nullptr
  // Exported after the repair and compared byte for byte. Rows that damage B, or use its blocks,
  // name A here.
  const char* intact = "B";  // a file the damage leaves whole
};

// The n-th block of a file's chain in the RAM tables, counting from 0. The chain must have more
// than n blocks, because the end mark is not checked for. Calls made after a change follow the
// changed chain.
uint16_t chain_block(int handle, int n) {
  uint16_t b = k_Flist[handle].first_block;
  while (n-- > 0) b = k_FAT[b];
  return b;
}

// Changes the RAM state and saves it to both images.
template <typename Change>
std::function<void(int, int, uint8_t*)> saved(Change change) {
  return [change](int a, int b, uint8_t*) {
    change(a, b);
    // Comes after the change so that the damaged tables go into both FAT images and these agree
    // with each other; the damage is then in the contents and not in one copy.
    s_SaveFAT();
  };
}

const StoreDamage kStoreDamages[] = {
    {"image A zeroed", [](int, int, uint8_t* f) { std::memset(f + FLASH_FAT_A, 0, FLASH_SECTOR_SIZE); },
     "FAT image A (0x1D0000) has no store magic", nullptr},
    {"a byte of image B's free list",
     [](int, int, uint8_t* f) { f[FLASH_FAT_B + FAT_TABLE + 2 * k_FreeBlockPtr + 1] = 0x30; },
     "FAT image B (0x1E0000): its counters and chains do not agree", nullptr},
    {"a chain that loops",
     saved([](int a, int) {
       // The third block points back to the second. The walk sees three different blocks before it
       // meets one again, so the repair keeps 3 * 1024 = 3072 bytes of the claimed 5000.
       k_FAT[chain_block(a, 2)] = chain_block(a, 1);
       k_Flist[a].size = 5000;
     }),
     "file A: the chain comes back to block", "cut A to 3072 bytes of its 5000: its chain meets block"},
    {"two files sharing a block", saved([](int a, int b) { k_FAT[chain_block(b, 0)] = chain_block(a, 1); }),
     "file B: block", "cut B to 1024 bytes of its 1500: its chain meets block", "A"},
    {"a size past the chain", saved([](int a, int) { k_Flist[a].size = 4000; }),
     "file A: size 4000 is longer than its chain of 3 blocks",
     "cut A to 3072 bytes of its 4000: its chain ends after 3 blocks"},
    {"two files of one name", saved([](int, int b) { std::memcpy(k_Flist[b].name, "a", 2); }),
     "file a: entries 0 and 1 have the same name and owner",
     "kept 2 blocks from block 67 that no entry names as the new file found-1 (1500 bytes)", "A"},
    // Damaged entries: their blocks are found again, and the file restored from them (a guess).
    {"an entry naming a free block first", saved([](int a, int) { k_Flist[a].first_block = k_FreeBlockPtr; }),
     "file A: block", "restored A (3000 bytes) from 3 blocks from block 64 that no entry names", "A"},
    {"a size zeroed", saved([](int a, int) { k_Flist[a].size = 0; }), "file A: bytes after its end in block 64",
     "restored A to 3000 bytes, the data its chain holds: its size said 0 bytes", "A"},
    {"an unknown log record with records after it",
     [](int a, int, uint8_t* f) {
       ASSERT_GE(fs_open("C", 3), 0);
       const int h = fs_open("A", 1);
       // The write puts further records after the create record of C, so the one spoiled below is
       // not the last in the log.
       ASSERT_EQ(fs_write(h, "new", 3), 3);
       fs_close(h);
       // The record's type is the halfword 0xFF11, stored low byte first. Changing its second byte
       // makes it 0x7711, the value named in the finding.
       f[LOG_START + 1] = 0x77;  // the create record of C
     },
     "the log record at 0x1F0010 has the unknown type 0x7711", nullptr},
    {"blocks no file holds",
     saved([](int a, int) {
       // A keeps only block 64 and its size is set to match, so its entry is consistent. Blocks 65
       // and 66 belong to nobody; they hold the other 3000 - 1024 = 1976 bytes, which the repair
       // gives to found-1.
       k_FAT[chain_block(a, 0)] = BLOCK_NONE;
       k_Flist[a].size = 1024;
     }),
     "2 blocks are neither free, garbage nor in a file (first: 65)",
     "kept 2 blocks from block 65 that no entry names as the new file found-1 (1976 bytes)"},
    {"FAT images that differ, both whole",
     [](int a, int, uint8_t* f) {
       const std::vector<uint8_t> before(f + FLASH_FAT_A, f + FLASH_FAT_A + FAT_IMAGE_BYTES);
       // A single bit of the date is enough to make the images differ while each still agrees with
       // itself.
       k_Flist[a].created[0] ^= 1;
       s_SaveFAT();
       // The save wrote both images; putting the older copy of A back leaves two whole images of
       // different states.
       std::memcpy(f + FLASH_FAT_A, before.data(), before.size());  // image A as before the save
     },
     "FAT images A and B differ while no save is running; the terminal loads B", nullptr},
    {"the log's magic",
     [](int, int, uint8_t* f) {
       // Creating C puts a record in the log, so the log is in use when its magic is spoiled.
       ASSERT_GE(fs_open("C", 3), 0);
       f[LOG_MAGIC_ADDR + 2] ^= 0xFF;
     },
     "the log's magic (0x1FFFF8) is damaged", nullptr},
};

TEST(StoreFlashtool, ADamagedStoreIsRefusedUntilRepaired) {
  test::ScratchDir dir("store_flashtool_tables");
  const std::string table = dir.file("t.dbf"), csv = dir.file("t.csv");
  std::ofstream(csv) << "X:C:3\none\n";
  // The table must be a good one, so that the import below can be refused only because of the
  // store.
  ASSERT_EQ(flashtool("csv2dbf " + csv + " " + table).status, 0);
  for (const StoreDamage& d : kStoreDamages) {
    SCOPED_TRACE(d.what);
    StoreFixture f;
    int a = put_file("A", pattern(3000));
    // The second argument gives B other contents than A, so data restored from the wrong file's
    // blocks would show. A takes blocks 64 to 66 and B 67 and 68, the numbers the expected
    // messages name.
    int b = put_file("B", pattern(1500, 2));
    d.apply(a, b, f.bytes());
    ImageFile image(f.bytes());
    const std::vector<char> before = file_bytes(image.path);
    const std::string out = dir.file("out");
    std::filesystem::create_directories(out);
    for (const std::string& command :
         {"import " + image.path + " " + table, "rm " + image.path + " A", "export " + image.path + " " + out,
          "tag " + image.path + " 1 " + out + "/box.mfd"}) {
      ToolRun r = flashtool(command);
      EXPECT_EQ(r.status, 1) << command << "\n" << r.output;
      EXPECT_THAT(r.output, HasSubstr(d.found)) << command;
      EXPECT_THAT(r.output, HasSubstr("nothing was changed (flashtool repair"));
      // Checked after every command, so each of the four starts from the same damaged image.
      EXPECT_EQ(file_bytes(image.path), before) << command;
    }
    EXPECT_TRUE(std::filesystem::is_empty(out)) << "export wrote nothing";
    EXPECT_EQ(flashtool("check " + image.path).status, 1);

    ToolRun repair = flashtool("repair " + image.path);
    // Code 1 does not mean the repair failed: it also stands for a store that was made consistent
    // at the price of a changed file. The check further down must pass in either case.
    EXPECT_EQ(repair.status, d.cut ? 1 : 0) << "1 when anything is not as it was\n" << repair.output;
    EXPECT_THAT(repair.output, HasSubstr(std::string("found: ") + d.found));
    if (d.cut) EXPECT_THAT(repair.output, HasSubstr(d.cut));
    else EXPECT_THAT(repair.output, Not(HasSubstr(": cut ")));
    if (d.intact == std::string("B")) EXPECT_THAT(repair.output, Not(HasSubstr(": dropped ")));
    ToolRun check = flashtool("check " + image.path);
    EXPECT_EQ(check.status, 0) << check.output;
    const std::string intact = d.intact;
    ASSERT_EQ(flashtool("export " + image.path + " " + out + " " + intact).status, 0);
    const std::vector<uint8_t> untouched = intact == "A" ? pattern(3000) : pattern(1500, 2);
    EXPECT_EQ(file_bytes(out + "/" + intact), std::vector<char>(untouched.begin(), untouched.end()))
        << "the file the damage did not touch";
    // Removed so that the next round starts with an empty directory; the test that a refused
    // export wrote nothing depends on it.
    std::filesystem::remove_all(out);
  }
}

TEST(StoreFlashtool, ImportCreatesAStoreOnlyOnBlankFlash) {
  test::ScratchDir dir("store_flashtool_tables");
  const std::string table = dir.file("t.dbf"), csv = dir.file("t.csv"), image = dir.file("new.img");
  std::ofstream(csv) << "X:C:3\none\n";
  ASSERT_EQ(flashtool("csv2dbf " + csv + " " + table).status, 0);
  // A created image has no store yet; the import has to set one up before it can add the table.
  ASSERT_EQ(flashtool("create " + image).status, 0);
  ToolRun r = flashtool("import " + image + " " + table);
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(flashtool("check " + image).status, 0);
  const std::vector<char> sound = file_bytes(image);
  r = flashtool("repair " + image);
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_THAT(r.output, HasSubstr("store ok, nothing to repair"));
  // Repairing a sound store must not rewrite it, not even with equivalent contents.
  EXPECT_EQ(file_bytes(image), sound);

  // Both images gone, but the store area holds data: not a place for a new store.
  BlankFixture blank;
  // One byte that is not erased is enough to make the store area count as holding data, so the
  // import must not start a new store over it.
  blank.bytes()[FLASH_DATA + 5000] = 0x12;
  ImageFile unknown(blank.bytes());
  const std::vector<char> before = file_bytes(unknown.path);
  r = flashtool("import " + unknown.path + " " + table);
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.output, HasSubstr("holds no file store the terminal can mount, and its store area is not blank"));
  EXPECT_EQ(file_bytes(unknown.path), before);
  // The repair refuses as well, since there are no tables left from which it could rebuild the
  // files.
  EXPECT_EQ(flashtool("repair " + unknown.path).status, 1);
}

}  // namespace
}  // namespace storetest
