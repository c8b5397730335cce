// What the device layer shows: the progress of creating a store and its one fatal stop.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "board_fixture.h"
#include "hw/regs.h"
#include "store/filedef.h"
#include "store/flash.h"
#include "term/lcd.h"
#include "term/target.h"

namespace {

class CreationScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    Port_Init();
    lcd_init();
  }
  std::vector<std::string> screen() const { return fixture.screen(); }
  test::BoardFixture fixture;
};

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
  for (int line = 1; line < 20; ++line)
    EXPECT_EQ(s[line], line == 4 ? "Erase sector(10)OK" : "") << line;

  for (int n = 11; n <= 18; ++n) s_fEraseSector(data_sector(n));
  s = screen();
  EXPECT_EQ(s[2], "Erase sector(18)OK");
  EXPECT_EQ(s[6], "Erase sector(11)OK");
  EXPECT_EQ(s[18], "Erase sector(17)OK");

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
  EXPECT_EQ(s[0], "Fatal error:");
  EXPECT_EQ(s[2], "Write(F) failed!");
  for (int line = 3; line < 20; ++line) EXPECT_EQ(s[line], "") << line;
}
