// The circular record pages: the setting record, the parameter image, slots and page erases.
#include <gtest/gtest.h>
#include <array>
#include <cstring>
#include <vector>
#include "board_fixture.h"
#include "hw/regs.h"
#include "store/config.h"
#include "store/flash.h"
#include "term/lcd.h"
#include "term/pwr.h"
#include "term/termsvc.h"

namespace {

using Record = std::array<uint8_t, CONFIG_RECORD_SIZE>;

// Bytes 0 and 1 hold the filler only until Config_inf_write puts its mark into the caller's own
// buffer; that is why tests can compare the record with the flash after the save.
Record setting(uint8_t contrast, uint8_t power_off, uint8_t rest) {
  Record r;
  r.fill(rest);
  r[2] = contrast;
  r[3] = power_off;
  return r;
}

// Bytes that are never 0xFF, different for each record number.
std::vector<uint8_t> record_bytes(int length, int number) {
  // The remainder stays at 254 or below, so no record can pass for an erased slot. Neighbouring
  // numbers are shifted by 31, which shows a read of the wrong slot even for records of one byte.
  std::vector<uint8_t> v(static_cast<size_t>(length));
  for (int i = 0; i < length; ++i) v[size_t(i)] = uint8_t((number * 31 + i) % 255);
  return v;
}

class Pages : public ::testing::Test {
 protected:
  const uint8_t* at(uint32_t offset) const { return fixture.flash->data() + offset; }
  bool erased(uint32_t from, uint32_t bytes) const {
    for (uint32_t i = 0; i < bytes; ++i)
      if (at(from)[i] != 0xFF) return false;
    return true;
  }
  sim::NorFlash& chip() { return fixture.board->flash; }
  test::BoardFixture fixture;
};

}  // namespace

// The buffer is filled with 0xEE first, so each byte the defaults leave alone still shows it: the
// mark and bytes 28 to 63. The return value 1 tells the caller that no saved record was found.
TEST_F(Pages, AnErasedConfigurationPageGivesTheDefaults) {
  Record r;
  r.fill(0xEE);
  EXPECT_EQ(Config_inf_read(r.data()), 1);
  EXPECT_EQ(r[0], 0xEE);  // the mark is not set by the defaults
  EXPECT_EQ(r[1], 0xEE);
  EXPECT_EQ(r[2], 6);
  EXPECT_EQ(r[3], 0xFF);
  // The number is stored low byte first: 3000 is 0xB8 in byte 4 and 0x0B in byte 5.
  EXPECT_EQ(r[4] | r[5] << 8, 3000);
  EXPECT_EQ(std::string(r.begin() + 6, r.begin() + 22), std::string(16, ' '));
  EXPECT_EQ(std::string(r.begin() + 22, r.begin() + 28), BOXREADER_SETTING_DIGITS);
  for (int i = 28; i < 64; ++i) EXPECT_EQ(r[size_t(i)], 0xEE) << i;
  EXPECT_EQ(chip().steps(), 0u);  // the defaults are not saved
}

TEST_F(Pages, AWrittenRecordReadsBackWithItsMark) {
  Record written = setting(3, 10, 0x11);
  EXPECT_EQ(Config_inf_write(written.data()), 0);
  EXPECT_EQ(written[0] | written[1] << 8, 0x5AA5);
  Record read{};
  EXPECT_EQ(Config_inf_read(read.data()), 0);
  EXPECT_EQ(read, written);
}

// 4096 / 64 gives 64 slots. Save 63, counted from 0, lands at offset 4032 and fills the page, so
// the next one has to erase it and start at offset 0; the 64 older records go with the erase.
TEST_F(Pages, SavesFillTheSlotsInTurnAndTheSixtyFifthErasesThePage) {
  for (int j = 0; j < 64; ++j) {
    Record r = setting(uint8_t(j & 7), uint8_t(j), uint8_t(j));
    Config_inf_write(r.data());
    ASSERT_EQ(std::memcmp(at(FLASH_CONFIG_PAGE + 64 * uint32_t(j)), r.data(), 64), 0) << j;
  }
  EXPECT_EQ(chip().erases(FLASH_CONFIG_PAGE), 1u);  // the first save found the page empty
  Record last = setting(1, 2, 0x99);
  Config_inf_write(last.data());
  EXPECT_EQ(chip().erases(FLASH_CONFIG_PAGE), 2u);
  EXPECT_EQ(std::memcmp(at(FLASH_CONFIG_PAGE), last.data(), 64), 0);
  EXPECT_TRUE(erased(FLASH_CONFIG_PAGE + 64, 4096 - 64));
  Record read{};
  EXPECT_EQ(Config_inf_read(read.data()), 0);
  EXPECT_EQ(read, last);
}

