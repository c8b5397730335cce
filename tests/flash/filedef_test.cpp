// What the device layer shows: the progress of creating a store and its one fatal stop.
#include <gtest/gtest.h>
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>
#include "board_fixture.h"
#include "hw/regs.h"
#include "store/filecore.h"
#include "store/filedef.h"
#include "store/flash.h"
#include "term/lcd.h"
#include "term/target.h"

namespace {

// Sends the store's progress to the simulated display and reads it back as text rows. A row is 8
// pixels high, so a line drawn at y = 16 is found in screen()[2].
class CreationScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    Port_Init();
    lcd_init();
  }
  std::vector<std::string> screen() const { return fixture.screen(); }
  test::BoardFixture fixture;
};

// Data sectors are numbered from 3 because the two FAT sectors show as 01 and 02; data_sector(3)
// is FLASH_DATA itself.
uint32_t data_sector(int n) { return FLASH_DATA + uint32_t(n - 3) * FLASH_SECTOR_SIZE; }

bool starts_with(const std::string& line, const std::string& text) {
  return line.rfind(text, 0) == 0;
}

}  // namespace

TEST_F(CreationScreen, ProgressLinesStandWhereTheyBelong) {
  s_fInitStart();
  EXPECT_TRUE(starts_with(screen()[0], "Create File System.."));
  s_fEraseSector(FLASH_FAT_A);
  s_fEraseSector(FLASH_FAT_B);
  for (int n = 3; n <= 8; ++n) s_fEraseSector(data_sector(n));
  std::vector<std::string> s = screen();
  EXPECT_TRUE(starts_with(s[0], "Create File System.."));
  EXPECT_TRUE(starts_with(s[2], "Erase sector(01).."));  // y = 16
  EXPECT_TRUE(starts_with(s[4], "Erase sector(02).."));  // y = 32
  // In the first round sector n stands at y = 16 x n, which is row 2 x n: sector 3 in row 6,
  // sector 8 in row 16.
  for (int n = 3; n <= 8; ++n) EXPECT_EQ(s[2 * n], "Erase sector(0" + std::to_string(n) + ")OK");

  s_fEraseSector(FLASH_LOG);  // the log sector has no line
  EXPECT_EQ(screen(), s);

  s_fEraseSector(data_sector(9));  // at y = 16, over line 01; lines 02 to 08 still stand
  s = screen();
  EXPECT_TRUE(starts_with(s[2], "Erase sector(09)OK"));
  EXPECT_TRUE(starts_with(s[4], "Erase sector(02).."));
  EXPECT_EQ(s[16], "Erase sector(08)OK");

  s_fEraseSector(data_sector(10));  // below the title cleared first, then y = 32
  s = screen();
  EXPECT_TRUE(starts_with(s[0], "Create File System.."));
  // Goes through the rows below the title, so a line left over from sectors 01 to 09 would show up
  // here.
  for (int line = 1; line < 20; ++line)
    EXPECT_EQ(s[line], line == 4 ? "Erase sector(10)OK" : "") << line;

  // Sector 10 opened a round of nine at row 4. Sectors 11 to 17 follow in rows 6 to 18, and 18
  // closes the round in row 2, above the others.
  for (int n = 11; n <= 18; ++n) s_fEraseSector(data_sector(n));
  s = screen();
  EXPECT_EQ(s[2], "Erase sector(18)OK");
  EXPECT_EQ(s[6], "Erase sector(11)OK");
  EXPECT_EQ(s[18], "Erase sector(17)OK");

  // Rounds open at 19, 28 and so on up to 91. Row 2 belongs to the ninth sector of a round, here
  // 99, which is not erased; it is empty because the clear at 91 removed the line of sector 90.
  for (int n = 19; n <= 98; ++n) s_fEraseSector(data_sector(n));
  s = screen();
  // 91 opened the last round at y = 32; 98 stands at y = 16 + 16 x 8.
  EXPECT_EQ(s[2], "");
  EXPECT_EQ(s[4], "Erase sector(91)OK");
  EXPECT_EQ(s[18], "Erase sector(98)OK");
}

TEST_F(CreationScreen, FatalStopShowsItsMessageAndNeverContinues) {
  cls();
  scr_printf("busy");
  try {
    s_WriteFlashFailed();
  } catch (const sim::Stop& stop) {
    // With interrupts masked and nothing to wake it, the board sees a terminal that stays put.
    EXPECT_EQ(stop.reason, sim::Stop::Hang);
  }
  std::vector<std::string> s = screen();
  // The lines of the message are two text rows apart, hence rows 0 and 2.
  EXPECT_EQ(s[0], "Fatal error:");
  EXPECT_EQ(s[2], "Write(F) failed!");
  for (int line = 3; line < 20; ++line) EXPECT_EQ(s[line], "") << line;
}

namespace {

// What the recording screen was asked to do, in order. The callbacks below capture nothing, so
// they share this list, and a test clears it before it starts recording.
std::vector<std::string> drawn;

// Expands the format before storing it, so the list holds finished text; anything beyond 63
// characters is cut off.
int record_text(const char* format, ...) {
  char text[64];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  drawn.push_back(text);
  return 0;
}

// The entries are matched to the members of FsScreen by position, so their order must follow its
// declaration.
constexpr FsScreen kRecordingScreen = {
    [] { drawn.push_back("cls"); },
    [](uint8_t row, uint8_t n) { drawn.push_back("clsn " + std::to_string(row) + " " + std::to_string(n)); },
    [](int32_t x, int32_t y) { drawn.push_back("at " + std::to_string(x) + "," + std::to_string(y)); },
    record_text,
    [] { drawn.push_back("store"); },
    [] { drawn.push_back("restore"); }};

}  // namespace

TEST(StoreScreen, TheStoreDrawsOnTheScreenItIsHandedAndOnNoneBefore) {
  test::BoardFixture fixture;
  drawn.clear();
  s_fInitStart();
  s_fEraseSector(FLASH_FAT_A);
  EXPECT_THROW(s_WriteFlashFailed(), sim::Stop);  // stops all the same, with nothing shown
  EXPECT_TRUE(drawn.empty());
  for (const std::string& line : fixture.screen()) EXPECT_EQ(line, "");

  store::set_screen(&kRecordingScreen);
  s_fInitStart();
  s_fEraseSector(FLASH_FAT_B);
  s_fEraseSector(data_sector(10));
  // These are the strings as the store printed them, so they are compared whole, where the display
  // tests above match some lines by their beginning. Sectors 02 and 10 share y = 32, and the
  // partial clear comes between them.
  EXPECT_EQ(drawn, (std::vector<std::string>{"cls", "Create File System...", "at 0,32",
                                             "Erase sector(02).. OK", "clsn 3 18", "at 0,32",
                                             "Erase sector(10)OK"}));
  drawn.clear();
  EXPECT_THROW(s_WriteFlashFailed(), sim::Stop);
  EXPECT_EQ(drawn, (std::vector<std::string>{"cls", "Fatal error:\n", "Write(F) failed!"}));
}

TEST(StoreScreen, ACreationKeepsWhatWasOnTheScreenAroundItsProgress) {
  test::BoardFixture fixture;
  store::set_screen(&kRecordingScreen);
  drawn.clear();
  fs_create();
  // Stops the test here if too little was recorded, since front(), [1] and back() need those
  // elements.
  ASSERT_GE(drawn.size(), 3u);
  EXPECT_EQ(drawn.front(), "store");
  EXPECT_EQ(drawn[1], "cls");
  EXPECT_EQ(drawn.back(), "restore");
  EXPECT_EQ(std::count(drawn.begin(), drawn.end(), "store"), 1);
}
