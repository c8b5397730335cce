// Access conditions of a Mifare Classic sector. Bytes 6 to 8 of the sector trailer hold three
// bits C1 C2 C3 for each of the sector's four blocks, each bit twice, once inverted:
//   byte 6: ~C2 (blocks 3..0) in the high nibble, ~C1 in the low nibble
//   byte 7:  C1 in the high nibble, ~C3 in the low nibble
//   byte 8:  C3 in the high nibble,  C2 in the low nibble
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace sim {

enum class KeyType { A, B };
// What a key may do with a data block; Decrement stands for decrement, transfer and restore.
enum class DataOp { Read, Write, Increment, Decrement };
// What a key may do with the fields of the sector trailer.
enum class TrailerOp { WriteKeyA, ReadAccess, WriteAccess, ReadKeyB, WriteKeyB };

class SectorAccess {
 public:
  // Condition C1 C2 C3 of each block as C1 << 2 | C2 << 1 | C3; block 3 is the trailer.
  explicit SectorAccess(std::array<uint8_t, 4> conditions) : conditions_(conditions) {}
  // Empty when the inverted copies disagree: such a trailer cannot be read.
  static std::optional<SectorAccess> decode(std::span<const uint8_t, 3> bytes);
  std::array<uint8_t, 3> encode() const;

  // Key B that can be read is data, not a key: it then grants nothing.
  bool key_b_readable() const;
  bool allows(int block_in_sector, DataOp op, KeyType key) const;
  bool allows(TrailerOp op, KeyType key) const;

 private:
  std::array<uint8_t, 4> conditions_;
};

}  // namespace sim
