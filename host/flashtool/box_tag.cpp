/*
 * Builds the complete memory image of a box's tag in a zeroed buffer. Block 0 is put together
 * first, then the three texts go into sector 1, and last a loop writes the trailer of each sector.
 * Each piece is made as a full block and copied in by block number, so bytes not set explicitly
 * stay zero.
 */
#include "box_tag.h"
#include <algorithm>
#include <stdexcept>

namespace sim {

namespace {

constexpr uint8_t kSak = 0x08, kAtqa[2] = {0x04, 0x00};
constexpr uint8_t kManufacturerData[8] = {0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69};
constexpr uint8_t kTransportKey[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
constexpr uint8_t kUserByte = 0x69;
constexpr uint8_t kTransportAccess[3] = {0xFF, 0x07, 0x80};  // key A does everything
constexpr uint8_t kKeyBOnlyAccess[3] = {0x0F, 0x00, 0xFF};   // condition 011 on all four blocks

MifareDump::Block text_block(const std::string& text, size_t limit, const char* what) {
  // The limit counts bytes, not characters: a 16-byte block takes eight two-byte GB2312
  // characters. The check also keeps the copy below inside the block.
  if (text.size() > limit)
    throw std::invalid_argument(std::string(what) + " '" + text + "' has " +
                                std::to_string(text.size()) + " bytes; the tag holds " +
                                std::to_string(limit));
  MifareDump::Block block{};
  std::copy(text.begin(), text.end(), block.begin());
  return block;
}

MifareDump::Block trailer(const uint8_t* key_a, const uint8_t* access, const uint8_t* key_b) {
  MifareDump::Block t{};
  std::copy_n(key_a, 6, t.begin());
  std::copy_n(access, 3, t.begin() + 6);
  t[9] = kUserByte;
  std::copy_n(key_b, 6, t.begin() + 10);
  return t;
}

}  // namespace

MifareDump box_tag_dump(const BoxTag& tag) {
  std::array<uint8_t, MifareDump::kSize> bytes{};
  auto put = [&](int block, const MifareDump::Block& data) {
    std::copy(data.begin(), data.end(), bytes.begin() + block * MifareDump::kBlockSize);
  };
  MifareDump::Block b0{};
  std::copy(tag.uid.begin(), tag.uid.end(), b0.begin());
  // The check byte is the XOR of the four UID bytes. A reader compares it during anticollision, so
  // it has to follow any change of UID.
  b0[4] = uint8_t(tag.uid[0] ^ tag.uid[1] ^ tag.uid[2] ^ tag.uid[3]);
  b0[5] = kSak;
  b0[6] = kAtqa[0];
  b0[7] = kAtqa[1];
  std::copy(std::begin(kManufacturerData), std::end(kManufacturerData), b0.begin() + 8);
  put(0, b0);
  put(4, text_block(tag.district_name, 16, "district name"));
  put(5, text_block(tag.district_number, 16, "district number"));
  put(6, text_block(tag.box_number, 8, "box number"));
  for (int sector = 0; sector < MifareDump::kSectors; ++sector) {
    // Key A of sector 1 keeps the transport value, but condition 011 gives it no access to the
    // data blocks.
    bool box_sector = sector == 1;
    put(MifareDump::trailer_of(sector),
        trailer(kTransportKey, box_sector ? kKeyBOnlyAccess : kTransportAccess,
                box_sector ? tag.key_b.data() : kTransportKey));
  }
  return MifareDump::from_bytes(bytes);
}

}  // namespace sim
