/*
 * Holds the 64 blocks of a card image and moves them between memory, bytes and files. from_bytes()
 * and set_block() let in only trailers whose access bits decode, and access() relies on this.
 * load() passes a file's content through from_bytes(), so both ways in make the same checks.
 */
#include "sim/tags/mifare_dump.h"
#include <algorithm>
#include <cstdio>
#include <fstream>
#include "sim/common/bounded_file.h"

namespace sim {

namespace {

std::string hex(std::span<const uint8_t> bytes) {
  std::string s;
  for (uint8_t b : bytes) {
    char h[4];
    std::snprintf(h, sizeof h, "%s%02X", s.empty() ? "" : " ", b);
    s += h;
  }
  return s;
}

std::optional<SectorAccess> trailer_access(const MifareDump::Block& trailer) {
  return SectorAccess::decode(std::span<const uint8_t, 3>(trailer.data() + 6, 3));
}

}  // namespace

MifareDump MifareDump::from_bytes(std::span<const uint8_t> bytes) {
  if (bytes.size() != kSize)
    throw DumpError(std::to_string(bytes.size()) + " bytes; a Mifare Classic 1K dump has 1024");
  MifareDump dump;
  for (int n = 0; n < kBlocks; ++n)
    std::copy_n(bytes.begin() + n * kBlockSize, kBlockSize, dump.blocks_[size_t(n)].begin());
  const Block& b0 = dump.blocks_[0];
  // The check byte is the XOR of the four serial bytes: 01 02 03 04 give 04.
  uint8_t bcc = uint8_t(b0[0] ^ b0[1] ^ b0[2] ^ b0[3]);
  if (b0[4] != bcc)
    throw DumpError("block 0: check byte " + hex({&b0[4], 1}) + " does not match the serial number " +
                    hex({b0.data(), 4}) + " (" + hex({&bcc, 1}) + ")");
  for (int sector = 0; sector < kSectors; ++sector) {
    const Block& t = dump.blocks_[size_t(trailer_of(sector))];
    if (!trailer_access(t))
      throw DumpError("sector " + std::to_string(sector) + " trailer (block " +
                      std::to_string(trailer_of(sector)) + "): access bits " +
                      hex({t.data() + 6, 3}) + " are not consistent");
  }
  return dump;
}

MifareDump MifareDump::load(const std::string& path) {
  std::string bytes;
  try {
    bytes = read_bounded(path, kSize, "a Mifare Classic 1K dump has 1024");
  } catch (const FileError& e) {
    // This message passes on as it is, while one from from_bytes() knows no path and gets it added
    // below.
    throw DumpError(e.what());
  }
  try {
    return from_bytes({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
  } catch (const DumpError& e) {
    throw DumpError(path + ": " + e.what());
  }
}

void MifareDump::save(const std::string& path) const {
  auto all = bytes();
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(all.data()), std::streamsize(all.size()));
  if (!out) throw DumpError(path + ": cannot write the file");
}

// The check comes before the store, so a rejected trailer leaves the old block in place; a block
// number outside 0 to 63 gets no further than at(), which throws.
void MifareDump::set_block(int n, const Block& data) {
  if (is_trailer(n) && !trailer_access(data))
    throw std::invalid_argument("a sector trailer needs consistent access bits");
  blocks_.at(size_t(n)) = data;
}

Uid MifareDump::uid() const { return {blocks_[0][0], blocks_[0][1], blocks_[0][2], blocks_[0][3]}; }

MifareKey MifareDump::key(int sector, KeyType type) const {
  const Block& t = blocks_.at(size_t(trailer_of(sector)));
  MifareKey k;
  // Key A is bytes 0 to 5 and key B bytes 10 to 15; the access bits and the user byte lie between.
  std::copy_n(t.begin() + (type == KeyType::A ? 0 : 10), 6, k.begin());
  return k;
}

SectorAccess MifareDump::access(int sector) const {
  // The optional is never empty here, since a dump can only be built by from_bytes() and changed
  // by set_block().
  return *trailer_access(blocks_.at(size_t(trailer_of(sector))));
}

std::array<uint8_t, MifareDump::kSize> MifareDump::bytes() const {
  std::array<uint8_t, kSize> all;
  for (int n = 0; n < kBlocks; ++n)
    std::copy(blocks_[size_t(n)].begin(), blocks_[size_t(n)].end(), all.begin() + n * kBlockSize);
  return all;
}

}  // namespace sim
