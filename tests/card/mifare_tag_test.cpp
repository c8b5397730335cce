// A modelled tag spoken to frame by frame: what the card layer's commands cannot reach.
#include <gtest/gtest.h>
#include "card_fixture.h"
#include "sim/tags/mifare_tag.h"

namespace {

using Bytes = std::vector<uint8_t>;
using State = sim::MifareTag::State;

// The CRC is carried as a flag and is not part of the data, so tests can send a frame with or
// without one and never compute it.
sim::AirFrame frame(Bytes data, bool crc, bool enciphered = false) {
  sim::AirFrame f;
  f.data = std::move(data);
  f.crc = crc;
  f.enciphered = enciphered;
  return f;
}

sim::AirFrame short_frame(uint8_t command) {
  sim::AirFrame f = frame({command}, false);
  f.last_bits = 7;
  return f;
}

// Request, select and authenticate with the given key.
void open_session(sim::MifareTag& tag, sim::KeyType type, const sim::MifareKey& key, uint8_t block) {
  // The tag must be in a state that answers 0x26 and must carry the serial number 01 02 03 04. A
  // failed ASSERT leaves only this helper; the calling test goes on.
  ASSERT_TRUE(tag.receive(short_frame(0x26)));
  ASSERT_TRUE(tag.receive(frame({0x93, 0x70, 0x01, 0x02, 0x03, 0x04, 0x04}, true)));
  ASSERT_TRUE(tag.receive(frame({uint8_t(type == sim::KeyType::A ? 0x60 : 0x61), block}, true)));
  sim::AirFrame proof = frame(Bytes(8, 0), false, true);
  // The model checks the key and serial number given here, not the eight bytes of the frame, which
  // are zeros whatever the key.
  proof.proof = sim::ReaderProof{key, test::kUid};
  ASSERT_TRUE(tag.receive(proof));
  ASSERT_EQ(tag.state(), State::Authenticated);
}

TEST(MifareTag, AnticollisionWithKnownBytes) {
  sim::MifareTag tag(test::box_dump());
  ASSERT_TRUE(tag.receive(short_frame(0x52)));
  // 0x40 counts four whole bytes, 93 and 40 included, so two bytes of the serial number are known.
  // The tag sends what is missing: 03 04 and the check byte 04.
  auto rest = tag.receive(frame({0x93, 0x40, 0x01, 0x02}, false));
  ASSERT_TRUE(rest);
  EXPECT_EQ(rest->data, (Bytes{0x03, 0x04, 0x04}));
  EXPECT_FALSE(tag.receive(frame({0x93, 0x30, 0x09}, false)));  // another tag's serial
  EXPECT_EQ(tag.state(), State::Ready);
  EXPECT_FALSE(tag.receive(frame({0x93, 0x20}, true)));  // a CRC it cannot place
  EXPECT_EQ(tag.state(), State::Idle);
}

TEST(MifareTag, TrailerReadsShowOnlyWhatTheKeyMaySee) {
  sim::MifareTag transport(test::transport_dump());
  open_session(transport, sim::KeyType::A, test::kTransportKey, 3);
  auto t = transport.receive(frame({0x30, 0x03}, true, true));
  ASSERT_TRUE(t);
  // Key A reads as zeros even for key A itself. Key B shows here because the transport access bits
  // make it readable, unlike in the box tag below.
  EXPECT_EQ(t->data, (Bytes{0, 0, 0, 0, 0, 0, 0xFF, 0x07, 0x80, 0x69, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));

  sim::MifareTag box(test::box_dump());
  sim::MifareKey key_b = test::box_dump().key(1, sim::KeyType::B);
  open_session(box, sim::KeyType::B, key_b, 7);
  t = box.receive(frame({0x30, 0x07}, true, true));
  ASSERT_TRUE(t);
  EXPECT_EQ(t->data, (Bytes{0, 0, 0, 0, 0, 0, 0x0F, 0x00, 0xFF, 0x69, 0, 0, 0, 0, 0, 0}));
}

TEST(MifareTag, TrailerWritesAreWholeOrRefused) {
  sim::MifareTag tag(test::box_dump());
  sim::MifareKey key_b = test::box_dump().key(1, sim::KeyType::B);
  sim::MifareDump::Block trailer = test::box_dump().block(7);
  auto write = [&](const sim::MifareDump::Block& b) {
    // A session is opened for each write. The second one also shows that the tag answers a request
    // again after refusing a trailer.
    open_session(tag, sim::KeyType::B, key_b, 7);
    auto ack = tag.receive(frame({0xA0, 0x07}, true, true));
    EXPECT_TRUE(ack && ack->data == Bytes{0x0A});
    auto answer = tag.receive(frame(Bytes(b.begin(), b.end()), true, true));
    // The tag's answers here are 4-bit values, so 0xFF cannot be confused with one.
    return answer ? answer->data[0] : 0xFF;
  };
  sim::MifareDump::Block bad_access = trailer;
  // C1 now disagrees with its inverted copy. The block must stay as it was in full, keys included.
  bad_access[6] = 0x00;
  EXPECT_EQ(write(bad_access), 0x04);
  EXPECT_EQ(tag.content().block(7), trailer);
  sim::MifareDump::Block new_key = trailer;
  // This is the last byte of key B, so after the write key_b no longer opens the sector and a
  // further call of write would fail.
  new_key[15] ^= 0xFF;
  EXPECT_EQ(write(new_key), 0x0A);
  EXPECT_EQ(tag.content().block(7), new_key);
}

TEST(MifareTag, LeavingTheFieldEndsTheSession) {
  sim::MifareTag tag(test::box_dump());
  open_session(tag, sim::KeyType::B, test::box_dump().key(1, sim::KeyType::B), 7);
  tag.power_off();
  EXPECT_EQ(tag.state(), State::Idle);
  // Key B could read block 4 a moment ago, so the silence comes from the lost session and not from
  // missing rights.
  EXPECT_FALSE(tag.receive(frame({0x30, 0x04}, true, true)));
}

}  // namespace
