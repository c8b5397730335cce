// The flash programming primitives and the store's device layer, on the simulated chip.
#include <gtest/gtest.h>
#include <cstring>
#include <functional>
#include <numeric>
#include <vector>
#include "board_fixture.h"
#include "hw/regs.h"
#include "store/filedef.h"
#include "store/flash.h"
#include "term/key.h"

namespace {

// Runs a check at a moment of virtual time, whatever the firmware is doing then.
class At : public sim::Device {
 public:
  At(uint64_t when, std::function<void()> act) : when_(when), act_(std::move(act)) {}
  uint64_t next_event() const override { return done_ ? sim::kNever : when_; }
  void on_time(uint64_t now) override {
    if (done_ || now < when_) return;
    done_ = true;
    act_();
  }
  bool done() const { return done_; }

 private:
  uint64_t when_;
  std::function<void()> act_;
  bool done_ = false;
};

class FlashLayer : public ::testing::Test {
 protected:
  uint8_t* flash() { return fixture.flash->data(); }
  sim::NorFlash& chip() { return fixture.board->flash; }
  uint16_t word(uint32_t at) { return uint16_t(flash()[at] | flash()[at + 1] << 8); }
  bool all(uint32_t from, uint32_t bytes, uint8_t value) {
    for (uint32_t i = 0; i < bytes; ++i)
      if (flash()[from + i] != value) return false;
    return true;
  }
  static std::vector<uint8_t> pattern(size_t n) {
    std::vector<uint8_t> v(n);
    std::iota(v.begin(), v.end(), uint8_t(7));
    return v;
  }
  test::BoardFixture fixture;
};

}  // namespace

TEST_F(FlashLayer, ErasesClearTheirWholeUnitAndNothingElse) {
  struct Case { uint32_t first, size; std::function<void()> erase; } cases[] = {
      {0x1F0000, 0x10000, [] { s_EraseSector(0x1F0000); }},
      {0x200000, 0x10000, [] { EXPECT_EQ(flash_block_erase(0x20ABCD), 0); }},
      {0x181000, 0x1000, [] { EXPECT_EQ(setor_erase(0x181FFE), 0); }}};
  for (const Case& c : cases) {
    std::memset(flash() + c.first - 0x1000, 0, c.size + 0x2000);
    c.erase();
    EXPECT_TRUE(all(c.first, c.size, 0xFF)) << std::hex << c.first;
    EXPECT_TRUE(all(c.first + c.size - 8, 8, 0xFF));  // the last 8 bytes too
    EXPECT_TRUE(all(c.first - 0x1000, 0x1000, 0x00));
    EXPECT_TRUE(all(c.first + c.size, 0x1000, 0x00));
    EXPECT_EQ(chip().erases(c.first), 1u);
  }
  EXPECT_EQ(chip().words_programmed(), 0u);
}

// The scan goes byte by byte to a word boundary, then 64 bytes at a time, then byte by byte to
// the end: a programmed byte in any of the three parts is seen, and nothing outside the range.
TEST_F(FlashLayer, ErasedScanSeesAProgrammedByteInEveryPartOfTheRange) {
  const uint32_t first = 0x300001, bytes = 3 + 128 + 5;
  std::memset(flash() + first - 1, 0xFF, bytes + 2);
  flash()[first - 1] = flash()[first + bytes] = 0x00;
  EXPECT_TRUE(store::flash_erased(first, bytes));
  for (uint32_t at : {0u, 2u, 3u, 70u, 130u, 131u, bytes - 1}) {
    flash()[first + at] = 0xFE;
    EXPECT_FALSE(store::flash_erased(first, bytes)) << at;
    flash()[first + at] = 0xFF;
  }
}

