// What the Mifare commands put into the chip and on the air, and how they read its answers.
#include <gtest/gtest.h>
#include <array>
#include "card/cardcmd.h"
#include "card_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

class CardFrames : public test::CardTest {
 protected:
  void SetUp() override {
    CardTest::SetUp();
    ASSERT_EQ(mif_open(), 0);
    chip().clear_logs();
  }
  // Index into the access log just after the last command write of cmd.
  size_t after_command(uint8_t cmd) {
    const auto& log = chip().accesses();
    for (size_t i = log.size(); i-- > 0;)
      if (log[i].write && log[i].reg == REG_Command && log[i].value == cmd) return i + 1;
    return log.size();
  }
};

constexpr uint8_t kSerial[4] = {0x01, 0x02, 0x03, 0x04};

using Writes = std::vector<std::pair<uint8_t, uint8_t>>;

// The register writes from the log entry on, a flush of the FIFO as (Control, 0x01).
Writes writes_from(const std::vector<sim::Rc531::Access>& log, size_t from) {
  Writes w;
  for (size_t i = from; i < log.size(); ++i)
    if (log[i].write) w.emplace_back(log[i].reg, log[i].reg == REG_Control ? log[i].value & 0x01 : log[i].value);
  return w;
}

// By the chip's register numbers, so that a wrong name in the firmware's map shows.
TEST_F(CardFrames, OpeningSetsUpTheChip) {
  mif_close();
  chip().clear_logs();
  ASSERT_EQ(mif_open(), 0);
  EXPECT_EQ(writes_from(chip().accesses(), 0),
            (Writes{{0x00, 0x00}, {0x11, 0x5B}, {0x2A, 0x0A}, {0x2B, 0x02}, {0x2C, 0x84},
                    {0x06, 0x7F}, {0x07, 0x7F}, {0x1C, 0xF8}}));
}

// After the key: the chip idle and its FIFO empty, the channel set, the address (and count) in
// the FIFO, the command, and for a write the data.
TEST_F(CardFrames, EepromCommandsAfterTheKey) {
  const uint8_t data[2] = {0xAB, 0xCD};
  ASSERT_EQ(mif_writerom(0x0030, 2, data), 0);
  EXPECT_EQ(writes_from(chip().accesses(), after_command(CMD_LoadKey)),
            (Writes{{0x01, 0x00}, {0x09, 0x01}, {0x22, 0x07}, {0x02, 0x30}, {0x02, 0x00},
                    {0x01, 0x01}, {0x02, 0xAB}, {0x02, 0xCD}}));
  chip().clear_logs();
  uint8_t back[2];
  ASSERT_EQ(mif_readrom(0x0030, 2, back), 0);
  EXPECT_EQ(writes_from(chip().accesses(), after_command(CMD_LoadKey)),
            (Writes{{0x01, 0x00}, {0x09, 0x01}, {0x22, 0x03}, {0x02, 0x30}, {0x02, 0x00},
                    {0x02, 0x02}, {0x01, 0x03}}));
}

TEST_F(CardFrames, RequestWithoutATagReadsNoStatus) {
  for (uint8_t mode : {0, 1}) {
    chip().clear_logs();
    uint8_t answer[3] = {};
    EXPECT_EQ(mif_request(mode, answer), 0xFF);
    EXPECT_EQ(fifo_writes(), Bytes{uint8_t(mode ? 0x52 : 0x26)});
    EXPECT_EQ(writes_of(REG_BitFraming, 0x07), 1);
    EXPECT_FALSE(read_of(REG_PrimaryStatus, after_command(CMD_Transceive)));
    ASSERT_EQ(field().sent().size(), 1u);
    EXPECT_EQ(field().sent()[0].last_bits, 7);
  }
}

TEST_F(CardFrames, AnticollisionCountByte) {
  struct Case {
    uint8_t known_bits;
    Bytes sent;
  } cases[] = {{0, {0x93, 0x20}}, {12, {0x93, 0x34}}, {8, {0x93, 0x30}}, {31, {0x93, 0x57}}};
  for (const Case& c : cases) {
    chip().clear_logs();
    uint8_t serial[5];
    EXPECT_EQ(mif_anticoll(c.known_bits, serial), 0xFF);  // no tag
    EXPECT_EQ(fifo_writes(), c.sent) << int(c.known_bits);
  }
  EXPECT_EQ(chip().reg(REG_ChannelRedundancy), 0x03);
  EXPECT_EQ(chip().reg(REG_DecoderControl), 0x28);
  EXPECT_EQ(chip().reg(REG_TxControl) & 0x03, 0x03);
}

TEST_F(CardFrames, SelectFrame) {
  EXPECT_EQ(mif_select(kSerial), 0);  // nobody answers: the chip reports no error
  EXPECT_EQ(fifo_writes(), (Bytes{0x93, 0x70, 0x01, 0x02, 0x03, 0x04, 0x04}));
  EXPECT_EQ(chip().reg(REG_ChannelRedundancy), 0x0F);
  ASSERT_EQ(field().sent().size(), 1u);
  EXPECT_TRUE(field().sent()[0].crc);
}

TEST_F(CardFrames, AuthenticationFrames) {
  struct Case {
    uint8_t key_type, sector;
    Bytes fifo;
  } cases[] = {
      {1, 1, {0x61, 0x07, 0x01, 0x02, 0x03, 0x04}},
      {0, 15, {0x60, 0x3F, 0x01, 0x02, 0x03, 0x04}},
      {2, 64, {0x61, 0x03, 0x01, 0x02, 0x03, 0x04}},  // the trailer's block wraps at 256
  };
  for (const Case& c : cases) {
    chip().clear_logs();
    EXPECT_EQ(mif_authentication(c.key_type, c.sector, kSerial), 0xFC);  // no tag: cipher off
    EXPECT_EQ(fifo_writes(), c.fifo);
    EXPECT_EQ(air(), (std::vector<Bytes>{{c.fifo[0], c.fifo[1]}}));
  }
}

