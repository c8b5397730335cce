// A Mifare Classic 1K dump as libnfc and the Proxmark3 save it: 1024 bytes, block n at offset
// 16n. Block 0 holds the serial number, its check byte, SAK and ATQA (low byte first); each
// sector trailer (blocks 3, 7, ..., 63) holds key A, the access bits with a user byte, key B.
#pragma once
#include <array>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include "sim/tags/air_frame.h"
#include "sim/tags/mifare_access.h"

namespace sim {

struct DumpError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class MifareDump {
 public:
  static constexpr size_t kSize = 1024;
  static constexpr int kBlocks = 64, kSectors = 16, kBlockSize = 16;
  using Block = std::array<uint8_t, kBlockSize>;

  // Checks the size, block 0's check byte and every trailer's access bits; throws DumpError.
  static MifareDump from_bytes(std::span<const uint8_t> bytes);
  static MifareDump load(const std::string& path);  // the message names the file
  void save(const std::string& path) const;

  static int trailer_of(int sector) { return sector * 4 + 3; }
  static bool is_trailer(int block) { return block % 4 == 3; }

  const Block& block(int n) const { return blocks_.at(size_t(n)); }
  // Replaces a block; a trailer's access bits must decode (std::invalid_argument otherwise).
  void set_block(int n, const Block& data);

  Uid uid() const;
  uint8_t sak() const { return blocks_[0][5]; }
  std::array<uint8_t, 2> atqa() const { return {blocks_[0][6], blocks_[0][7]}; }
  MifareKey key(int sector, KeyType type) const;
  SectorAccess access(int sector) const;
  std::array<uint8_t, kSize> bytes() const;

 private:
  MifareDump() = default;
  std::array<Block, kBlocks> blocks_{};
};

}  // namespace sim
