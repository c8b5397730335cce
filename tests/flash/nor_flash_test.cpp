// The NOR flash chip model on its own, driven by bus cycles: wiring, command decoding, status
// while busy, programming rules, times, counters, fault injection and the shared image.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <utility>
#include "board_fixture.h"
#include "hw/memory_map.h"
#include "scratch_dir.h"

namespace {

using sim::NorFlash;
using Cycle = std::pair<uint32_t, uint16_t>;  // bus address, processor word

// Bus addresses count bytes and the chip counts words, so 0xAAA and 0x554 reach it as its unlock
// addresses 0x555 and 0x2AA.
constexpr uint32_t kAddr0 = 0xAAA, kAddr1 = 0x554;

// Reads a cell straight from the image, low byte first, without a bus cycle. It therefore gives
// the stored value even while the chip is busy and a bus read would return status.
uint16_t stored(const sim::FlashImage& flash, uint32_t offset) {
  return uint16_t(flash.data()[offset] | flash.data()[offset + 1] << 8);
}

class NorFlashModel : public ::testing::Test {
 protected:
  sim::Board& board() { return *fixture.board; }
  NorFlash& chip() { return fixture.board->flash; }
  void cycles(std::initializer_list<Cycle> list) {
    for (auto [addr, word] : list) board().flash_write(addr, word);
  }
  // The command sequences as the processor writes them, in the board's bit order.
  void program(uint32_t offset, uint16_t word) {
    // 0xCC00 reaches the chip as 0xA0A0, the program command, which makes the next write the data
    // word. This returns with the chip still busy; wait_ready must follow before another command.
    cycles({{kAddr0, 0xCCCC}, {kAddr1, 0x3333}, {kAddr0, 0xCC00}, {offset, word}});
  }
  // Sends the first five of the six erase cycles. The caller's sixth write picks the unit by its
  // code, 0x0F00 for a 64 KB block or 0x3300 for a 4 KB sector, at an address within that unit.
  void erase_setup() {
    cycles({{kAddr0, 0xCCCC}, {kAddr1, 0x3333}, {kAddr0, 0xC000}, {kAddr0, 0xCCCC},
            {kAddr1, 0x3333}});
  }
  // The chip finishes in virtual time, so the loop has to move the clock on itself.
  void wait_ready() {
    while (chip().busy()) board().advance(1000);
  }
  test::BoardFixture fixture;
};

}  // namespace

TEST(NorFlashWiring, CommandWordsCrossTheInterleavedDataLines) {
  struct Case { uint16_t chip, bus; } cases[] = {
      {0xAAAA, 0xCCCC}, {0x5555, 0x3333}, {0x8080, 0xC000}, {0x3030, 0x0F00},
      {0x5050, 0x3300}, {0xA0A0, 0xCC00}, {0x0001, 0x0001}, {0x0100, 0x0002}, {0x8000, 0x8000}};
  for (const Case& c : cases) {
    EXPECT_EQ(NorFlash::chip_word(c.bus), c.chip) << std::hex << c.bus;
    EXPECT_EQ(NorFlash::bus_word(c.chip), c.bus) << std::hex << c.chip;
  }
  for (int line = 0; line < 16; ++line) {  // chip line i is bus bit 2i, line 8+i bus bit 2i+1
    const uint16_t bus = uint16_t(1u << (line < 8 ? 2 * line : 2 * (line - 8) + 1));
    EXPECT_EQ(NorFlash::bus_word(uint16_t(1u << line)), bus) << line;
    EXPECT_EQ(NorFlash::chip_word(bus), 1u << line) << line;
  }
  // A round trip over all 65536 words shows that no two bus words share a chip word. ASSERT stops
  // at the first mismatch instead of printing thousands.
  for (uint32_t w = 0; w <= 0xFFFF; ++w)
    ASSERT_EQ(NorFlash::bus_word(NorFlash::chip_word(uint16_t(w))), w);
}

TEST_F(NorFlashModel, OnlyInterleavedCommandWordsErase) {
  // Gives the block some data first; in a blank one an unwanted erase would not show.
  program(0x1F0000, 0x1234);
  wait_ready();
  // The chip's codes written as they are reach the chip as other codes: nothing happens.
  cycles({{kAddr0, 0xAAAA}, {kAddr1, 0x5555}, {kAddr0, 0x8080}, {kAddr0, 0xAAAA},
          {kAddr1, 0x5555}, {0x1F0000, 0x3030}});
  EXPECT_FALSE(chip().busy());
  EXPECT_EQ(board().flash_read(0x1F0000), 0x1234);
  EXPECT_EQ(chip().erases(0x1F0000), 0u);

  erase_setup();
  board().flash_write(0x1F0000, 0x0F00);  // reaches the chip as 0x3030
  EXPECT_TRUE(chip().busy());
  wait_ready();
  EXPECT_EQ(board().flash_read(0x1F0000), 0xFFFF);
  EXPECT_EQ(chip().erases(0x1F0000), 1u);
}