// A record of 0xFF bytes leaves its slot looking unused. The reader therefore goes back to the
// record before it, and the next save lands in slot 1, at offset 64, instead of slot 2.
TEST_F(Pages, AnAllErasedRecordReadsAsTheOneBeforeIt) {
  Record first = setting(1, 1, 0x21), blank, second = setting(2, 2, 0x22), read;
  blank.fill(0xFF);
  save_page_circle(first.data(), 64, FLASH_CONFIG_PAGE);
  save_page_circle(blank.data(), 64, FLASH_CONFIG_PAGE);
  EXPECT_EQ(read_page_circle(read.data(), 64, FLASH_CONFIG_PAGE), 0);
  EXPECT_EQ(read, first);
  save_page_circle(second.data(), 64, FLASH_CONFIG_PAGE);  // takes the slot the blank one left erased
  EXPECT_EQ(std::memcmp(at(FLASH_CONFIG_PAGE + 64), second.data(), 64), 0);
}

// Slots are powers of two, from 4 bytes up to the whole page. A record of 64 or 128 bytes fills
// its slot exactly, while one of 512 takes 1024, so a page holds four of those. At 4094 bytes
// there is a single slot and each save erases the page.
TEST(PageSlots, FollowTheRecordLength) {
  struct Case { int length; uint32_t slot; } cases[] = {
      {1, 4}, {5, 8}, {16, 16}, {33, 64}, {64, 64}, {100, 128}, {128, 128}, {129, 256},
      {512, 1024}, {1000, 1024}, {4094, 4096}};
  const uint32_t page = 0x182000;
  for (const Case& c : cases) {
    test::BoardFixture fresh;
    const uint32_t per_page = 4096 / c.slot;
    std::vector<uint8_t> read(size_t(c.length));
    // One save more than the page holds: the first erases the page and the last erases it again,
    // which makes the two erases expected below for each length.
    for (uint32_t j = 0; j <= per_page; ++j) {
      std::vector<uint8_t> r = record_bytes(c.length, int(j));
      ASSERT_EQ(save_page_circle(r.data(), c.length, page), 0);
      const uint32_t slot = j % per_page;  // a full page is erased and starts again at slot 0
      ASSERT_EQ(std::memcmp(fresh.flash->data() + page + slot * c.slot, r.data(), r.size()), 0)
          << c.length << " " << j;
      ASSERT_EQ(read_page_circle(read.data(), c.length, page), 0);
      ASSERT_EQ(read, r) << c.length << " " << j;
    }
    EXPECT_EQ(fresh.board->flash.erases(page), 2u) << c.length;
  }
}

// 0x182800 lies in the middle of a 4096-byte page, and FLASH_SIZE is the first offset past the
// end. Refusal is -1 from a save but 1 from a read, the same value Config_inf_read gives for an
// empty page.
TEST_F(Pages, BadLengthsAndPagesAreRefused) {
  uint8_t buffer[64] = {};
  struct Case { int length; uint32_t page; } cases[] = {
      {0, 0x182000}, {-4, 0x182000}, {4095, 0x182000}, {64, 0x182800}, {64, FLASH_SIZE}};
  for (const Case& c : cases) {
    EXPECT_EQ(save_page_circle(buffer, c.length, c.page), -1) << c.length << " " << c.page;
    EXPECT_EQ(read_page_circle(buffer, c.length, c.page), 1) << c.length << " " << c.page;
  }
  EXPECT_EQ(save_page_circle(buffer, 64, 0x170000), -1);  // the loader's area is not erased
  // No refused call got as far as programming or erasing the flash.
  EXPECT_EQ(chip().steps(), 0u);
}