TEST_F(CardFrames, KeyCoding) {
  const uint8_t key[6] = {0x0A, 0xF0, 0x12, 0xFF, 0x00, 0xC3};
  EXPECT_EQ(mif_load_key(key), 0);
  Bytes coded = fifo_writes();
  EXPECT_EQ(coded, (Bytes{0xF0, 0x5A, 0x0F, 0xF0, 0xE1, 0xD2, 0x0F, 0x0F, 0xF0, 0xF0, 0x3C, 0xC3}));
  for (uint8_t b : coded) EXPECT_EQ(b >> 4, ~b & 0x0F) << std::hex << int(b);
}

TEST_F(CardFrames, KeyNotInCodedFormIsAKeyError) {
  rc531_register_write(REG_Command, CMD_Idle);
  FlushFIFO();
  for (int i = 0; i < 12; ++i) rc531_register_write(REG_FIFOData, 0xFF);
  rc531_register_write(REG_Command, CMD_LoadKey);
  EXPECT_EQ(getError(), MI_KeyERR);
}

TEST_F(CardFrames, ValueOperationsByZeroTouchNothing) {
  EXPECT_EQ(mif_increment(5, 0), 0x85);
  EXPECT_EQ(mif_decrement(5, 0), 0x85);
  EXPECT_TRUE(chip().frames().empty());
}

TEST_F(CardFrames, HaltIsSuccessWhateverTheChipSays) {
  chip().set_error_flags(0x20);  // AccessErr stays until an EEPROM command
  EXPECT_EQ(mif_halt(), 0);
  EXPECT_EQ(getError(), MI_AccessERR);
  EXPECT_EQ(air(), (std::vector<Bytes>{{0x50, 0x00}}));
  EXPECT_TRUE(field().sent()[0].crc);
}

TEST_F(CardFrames, WritesWithoutATagGetNoAcknowledge) {
  uint8_t block[16] = {};
  EXPECT_EQ(mif_write(4, block), 0xF4);
  EXPECT_EQ(mif_transfer(5), 0xF4);
  EXPECT_EQ(mif_restore(5), 0xF4);
  EXPECT_EQ(mif_increment(5, 1), 0xF4);
  EXPECT_EQ(chip().reg(REG_ChannelRedundancy), 0x07);
}

TEST_F(CardFrames, ReadWithoutAnswerIsNoBlock) {
  uint8_t data[16];
  std::fill(std::begin(data), std::end(data), 0x55);
  EXPECT_EQ(mif_read(4, data), 0xFF);
  EXPECT_EQ(data[0], 0x55);
}

// The chip's EEPROM, behind the build's EEPROM key.
TEST_F(CardFrames, ChipEepromReadAndWrite) {
  const uint8_t bytes[5] = {0x0A, 0x11, 0x22, 0x33, 0x44};
  EXPECT_EQ(mif_writerom(0x30, 5, bytes), 0);
  uint8_t back[5];
  EXPECT_EQ(mif_readrom(0x30, 5, back), 0);
  EXPECT_TRUE(std::equal(std::begin(back), std::end(back), bytes));
  uint8_t product[16];
  EXPECT_EQ(mif_readrom(0x00, 16, product), 0);
  EXPECT_TRUE(std::equal(std::begin(product), std::end(product), chip().eeprom().begin()));
  uint8_t key_area[4];
  EXPECT_EQ(mif_readrom(0x80, 4, key_area), 0xEA);  // keys cannot be read back
}

TEST_F(CardFrames, EepromWriteResults) {
  // The chip refuses the read-only product information from the first byte on, and the bytes
  // after it stay in the FIFO, where the first of them is taken as an answer; no tag answers
  // here, so a 0x0A among them is no acknowledge.
  struct Case {
    uint16_t address;
    Bytes data;
    uint8_t status;
  } cases[] = {
      {0x30, {0x0A, 0x11}, 0x00},  // written
      {0x00, {0x11}, 0xF4},        // refused, nothing left: no acknowledge
      {0x00, {0x11, 0x00}, 0xF6}, {0x00, {0x11, 0x01}, 0xFE}, {0x00, {0x11, 0x04}, 0xFD},
      {0x00, {0x11, 0x05}, 0xFB}, {0x00, {0x11, 0x33}, 0xF1},
      {0x00, {0x11, 0x0A}, 0xEA},  // the chip's access error stands
  };
  for (const Case& c : cases) {
    // The chip keeps an access error until its next EEPROM command, so the key load before
    // that command would report it: each case starts on a reader switched on afresh.
    mif_close();
    ASSERT_EQ(mif_open(), 0);
    EXPECT_EQ(mif_writerom(c.address, uint8_t(c.data.size()), c.data.data()), c.status)
        << std::hex << c.address << " " << int(c.data.back());
  }
  EXPECT_EQ(chip().eeprom()[0x30], 0x0A);
  EXPECT_EQ(chip().eeprom()[0x00], 'R');
}

TEST_F(CardFrames, EepromKeyComesFirst) {
  uint8_t back[2];
  EXPECT_EQ(mif_readrom(0x10, 2, back), 0);
  Bytes coded = fifo_writes();
  ASSERT_GE(coded.size(), 12u);
  EXPECT_EQ(commands(CMD_LoadKey), 1);
  for (size_t i = 0; i < 12; ++i) EXPECT_EQ(coded[i] >> 4, ~coded[i] & 0x0F);
}

}  // namespace