TEST_F(NorFlashModel, ACycleOutOfSequenceReturnsToReadMode) {
  // One stray has the right code at a wrong address, the other a wrong code at the right address,
  // so both parts of the decoding are tested.
  const Cycle wrong_address{0x1000, 0xCCCC}, wrong_code{kAddr1, 0x1111};
  for (Cycle stray : {wrong_address, wrong_code}) {
    cycles({{kAddr0, 0xCCCC}, stray, {0x200000, 0x0000}});  // the last cycle is no data word
    EXPECT_FALSE(chip().busy());
    EXPECT_EQ(stored(*fixture.flash, 0x200000), 0xFFFF);
  }
  program(0x200000, 0x00FF);  // a whole sequence afterwards works
  wait_ready();
  EXPECT_EQ(stored(*fixture.flash, 0x200000), 0x00FF);
}

TEST_F(NorFlashModel, BusyChipAnswersWithTogglingStatus) {
  const uint64_t start = board().now();
  program(0x200000, 0x0000);  // chip bit 7 of the data is 0: DQ7 reads 1
  // On the bus these are bits 12 and 14, since chip line i is bus bit 2i.
  const uint16_t dq6 = NorFlash::bus_word(0x40), dq7 = NorFlash::bus_word(0x80);
  uint16_t first = board().flash_read(0x200000), second = board().flash_read(0x200000);
  // DQ6 flips from one status read to the next and the other bits hold still, so the two reads
  // differ in that bit alone.
  EXPECT_EQ(first ^ second, dq6);
  EXPECT_EQ(first & dq7, dq7);
  EXPECT_EQ(stored(*fixture.flash, 0x200000), 0xFFFF);  // the cell changes when the time is up
  // Two equal reads mean that the toggling has ended. The reads themselves take virtual time, so
  // no advance is needed.
  while (board().flash_read(0x200000) != board().flash_read(0x200000)) {
  }
  EXPECT_EQ(board().flash_read(0x200000), 0x0000);
  EXPECT_GE(board().now() - start, NorFlash::kWordProgramNs);
  EXPECT_LT(board().now() - start, NorFlash::kWordProgramNs + 2000);
}

TEST_F(NorFlashModel, EraseTimesAndUnits) {
  // The addresses lie inside their units, not at the start: 0x1F1234 must erase the block from
  // 0x1F0000, and 0x181FFE the sector from 0x181000.
  struct Case { uint32_t addressed; uint16_t code; uint32_t first, size; uint64_t ns; } cases[] = {
      {0x1F1234, 0x0F00, 0x1F0000, NorFlash::kBlockSize, NorFlash::kBlockEraseNs},
      {0x181FFE, 0x3300, 0x181000, NorFlash::kSectorSize, NorFlash::kSectorEraseNs}};
  for (const Case& c : cases) {
    // Zeroes the first and last word of the unit and the words on either side, so that both an
    // erase that falls short and one that spills over are seen.
    for (uint32_t at : {c.first - 2, c.first, c.first + c.size - 2, c.first + c.size}) {
      program(at, 0x0000);
      wait_ready();
    }
    const uint64_t start = board().now();
    erase_setup();
    board().flash_write(c.addressed, c.code);
    // Two reads that differ are the toggling status, so the erase has begun.
    EXPECT_NE(board().flash_read(c.addressed), board().flash_read(c.addressed));
    wait_ready();
    EXPECT_GE(board().now() - start, c.ns);
    EXPECT_LT(board().now() - start, c.ns + 10000);
    for (uint32_t at = c.first; at < c.first + c.size; at += 2)
      ASSERT_EQ(stored(*fixture.flash, at), 0xFFFF) << std::hex << at;
    EXPECT_EQ(stored(*fixture.flash, c.first - 2), 0x0000);  // the neighbours keep their data
    EXPECT_EQ(stored(*fixture.flash, c.first + c.size), 0x0000);
  }
}

TEST_F(NorFlashModel, ProgrammingOnlyClearsBitsAndIsCounted) {
  program(0x300000, 0x1234);
  wait_ready();
  EXPECT_EQ(chip().programs_over_zero(), 0u);
  // Asks for 1 in bits that already hold 0. Programming can only clear, so the cell ends as 0x1234
  // & 0xFF0F = 0x1204.
  program(0x300000, 0xFF0F);
  wait_ready();
  EXPECT_EQ(stored(*fixture.flash, 0x300000), 0x1204);
  EXPECT_EQ(chip().programs_over_zero(), 1u);
  erase_setup();
  board().flash_write(0x300000, 0x3300);
  wait_ready();
  EXPECT_EQ(chip().words_programmed(), 2u);
  // Two programmed words and one erase.
  EXPECT_EQ(chip().steps(), 3u);
  // 0x300FFE is the last word of the erased 4 KB sector, and 0x301000 starts the next one.
  EXPECT_EQ(chip().erases(0x300FFE), 1u);
  EXPECT_EQ(chip().erases(0x301000), 0u);
  // A 64 KB erase counts for each of its 4 KB sectors.
  erase_setup();
  board().flash_write(0x300000, 0x0F00);
  wait_ready();
  // The first sector has its own erase and the block's; the last one has the block's alone.
  EXPECT_EQ(chip().erases(0x300000), 2u);
  EXPECT_EQ(chip().erases(0x30F000), 1u);
}