// Only bytes 16 and 300 differ from erased flash, so a search for the newest slot that looked at
// just a part of it could take a used slot for a free one. With four slots to a page, ten saves go
// round more than twice and cross the page erase.
TEST_F(Pages, TheNewestParameterImageWinsEvenWhenMostlyErasedBytes) {
  uint8_t image[PARAM_SIZE], read[PARAM_SIZE];
  for (int n = 0; n < 10; ++n) {
    // Mostly 0xFF, as the terminal's image is: whole 128-byte runs hold nothing else.
    std::memset(image, 0xFF, sizeof image);
    image[16] = uint8_t(n);
    image[300] = uint8_t(3 * n);
    ASSERT_EQ(save_page_circle(image, PARAM_SIZE, FLASH_PARAM_PAGE), 0);
    ASSERT_EQ(read_page_circle(read, PARAM_SIZE, FLASH_PARAM_PAGE), 0);
    ASSERT_EQ(std::memcmp(read, image, sizeof image), 0) << n;
  }
  std::vector<uint8_t> full = record_bytes(PARAM_SIZE, 7);
  save_page_circle(full.data(), PARAM_SIZE, FLASH_PARAM_PAGE);
  EXPECT_EQ(read_page_circle(read, PARAM_SIZE, FLASH_PARAM_PAGE), 0);
  EXPECT_EQ(std::memcmp(read, full.data(), sizeof read), 0);
}

// Both calls return the number of bytes that lie inside the image, and a range running past byte
// 511 is cut there: 8 bytes at 510 become 2, and the rest of the buffer is left as it was.
TEST_F(Pages, ParameterImageThroughTheTerminalApi) {
  uint8_t buffer[16];
  std::memset(buffer, 0x33, sizeof buffer);
  EXPECT_EQ(EEROM_read(510, 8, buffer), 0);  // never written: 0xFF bytes and a count of 0
  for (int i = 0; i < 8; ++i) EXPECT_EQ(buffer[i], 0xFF);

  const uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(EEROM_write(16, 8, data), 8);
  // The first write created an image, so bytes 0 to 15 now count as read, although they still hold
  // 0xFF.
  EXPECT_EQ(EEROM_read(0, 16, buffer), 16);
  for (uint8_t b : buffer) EXPECT_EQ(b, 0xFF);
  EXPECT_EQ(EEROM_read(16, 8, buffer), 8);
  EXPECT_EQ(std::memcmp(buffer, data, 8), 0);

  EXPECT_EQ(EEROM_write(510, 8, data), 2);
  std::memset(buffer, 0x33, sizeof buffer);
  EXPECT_EQ(EEROM_read(510, 8, buffer), 2);
  EXPECT_EQ(buffer[0], 1);
  EXPECT_EQ(buffer[1], 2);
  EXPECT_EQ(buffer[2], 0x33);
  EXPECT_EQ(EEROM_read(16, 8, buffer), 8);  // the write before is still in the image
  EXPECT_EQ(std::memcmp(buffer, data, 8), 0);

  uint8_t untouched = 0x44;
  EXPECT_EQ(EEROM_read(512, 1, &untouched), 0);
  EXPECT_EQ(untouched, 0x44);
  const uint64_t steps = chip().steps();
  // A write starting past the end returns 0 before any flash step, so it uses up no slot.
  EXPECT_EQ(EEROM_write(512, 1, &untouched), 0);
  EXPECT_EQ(chip().steps(), steps);
}

// A saved contrast of 0x0B is masked to 3, and a delay of 5 minutes becomes 300 seconds. A saved
// 0xFF leaves the timer alone, which is also what the default record holds.
TEST(StartUp, AppliesContrastAndPowerOffDelay) {
  struct Case { bool saved; uint8_t contrast, power_off; uint8_t gray; uint32_t delay; } cases[] = {
      {false, 0, 0, 6, 12345},     // defaults: contrast 6, the timer left as it was
      {true, 0x0B, 5, 3, 300},     // low 3 bits of the contrast; minutes to seconds
      {true, 0x02, 0xFF, 2, 12345},
      {true, 0x07, 0, 7, 0}};      // 0 switches automatic power-off off
  for (const Case& c : cases) {
    test::BoardFixture terminal;
    if (c.saved) {
      Record r = setting(c.contrast, c.power_off, 0);
      Config_inf_write(r.data());
    }
    // A known value set before each start shows whether api_init wrote the timer or left it.
    bios_data[1] = 12345;
    api_init();
    EXPECT_EQ(gray, c.gray) << int(c.contrast);
    EXPECT_EQ(bios_data[1], c.delay) << int(c.power_off);
  }
}
