// The Mifare commands against modelled tags: activation as the application does it, blocks,
// values, halt, keys that do not fit, collisions, and answers larger than the caller's buffer.
#include <gtest/gtest.h>
#include <array>
#include <filesystem>
#include "card/cardcmd.h"
#include "card/tag_key.h"
#include "card_fixture.h"
#include "io/comex.h"

namespace {

using Bytes = std::vector<uint8_t>;
using test::kUid;

// Copies the block into a vector, so that a comparison with read_block covers all 16 bytes.
Bytes block_of(const sim::MifareDump& dump, int n) { return {dump.block(n).begin(), dump.block(n).end()}; }

// Both helpers return the status of the first command that fails, and 0 when the whole sequence
// went through. find_tag expects a reader that is already open; activate opens it first.
class CardTag : public test::CardTest {
 protected:
  // Request, anticollision and select, as the application's tag check does them.
  uint8_t find_tag(uint8_t serial[5]) {
    uint8_t type[3] = {};
    uint8_t s = mif_request(0, type);
    // One retry only: a tag left authenticated by an earlier activation stays silent the first
    // time and answers the second. Without this line ASecondCheckOnTheRunningReader would fail.
    if (s != 0) s = mif_request(0, type);
    if (s != 0) return s;
    EXPECT_EQ(type[0], 0x04);
    EXPECT_EQ(type[1], 0x00);
    uint8_t answer[17] = {};
    if ((s = mif_anticoll(0, answer)) != 0) return s;
    // Five bytes: the four of the serial number and their XOR, here 01^02^03^04 = 04. Select and
    // authentication get by with the first four, as the frame tests show by passing a four-byte
    // array.
    std::copy_n(answer, 5, serial);
    return mif_select(serial);
  }
  // The order is fixed: the serial number from find_tag goes into the authentication, and the key
  // must be in the chip before it. Key type 1 means key B and 0 means key A; the default sector 1
  // holds blocks 4 to 7, where a box tag keeps its texts.
  uint8_t activate(const uint8_t* key, uint8_t key_type = 1, uint8_t sector = 1) {
    if (uint8_t s = mif_open()) return s;
    uint8_t serial[5];
    if (uint8_t s = find_tag(serial)) return s;
    if (uint8_t s = mif_load_key(key)) return s;
    return mif_authentication(key_type, sector, serial);
  }
  Bytes read_block(uint8_t block) {
    uint8_t data[22] = {};
    // A failed read is recorded but does not stop the test. The caller then gets the buffer as it
    // stands, with zeros wherever the command stored nothing.
    EXPECT_EQ(mif_read(block, data), 0) << "block " << int(block);
    return {data, data + 16};
  }
};

TEST_F(CardTag, ActivationAndTheBoxBlocks) {
  sim::MifareDump dump = test::box_dump();
  field().put(dump);
  ASSERT_EQ(activate(tag_key_b), 0);
  EXPECT_NE(chip().reg(REG_Control) & 0x08, 0);  // the cipher is on
  // Block 7 is left out: it is the sector's trailer, and a tag does not give its keys back as the
  // dump holds them.
  for (int block : {4, 5, 6}) EXPECT_EQ(read_block(uint8_t(block)), block_of(dump, block));
}

TEST_F(CardTag, TheSerialNumberComesWithItsCheckByte) {
  field().put(test::box_dump());
  ASSERT_EQ(mif_open(), 0);
  uint8_t type[2], serial[17] = {};
  ASSERT_EQ(mif_request(0, type), 0);
  ASSERT_EQ(mif_anticoll(0, serial), 0);
  // The sixth byte is still the zero of the initialiser, so the command stored five bytes and no
  // more.
  EXPECT_EQ(Bytes(serial, serial + 6), (Bytes{0x01, 0x02, 0x03, 0x04, 0x04, 0x00}));
}

TEST_F(CardTag, ASecondCheckOnTheRunningReader) {
  // The reader stays on after a check; the next one opens it again and finds the tag, which
  // ignores the first request while still selected.
  field().put(test::box_dump());
  ASSERT_EQ(activate(tag_key_b), 0);
  ASSERT_EQ(activate(tag_key_b), 0);
  EXPECT_EQ(read_block(5), block_of(test::box_dump(), 5));
}

TEST_F(CardTag, KeysThatDoNotOpenTheSector) {
  struct Case {
    const char* what;
    std::array<uint8_t, 6> key;
    uint8_t key_type, status;
  } cases[] = {
      {"wrong key B", {1, 2, 3, 4, 5, 6}, 1, 0xFC},
      {"key A given as key B", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 1, 0xFC},
  };
  for (const Case& c : cases) {
    // Each case gets a new tag, so no session of the case before can influence the status.
    field().clear();
    field().put(test::box_dump());
    EXPECT_EQ(activate(c.key.data(), c.key_type), c.status) << c.what;
    EXPECT_EQ(chip().reg(REG_Control) & 0x08, 0) << c.what;
    uint8_t data[16];
    // The failed authentication must not leave a usable session behind, whatever status the caller
    // saw.
    EXPECT_NE(mif_read(4, data), 0) << c.what;
  }
}

TEST_F(CardTag, AKeyWithoutTheRightToReadIsRefused) {
  // Key A of a box tag authenticates, but only key B may read its blocks: the tag answers
  // with a 4-bit refusal, which the chip checks for a CRC it does not have.
  field().put(test::box_dump());
  ASSERT_EQ(activate(test::kTransportKey.data(), 0), 0);
  uint8_t data[16] = {};
  EXPECT_EQ(mif_read(4, data), 0xFE);
  // The refusal itself lands in the caller's buffer although the status is not 0. A caller must
  // therefore look at the status before it uses any byte; only when no answer comes at all does
  // the buffer stay untouched.
  EXPECT_EQ(data[0], 0x04);  // invalid operation
}

TEST_F(CardTag, TwoTagsCollide) {
  field().put(test::box_dump(kUid));
  field().put(test::box_dump(test::kOtherUid));
  ASSERT_EQ(mif_open(), 0);
  uint8_t type[2], serial[5];
  EXPECT_EQ(mif_request(0, type), 0);  // both answer the same ATQA
  // The request cannot tell the two tags apart, since equal answers overlap without a conflict.
  // The serial numbers differ, so the collision first shows here.
  EXPECT_EQ(mif_anticoll(0, serial), 0xE8);
}

TEST_F(CardTag, OneOfTwoTagsIsSelected) {
  field().put(test::box_dump(kUid));
  field().put(test::box_dump(test::kOtherUid));
  ASSERT_EQ(mif_open(), 0);
  uint8_t type[2];
  ASSERT_EQ(mif_request(0, type), 0);
  // No anticollision comes before this, as it would report the collision; a known serial number
  // can be selected directly.
  EXPECT_EQ(mif_select(test::kOtherUid.data()), 0);
  ASSERT_EQ(mif_load_key(tag_key_b), 0);
  EXPECT_EQ(mif_authentication(1, 1, test::kOtherUid.data()), 0);
  // Tag 0 is the one put first, with kUid. A select that names another serial number sends it back
  // to Idle, so it stays out of the session that follows.
  EXPECT_EQ(field().tag(0).state(), sim::MifareTag::State::Idle);
}

TEST_F(CardTag, AnswersLongerThanAGoodOneStopAtItsSize) {
  // Noise after every answer: a command stores what a good answer holds and drains the rest.
  sim::MifareDump dump = test::box_dump();
  field().put(dump);
  ASSERT_EQ(mif_open(), 0);
  auto stored = [&](const char* what, size_t size, auto command) {
    // The buffer has room for the longest answer here plus the noise, 16 + 8 = 24 bytes. A command
    // that stored too much would overwrite 0x55 bytes and fail the check below instead of running
    // past the end.
    uint8_t buffer[24];
    std::fill(std::begin(buffer), std::end(buffer), 0x55);
    chip().add_noise(Bytes(8, 0xEE));
    EXPECT_EQ(command(buffer), 0) << what;
    EXPECT_TRUE(std::all_of(buffer + size, std::end(buffer), [](uint8_t b) { return b == 0x55; }))
        << what;
    // Bytes left in the FIFO could be taken for the start of the next command's answer, so the
    // surplus has to be read out as well as ignored.
    EXPECT_EQ(rc531_register_read(REG_FIFOLength), 0) << what;
    return Bytes(buffer, buffer + size);
  };
  EXPECT_EQ(stored("request", 2, [](uint8_t* b) { return mif_request(0, b); }),
            (Bytes{0x04, 0x00}));
  EXPECT_EQ(stored("anticollision", 5, [](uint8_t* b) { return mif_anticoll(0, b); }),
            (Bytes{0x01, 0x02, 0x03, 0x04, 0x04}));
  // The remaining steps are done singly because activate would open the reader again and repeat
  // the request and anticollision already made above.
  ASSERT_EQ(mif_select(kUid.data()), 0);
  ASSERT_EQ(mif_load_key(tag_key_b), 0);
  ASSERT_EQ(mif_authentication(1, 1, kUid.data()), 0);
  EXPECT_EQ(stored("read", 16, [](uint8_t* b) { return mif_read(4, b); }), block_of(dump, 4));
  EXPECT_EQ(stored("EEPROM read", 3, [](uint8_t* b) { return mif_readrom(0x00, 3, b); }),
            Bytes(chip().eeprom().begin(), chip().eeprom().begin() + 3));
}

TEST_F(CardTag, WriteAndValueOperations) {
  field().put(test::transport_dump());
  ASSERT_EQ(activate(test::kTransportKey.data(), 0), 0);
  const uint8_t text[16] = {'b', 'o', 'x', ' ', '4', '2'};
  EXPECT_EQ(mif_write(4, text), 0);
  EXPECT_EQ(read_block(4), Bytes(text, text + 16));

  uint8_t value[16] = {0x01, 0x00, 0x00, 0x00};
  // Besides writing the block, the command fills the caller's array, which must have room for 16
  // bytes although only the first four are input. They hold the value with its low byte first; its
  // complement, the value again and the block number 05 with its complement FA, twice, follow.
  EXPECT_EQ(mif_initival(value, 5), 0);
  const Bytes value_block = {0x01, 0x00, 0x00, 0x00, 0xFE, 0xFF, 0xFF, 0xFF,
                             0x01, 0x00, 0x00, 0x00, 0x05, 0xFA, 0x05, 0xFA};
  EXPECT_EQ(Bytes(value, value + 16), value_block);
  EXPECT_EQ(air().back(), value_block);
  EXPECT_EQ(read_block(5), value_block);

  // 1 + 0x100 = 0x101, stored as 01 01 00 00 with the complement FE FE FF FF. The result waits in
  // the tag's transfer buffer, and the block changes only with the transfer.
  EXPECT_EQ(mif_increment(5, 0x100), 0);
  EXPECT_EQ(mif_transfer(5), 0);
  EXPECT_EQ(read_block(5), (Bytes{0x01, 0x01, 0x00, 0x00, 0xFE, 0xFE, 0xFF, 0xFF,
                                  0x01, 0x01, 0x00, 0x00, 0x05, 0xFA, 0x05, 0xFA}));
  EXPECT_EQ(mif_decrement(5, 2), 0);
  EXPECT_EQ(mif_transfer(5), 0);
  // 0x101 - 2 = 0xFF.
  EXPECT_EQ(read_block(5)[0], 0xFF);
  EXPECT_EQ(mif_restore(5), 0);  // copies block 5 ...
  EXPECT_EQ(mif_transfer(6), 0);  // ... to block 6, whose format the transfer does not check
  EXPECT_EQ(read_block(6)[0], 0xFF);
}

// The tag is activated anew before each further command, so that every status belongs to a session
// no earlier refusal has touched.
TEST_F(CardTag, RefusedWritesAndValueOperations) {
  field().put(test::transport_dump());
  ASSERT_EQ(activate(test::kTransportKey.data(), 0), 0);
  uint8_t data[16] = {};
  EXPECT_EQ(mif_increment(4, 1), 0xFD);  // not a value block: invalid operation
  // Sector 0 this time, because block 0 lies in it. Under sector 1 the write would be refused for
  // the wrong sector and prove nothing about the manufacturer block.
  ASSERT_EQ(activate(test::kTransportKey.data(), 0, 0), 0);
  EXPECT_EQ(mif_write(0, data), 0xFD);  // the manufacturer block
  ASSERT_EQ(activate(test::kTransportKey.data(), 0), 0);
  // Block 8 is the first of sector 2, while the session covers blocks 4 to 7.
  EXPECT_EQ(mif_write(8, data), 0xFD);  // another sector
  ASSERT_EQ(activate(test::kTransportKey.data(), 0), 0);
  EXPECT_EQ(mif_transfer(5), 0xFD);  // nothing in the transfer buffer
}

TEST_F(CardTag, AWriteWhoseDataPhaseIsNotAnsweredFails) {
  field().put(test::transport_dump());
  ASSERT_EQ(activate(test::kTransportKey.data(), 0), 0);
  field().after_frame = [this](const sim::AirFrame& f) {
    // A write goes out as two frames: A0 with the block number, then the 16 data bytes. The size
    // and first byte pick out the former; its CRC is a flag of the frame and does not count in the
    // size.
    if (f.data.size() == 2 && f.data[0] == 0xA0) field().clear();  // the tag leaves the field
  };
  const uint8_t text[16] = {1, 2, 3};
  // The same status as for a write with no tag there at all, so a caller cannot tell from it how
  // far the write got.
  EXPECT_EQ(mif_write(4, text), 0xF4);
  // The hook holds a pointer to this fixture and must not outlast the test.
  field().after_frame = nullptr;
}

TEST_F(CardTag, HaltedTagsWakeOnlyForWakeUp) {
  field().put(test::box_dump());
  ASSERT_EQ(activate(tag_key_b), 0);
  EXPECT_EQ(mif_halt(), 0);
  // The state is checked on the tag itself because mif_halt returns 0 whatever happens.
  EXPECT_EQ(field().tag(0).state(), sim::MifareTag::State::Halt);
  uint8_t type[2];
  // Mode 0 sends 0x26, which a halted tag ignores; mode 1 sends 0x52, which wakes it.
  EXPECT_EQ(mif_request(0, type), 0xFF);
  EXPECT_EQ(mif_request(1, type), 0);
}

TEST_F(CardTag, TheFieldGoesWithTheReader) {
  field().put(test::box_dump());
  ASSERT_EQ(activate(tag_key_b), 0);
  EXPECT_EQ(mif_close(), 0);
  EXPECT_FALSE(chip().powered());
  EXPECT_FALSE(field().powered());
  // Without the field the tag loses its session, so the activation below starts from Idle.
  EXPECT_EQ(field().tag(0).state(), sim::MifareTag::State::Idle);
  EXPECT_EQ(activate(tag_key_b), 0);
}

TEST_F(CardTag, AReaderThatDoesNotComeUp) {
  chip().set_fitted(false);
  EXPECT_EQ(rc531_register_read(REG_Command), 0xFF);  // the data line floats high
  EXPECT_NE(mif_open(), 0);
  // Closing succeeds even after a failed open, and the open below shows that the failure leaves
  // nothing behind that would block a later attempt.
  EXPECT_EQ(mif_close(), 0);
  chip().set_fitted(true);
  EXPECT_EQ(mif_open(), 0);
}

TEST_F(CardTag, TheChipAnswersOnlyAfterItsStartUp) {
  // The line is switched directly, without mif_open, to see the chip during its start-up. Until
  // that is over, the register reads the same 0xFF as with no chip fitted.
  Port_Set(LINE_RC_POWER, 1);
  EXPECT_EQ(rc531_register_read(REG_Command), 0xFF);
  delayms(3);
  EXPECT_EQ(rc531_register_read(REG_Command), 0x00);
}

TEST_F(CardTag, DemoTagsNameTheirBoxes) {
  int tags = 0;
  for (const auto& entry : std::filesystem::directory_iterator(BOXREADER_DEMO_TAGS)) {
    if (entry.path().extension() != ".mfd") continue;
    ++tags;
    sim::MifareDump dump = sim::MifareDump::load(entry.path().string());
    field().clear();
    field().put(dump);
    // The key comes from the dump, so a demo tag need not carry the build's tag_key_b.
    ASSERT_EQ(activate(dump.key(1, sim::KeyType::B).data()), 0) << entry.path();
    Bytes box = read_block(6);
    std::string number = entry.path().stem().string();
    EXPECT_EQ(std::string(box.begin(), box.begin() + long(number.size())), number);
    // The NUL right after the number shows that the block holds no longer number which merely
    // begins with the file's name.
    EXPECT_EQ(box[number.size()], 0);
  }
  // An empty folder would otherwise pass without a single check.
  EXPECT_GT(tags, 0);
}

}  // namespace