// An odd address, an address past the end and a command to a busy chip throw, so faulty firmware
// stops a test at the access itself.
TEST_F(NorFlashModel, FirmwareFaultsAreReported) {
  EXPECT_THROW(board().flash_write(0x200001, 0), std::logic_error);
  EXPECT_THROW(board().flash_write(FLASH_SIZE, 0), std::logic_error);
  EXPECT_THROW(board().flash_read(FLASH_SIZE), std::logic_error);
  program(0x200000, 0);
  EXPECT_THROW(board().flash_write(kAddr0, 0xCCCC), std::logic_error);  // while busy
}

TEST_F(NorFlashModel, PowerCutLeavesThePartialStateOfItsStep) {
  program(0x200000, 0x00FF);
  wait_ready();
  // Steps count from this call, so the word programmed above is not one of them.
  chip().cut_power_after(2);
  program(0x200002, 0x0000);  // step 1 completes
  wait_ready();
  try {
    program(0x200000, 0x0000);  // step 2: the power goes
    FAIL() << "no power cut";
  } catch (const sim::Stop& stop) {
    EXPECT_EQ(stop.reason, sim::Stop::PowerCut);
  }
  EXPECT_EQ(stored(*fixture.flash, 0x200002), 0x0000);
  // The word was going from 0x00FF to 0x0000, so a partial result lies strictly between, with the
  // high byte still 0.
  const uint16_t cut = stored(*fixture.flash, 0x200000);  // some of the 8 bits went to 0
  EXPECT_NE(cut, 0x00FF);
  EXPECT_NE(cut, 0x0000);
  EXPECT_EQ(cut & 0xFF00, 0);

  // An erase cut short, of a block holding some data.
  for (uint32_t at = 0x210000; at < 0x220000; at += 0x100) fixture.flash->data()[at] = 0;
  // Counts the words that read 0xFFFF. The block has 0x8000 words, and the loop above put a zero
  // byte in 256 of them, so a block that was otherwise blank starts at 0x7F00.
  auto erased_words = [&] {
    int n = 0;
    for (uint32_t at = 0x210000; at < 0x220000; at += 2) n += stored(*fixture.flash, at) == 0xFFFF;
    return n;
  };
  const int before = erased_words();
  chip().cut_power_after(1);
  erase_setup();
  EXPECT_THROW(board().flash_write(0x210000, 0x0F00), sim::Stop);
  const int erased = erased_words();  // neither the old contents nor erased
  EXPECT_NE(erased, before);
  EXPECT_NE(erased, 0x8000);
  // An erase that was cut short still counts as one for its sectors.
  EXPECT_EQ(chip().erases(0x210000), 1u);
}

TEST_F(NorFlashModel, AFailedProgramStepLeavesTheWordAsItWas) {
  // The second step from here ends like the others but changes nothing. It is still counted below,
  // so the stored word is what gives the failure away.
  chip().fail_program_step(2);
  for (uint32_t at : {0x200000u, 0x200002u, 0x200004u}) {
    program(at, 0x1111);
    wait_ready();
  }
  EXPECT_EQ(stored(*fixture.flash, 0x200000), 0x1111);
  EXPECT_EQ(stored(*fixture.flash, 0x200002), 0xFFFF);
  EXPECT_EQ(stored(*fixture.flash, 0x200004), 0x1111);
  EXPECT_EQ(chip().words_programmed(), 3u);
}

TEST_F(NorFlashModel, AnotherProcessSeesWhatWasProgrammed) {
  // The child drives a board of its own on the same image, and the parent then finds the word
  // there, which needs the image's memory to be shared across the fork.
  pid_t child = fork();
  if (child == 0) {
    sim::Persistent persistent;
    sim::Board own(persistent, *fixture.flash);
    own.flash_write(kAddr0, 0xCCCC);
    own.flash_write(kAddr1, 0x3333);
    own.flash_write(kAddr0, 0xCC00);
    own.flash_write(0x400000, 0x4321);
    while (own.flash.busy()) own.advance(1000);
    // Leaves at once, without running the exit handlers and destructors that the child inherited
    // from the test program.
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(stored(*fixture.flash, 0x400000), 0x4321);
}

TEST(NorFlashImage, AFileImageKeepsWhatWasProgrammed) {
  test::ScratchDir dir("nor_flash");
  const std::string path = dir.file("flash.img");
  sim::FlashImage::create_file(path);
  {
    sim::FlashImage image(path);
    sim::Persistent persistent;
    sim::Board board(persistent, image);
    for (auto [addr, word] : std::initializer_list<Cycle>{
             {kAddr0, 0xCCCC}, {kAddr1, 0x3333}, {kAddr0, 0xCC00}, {0x7FFFFE, 0x0A0B}})
      board.flash_write(addr, word);
    while (board.flash.busy()) board.advance(1000);
  }
  // The first image and its board are gone by now, so the word can come only from the file.
  sim::FlashImage again(path);
  EXPECT_EQ(stored(again, 0x7FFFFE), 0x0A0B);
}
