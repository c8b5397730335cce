/*
 * Builds two Mifare tag images that differ only in their sector trailers: the transport image is
 * the meter-box image with the keys and access bytes of every sector overwritten, so its remaining
 * blocks are the same.
 */
#include "card_fixture.h"
#include "card/tag_key.h"

namespace test {

sim::MifareDump box_dump(sim::Uid uid) {
  sim::MifareKey key;
  std::copy(std::begin(tag_key_b), std::end(tag_key_b), key.begin());
  return sim::box_tag_dump({uid, key, "\xB2\xE2\xCA\xD4\xCC\xA8\xC7\xF8", "3301001", "000123"});
}

sim::MifareDump transport_dump(sim::Uid uid) {
  auto bytes = box_dump(uid).bytes();
  for (int sector = 0; sector < sim::MifareDump::kSectors; ++sector) {
    auto* t = bytes.data() + sim::MifareDump::trailer_of(sector) * 16;
    std::fill_n(t, 6, 0xFF);
    // Bytes 6 to 9 of a trailer hold the access conditions, between key A in bytes 0 to 5 and key
    // B in bytes 10 to 15.
    t[6] = 0xFF, t[7] = 0x07, t[8] = 0x80, t[9] = 0x69;
    std::fill_n(t + 10, 6, 0xFF);
  }
  return sim::MifareDump::from_bytes(bytes);
}

}  // namespace test