TEST_F(FlashLayer, BlockWriteProgramsTheSourceWordByWord) {
  const std::vector<uint8_t> data = pattern(41);
  // An odd byte count programs the last byte with 0xFF beside it, which leaves the next byte.
  flash()[0x300000 + 41] = 0x5A;
  EXPECT_EQ(block_write(data.data() + 1, 0x300000, 40), 0);  // from an odd source address
  EXPECT_EQ(std::memcmp(flash() + 0x300000, data.data() + 1, 40), 0);
  EXPECT_EQ(chip().words_programmed(), 20u);
  EXPECT_EQ(block_write(data.data(), 0x300000 + 40, 1), 0);
  EXPECT_EQ(flash()[0x300000 + 40], data[0]);
  EXPECT_EQ(flash()[0x300000 + 41], 0x5A);
  EXPECT_EQ(block_write(data.data(), 0x300000 + 40, 0), 0);  // nothing at all
  EXPECT_EQ(chip().words_programmed(), 21u);
  EXPECT_EQ(chip().steps(), 21u);
}

TEST_F(FlashLayer, WordProgramReturnsTheDifferenceToWhatWasAsked) {
  struct Case { uint16_t before, data, expected; } cases[] = {
      {0xFFFF, 0x1234, 0},                // erased: programmed as asked
      {0x0F0F, 0x0F0F, 0},                // the same bits again
      {0x00FF, 0xFF00, 0xFF00},           // over 0 bits: the cell holds 0x0000
      {0x1200, 0x1234, 0x0034}};
  uint32_t at = 0x400000;
  for (const Case& c : cases) {
    flash()[at] = uint8_t(c.before);
    flash()[at + 1] = uint8_t(c.before >> 8);
    EXPECT_EQ(word_program(c.data, at), c.expected) << std::hex << c.before << " " << c.data;
    EXPECT_EQ(word(at), c.before & c.data);
    at += 2;
  }
}

TEST_F(FlashLayer, BlockProgramErasesEachSmallSectorAsItEntersIt) {
  std::memset(flash() + 0x182000, 0, 0x800);   // before the destination, in its first sector
  std::memset(flash() + 0x183000, 0, 0x1004);  // the sector it enters, and just beyond
  const std::vector<uint8_t> data = pattern(0x1800);
  EXPECT_EQ(block_program(data.data(), 0x182800, 0x1800), 0);
  EXPECT_EQ(chip().erases(0x182000), 0u);  // entered in the middle: not erased
  EXPECT_EQ(chip().erases(0x183000), 1u);
  EXPECT_TRUE(all(0x182000, 0x800, 0x00));
  EXPECT_EQ(std::memcmp(flash() + 0x182800, data.data(), 0x1800), 0);
  EXPECT_EQ(word(0x184000), 0x0000);
}

TEST_F(FlashLayer, TheLoaderAreaAndAddressesOutsideTheChipAreRefused) {
  const uint8_t data[4] = {0, 0, 0, 0};
  std::vector<uint8_t> low(flash(), flash() + FLASH_CONFIG_PAGE);
  EXPECT_NE(flash_block_erase(0x000000), 0);
  EXPECT_NE(flash_block_erase(0x170000), 0);
  EXPECT_NE(setor_erase(FLASH_HANZI_FONT), 0);
  EXPECT_NE(setor_erase(FLASH_SIZE), 0);
  EXPECT_NE(block_write(data, 0x17FFFE, 4), 0);
  EXPECT_NE(block_write(data, 0x7FFFFE, 4), 0);
  EXPECT_NE(block_program(data, 0x181001, 2), 0);
  EXPECT_NE(word_program(0, FLASH_VARIANT_BYTE), 0);
  EXPECT_NE(word_program(0, FLASH_SIZE), 0);
  EXPECT_NE(s_WriteFlash(0x7FFFFE, data, 2), 0);
  EXPECT_EQ(chip().steps(), 0u);
  EXPECT_EQ(std::memcmp(flash(), low.data(), low.size()), 0);
}

TEST_F(FlashLayer, PrimitivesRunMaskedWithTheCacheOff) {
  hw::SYSCFG = 0x0E;
  fixture.board->set_masks(false, false);
  bool irq = false, fiq = false;
  uint32_t syscfg = ~0u;
  At probe(fixture.board->now() + 1'000'000, [&] {
    irq = fixture.board->irq_masked();
    fiq = fixture.board->fiq_masked();
    syscfg = hw::SYSCFG;
  });
  fixture.board->add_device(probe);
  EXPECT_EQ(flash_block_erase(0x1D0000), 0);
  ASSERT_TRUE(probe.done());
  EXPECT_TRUE(irq);
  EXPECT_TRUE(fiq);
  EXPECT_EQ(syscfg, 0u);
  EXPECT_FALSE(fixture.board->irq_masked());
  EXPECT_FALSE(fixture.board->fiq_masked());
  EXPECT_EQ(uint32_t(hw::SYSCFG), 0x0Eu);
}

