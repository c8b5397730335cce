// Dump files: what is refused and why, access bits, and the dumps written for meter boxes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include "box_tag.h"
#include "card_fixture.h"
#include "scratch_dir.h"

namespace {

using sim::DumpError;
using sim::MifareDump;

// A valid dump for the tests to copy; each refused case spoils one thing in it, so the message can
// have only one cause.
std::array<uint8_t, MifareDump::kSize> good_bytes() { return test::box_dump().bytes(); }

// Gives the message of the refusal, or an empty string if the bytes were accepted. No expected
// message is empty, so a dump wrongly accepted fails the comparison.
std::string refusal(std::span<const uint8_t> bytes) {
  try {
    MifareDump::from_bytes(bytes);
  } catch (const DumpError& e) {
    return e.what();
  }
  return "";
}

TEST(MifareDump, RefusedDumps) {
  auto bad_check_byte = good_bytes();
  // The right check byte is 04, and 04 ^ 01 = 05, the value the message quotes.
  bad_check_byte[4] ^= 0x01;
  auto bad_trailer = good_bytes();
  // Byte 7 goes from 07 to 17, which sets C1 for the sector's first block. The inverted copy in
  // the low half of byte 6 (FF) still says 0, so the two disagree.
  bad_trailer[15 * 16 + 7] ^= 0x10;  // C1 of sector 3 without its inverted copy
  auto last_trailer = good_bytes();
  // Byte 8 goes from 80 to 00 and clears C3 of the trailer, while its inverted copy in byte 7
  // still says 1. Being in the last sector, this also shows that the check runs to the end of the
  // dump.
  last_trailer[63 * 16 + 8] = 0x00;
  auto good = good_bytes();
  std::vector<uint8_t> longer(good.begin(), good.end());
  longer.push_back(0);
  struct Case {
    std::vector<uint8_t> bytes;
    std::string message;
  } cases[] = {
      {{}, "0 bytes; a Mifare Classic 1K dump has 1024"},
      {std::vector<uint8_t>(4096, 0), "4096 bytes; a Mifare Classic 1K dump has 1024"},
      {longer, "1025 bytes; a Mifare Classic 1K dump has 1024"},
      {{bad_check_byte.begin(), bad_check_byte.end()},
       "block 0: check byte 05 does not match the serial number 01 02 03 04 (04)"},
      {{bad_trailer.begin(), bad_trailer.end()},
       "sector 3 trailer (block 15): access bits FF 17 80 are not consistent"},
      {{last_trailer.begin(), last_trailer.end()},
       "sector 15 trailer (block 63): access bits FF 07 00 are not consistent"},
  };
  for (const Case& c : cases) EXPECT_EQ(refusal(c.bytes), c.message);
}

TEST(MifareDump, FilesNameThemselvesInTheirRefusal) {
  test::ScratchDir dir("mifare_dump_test");
  std::string short_file = dir.file("short.mfd");
  std::ofstream(short_file, std::ios::binary) << std::string(1000, '\0');
  std::string long_file = dir.file("image.img");
  std::ofstream(long_file, std::ios::binary) << std::string(4096, '\xFF');
  std::string missing = dir.file("missing.mfd");
  std::filesystem::remove(missing);
  std::string fifo = dir.file("fifo.mfd");
  // Opening a FIFO for reading waits for a writer, and none comes here; /dev/zero below would
  // never end. Hence load has to look at the type of the file first.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Each refused by its type or size before anything is read: none of them may hang.
  for (const auto& [path, message] :
       {std::pair{short_file, "1000 bytes; a Mifare Classic 1K dump has 1024"},
        std::pair{long_file, "4096 bytes; a Mifare Classic 1K dump has 1024"},
        std::pair{missing, "cannot open the file: No such file or directory"},
        std::pair{dir.path().string(), "is a folder, not a file"}, std::pair{fifo, "is a fifo, not a file"},
        std::pair{std::string("/dev/zero"), "is a device, not a file"}}) {
    try {
      MifareDump::load(path);
      ADD_FAILURE() << path << " was read";
    } catch (const DumpError& e) {
      // The reason is worded as from_bytes words it, with the path in front.
      EXPECT_EQ(std::string(e.what()), path + ": " + message);
    }
  }
  std::string saved = dir.file("box.mfd");
  test::box_dump().save(saved);
  EXPECT_EQ(MifareDump::load(saved).bytes(), good_bytes());
}

// Each condition is the number C1 C2 C3 in binary, for blocks 0 to 2 and then the trailer. Bytes
// 78 77 88, for example, give C1 = 7, C2 = 8 and C3 = 8, one bit per block: blocks 0 to 2 have 100
// = 4 and the trailer has 011 = 3.
TEST(MifareAccess, ConditionsOfKnownTrailers) {
  struct Case {
    std::array<uint8_t, 3> bytes;
    std::array<uint8_t, 4> conditions;
    bool key_b_readable;
  } cases[] = {
      {{0xFF, 0x07, 0x80}, {0, 0, 0, 1}, true},  // transport
      {{0x0F, 0x00, 0xFF}, {3, 3, 3, 3}, false},  // key B only
      {{0x78, 0x77, 0x88}, {4, 4, 4, 3}, false},
      {{0x08, 0x77, 0x8F}, {6, 6, 6, 3}, false},  // value blocks
  };
  for (const Case& c : cases) {
    auto access = sim::SectorAccess::decode(c.bytes);
    ASSERT_TRUE(access);
    EXPECT_EQ(access->encode(), c.bytes);
    // Encoding from the listed conditions as well ties the bytes to these numbers; decoding and
    // encoding alone would also agree if both mixed up the bits in the same way.
    EXPECT_EQ(sim::SectorAccess(c.conditions).encode(), c.bytes);
    EXPECT_EQ(access->key_b_readable(), c.key_b_readable);
  }
}

TEST(MifareAccess, WhatEachKeyMayDo) {
  using sim::DataOp;
  using sim::KeyType;
  // The first three conditions apply to the data blocks and are asked for with a DataOp and a
  // block index. The fourth applies to the trailer and is asked for with a TrailerOp, which needs
  // no index.
  sim::SectorAccess transport({0, 0, 0, 1}), key_b_only({3, 3, 3, 3}), value({6, 6, 6, 3});
  // Transport: key A everything; key B is readable, so it is no key at all.
  EXPECT_TRUE(transport.allows(0, DataOp::Write, KeyType::A));
  EXPECT_FALSE(transport.allows(0, DataOp::Read, KeyType::B));
  EXPECT_TRUE(transport.allows(sim::TrailerOp::WriteAccess, KeyType::A));
  EXPECT_TRUE(key_b_only.allows(1, DataOp::Read, KeyType::B));
  EXPECT_FALSE(key_b_only.allows(1, DataOp::Read, KeyType::A));
  // Condition 3 lets key B read and write the block but gives no key the value operations.
  EXPECT_FALSE(key_b_only.allows(1, DataOp::Increment, KeyType::B));
  EXPECT_TRUE(key_b_only.allows(sim::TrailerOp::WriteKeyB, KeyType::B));
  // Key B can be replaced by whoever holds it, yet not read back, and that is what makes it usable
  // as a key.
  EXPECT_FALSE(key_b_only.allows(sim::TrailerOp::ReadKeyB, KeyType::B));
  EXPECT_TRUE(value.allows(2, DataOp::Decrement, KeyType::A));
  // Under condition 6 key A can only take value away; adding needs key B.
  EXPECT_FALSE(value.allows(2, DataOp::Increment, KeyType::A));
  EXPECT_TRUE(value.allows(2, DataOp::Increment, KeyType::B));
}

TEST(BoxTag, SectorOneHoldsTheBoxForKeyB) {
  sim::BoxTag box{{0xDE, 0xAD, 0xBE, 0xEF}, {1, 2, 3, 4, 5, 6}, "\xCC\xA8\xC7\xF8", "0571003", "00042"};
  MifareDump dump = sim::box_tag_dump(box);
  EXPECT_EQ(dump.uid(), box.uid);
  // DE^AD = 73, 73^BE = CD, CD^EF = 22.
  EXPECT_EQ(dump.block(0)[4], 0xDE ^ 0xAD ^ 0xBE ^ 0xEF);
  EXPECT_EQ(dump.sak(), 0x08);
  EXPECT_EQ(dump.atqa(), (std::array<uint8_t, 2>{0x04, 0x00}));
  // Takes all 16 bytes, so the comparisons below also cover the NUL padding. The name's bytes must
  // come through unchanged, though they are not ASCII.
  auto text = [&](int block) { return std::string(dump.block(block).begin(), dump.block(block).end()); };
  EXPECT_EQ(text(4), std::string("\xCC\xA8\xC7\xF8") + std::string(12, '\0'));
  EXPECT_EQ(text(5), std::string("0571003") + std::string(9, '\0'));
  EXPECT_EQ(text(6), std::string("00042") + std::string(11, '\0'));
  EXPECT_EQ(dump.key(1, sim::KeyType::B), box.key_b);
  EXPECT_TRUE(dump.access(1).allows(0, sim::DataOp::Read, sim::KeyType::B));
  EXPECT_FALSE(dump.access(1).allows(0, sim::DataOp::Read, sim::KeyType::A));
  // Only the box's sector gets its own key and access bits; the first sector, the one after the
  // box's and the last stand for the rest, which stay in transport state.
  for (int sector : {0, 2, 15}) {
    EXPECT_EQ(dump.key(sector, sim::KeyType::A), test::kTransportKey);
    EXPECT_EQ(dump.access(sector).encode(), (std::array<uint8_t, 3>{0xFF, 0x07, 0x80}));
  }
}

TEST(BoxTag, TextsThatDoNotFitAreRefused) {
  // The other texts stay empty in each case, so the test also shows that empty texts are accepted.
  sim::BoxTag box{test::kUid, {}, "", "", ""};
  struct Case {
    std::string sim::BoxTag::*field;
    // The longest text that is still accepted. A name or district number of 16 bytes fills its
    // block and leaves no NUL at the end; the box number stops at 8, although its block has 16
    // bytes too.
    size_t fits;
    const char* name;
  } cases[] = {{&sim::BoxTag::district_name, 16, "district name"},
               {&sim::BoxTag::district_number, 16, "district number"},
               {&sim::BoxTag::box_number, 8, "box number"}};
  for (const Case& c : cases) {
    sim::BoxTag b = box;
    b.*c.field = std::string(c.fits, '7');
    EXPECT_NO_THROW(sim::box_tag_dump(b));
    b.*c.field += '7';
    try {
      sim::box_tag_dump(b);
      ADD_FAILURE() << c.name << " too long was written";
    } catch (const std::invalid_argument& e) {
      EXPECT_NE(std::string(e.what()).find(c.name), std::string::npos) << e.what();
    }
  }
}

TEST(AirFrame, CrcA) {
  const uint8_t halt[2] = {0x50, 0x00};
  // The low byte of the result goes out first.
  EXPECT_EQ(sim::crc_a(halt), 0xCD57);  // the halt frame as it goes out: 50 00 57 CD
}

}  // namespace