TEST_F(FlashLayer, WriteFlashReportsAWordThatDidNotTake) {
  const std::vector<uint8_t> data = pattern(64);
  struct Case {
    const char* what;
    uint32_t at;
    std::function<void()> before;
    bool fails;
  } cases[] = {
      {"programmed", 0x1E0000, [] {}, false},
      {"a step that does not take", 0x1E1000, [&] { chip().fail_program_step(3); }, true},
      {"over 0 bits", 0x1E2000, [&] { flash()[0x1E2000 + 10] = 0; }, true}};
  for (const Case& c : cases) {
    c.before();
    EXPECT_EQ(s_WriteFlash(c.at, data.data(), 32) != 0, c.fails) << c.what;
  }
  EXPECT_EQ(chip().words_programmed(), 3u * 32);
}

// A chip that never finishes a step is given up on well past its longest time and reset; an
// erase that does not take is seen by reading the sector back. Either way the caller learns of it.
TEST_F(FlashLayer, AStepThatNeverEndsOrAnEraseThatDoesNotTakeIsReportedAndTheChipIsLeftIdle) {
  hw::PLLCON = 0x00038081;  // the pauses are counted in passes at the booted terminal's 32 MHz
  const std::vector<uint8_t> data = pattern(64);
  flash()[0x1E0000] = 0;
  struct Case {
    const char* what;
    std::function<void()> fault;
    std::function<bool()> step;  // true when the step is reported as done
    bool done;
    uint64_t given_up_after_ns;  // at least this long a wait before the chip is reset
  } cases[] = {
      {"a word that never ends", [&] { chip().hang_step(3); },
       [&] { return s_WriteFlash(0x1D0000, data.data(), 32) == 0; }, false, 100'000},
      {"a word program that never ends", [&] { chip().hang_step(1); },
       [&] { return word_program(0x1234, 0x1D1000) == 0; }, false, 100'000},
      {"an erase that never ends", [&] { chip().hang_step(1); }, [&] { return s_EraseSector(0x1E0000); },
       false, 250'000'000},
      {"an erase that does not take", [&] { chip().fail_erase_step(1); },
       [&] { return s_EraseSector(0x1E0000); }, false, 0},
      {"a whole erase", [] {}, [&] { return s_EraseSector(0x1E0000); }, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.fault();
    const uint64_t t0 = fixture.board->now();
    const bool done = c.step();
    EXPECT_EQ(done, c.done);
    EXPECT_FALSE(chip().busy());
    EXPECT_GE(fixture.board->now() - t0, c.given_up_after_ns);
    EXPECT_LT(fixture.board->now() - t0, 2 * c.given_up_after_ns + 2 * sim::NorFlash::kBlockEraseNs);
  }
  EXPECT_EQ(flash()[0x1E0000], 0xFF) << "the last erase took";
  EXPECT_EQ(s_WriteFlash(0x1D2000, data.data(), 32), 0) << "the chip works on";
}

TEST_F(FlashLayer, DeviceLayerWaitsForTheBeeperToFallSilent) {
  enable_beep();
  const uint64_t silent_at = fixture.board->now() + 2'000'000;
  At quiet(silent_at, [] { disable_beep(); });
  fixture.board->add_device(quiet);
  flash()[0x1D0000] = 0;
  s_EraseSector(0x1D0000);
  EXPECT_TRUE(quiet.done());
  EXPECT_EQ(flash()[0x1D0000], 0xFF);
  EXPECT_GE(fixture.board->now(), silent_at + sim::NorFlash::kBlockEraseNs);
}

TEST(FlashCopy, LMemcpyCopiesWholeWords) {
  const uint32_t from[3] = {0x11223344, 0x55667788, 0x99AABBCC};
  uint32_t to[3] = {};
  l_memcpy(to, from, 10);  // two whole words
  EXPECT_EQ(to[0], from[0]);
  EXPECT_EQ(to[1], from[1]);
  EXPECT_EQ(to[2], 0u);
}
