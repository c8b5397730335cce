/*
 * Turns the three access bytes of a sector trailer into one condition number per block and answers
 * from two tables which key may do what. decode() and encode() are inverses for consistent bytes,
 * and both allows() overloads go through granted(), which needs to know whether key B is readable.
 */
#include "sim/tags/mifare_access.h"

namespace sim {

namespace {

constexpr uint8_t kNone = 0, kA = 1, kB = 2, kAB = 3;

// Keys allowed for read, write, increment and decrement of a data block, by condition.
constexpr uint8_t kDataRights[8][4] = {
    {kAB, kAB, kAB, kAB},    // 000 transport
    {kAB, kNone, kNone, kAB},  // 001 value block, decrement only
    {kAB, kNone, kNone, kNone},  // 010 read only
    {kB, kB, kNone, kNone},  // 011
    {kAB, kB, kNone, kNone},   // 100
    {kB, kNone, kNone, kNone},   // 101
    {kAB, kB, kB, kAB},      // 110 value block
    {kNone, kNone, kNone, kNone},  // 111
};

// Keys allowed to write key A, read and write the access bits, read and write key B.
constexpr uint8_t kTrailerRights[8][5] = {
    {kA, kA, kNone, kA, kA},        // 000
    {kA, kA, kA, kA, kA},           // 001 transport
    {kNone, kA, kNone, kA, kNone},  // 010
    {kB, kAB, kB, kNone, kB},       // 011
    {kB, kAB, kNone, kNone, kB},    // 100
    {kNone, kAB, kB, kNone, kNone},  // 101
    {kNone, kAB, kNone, kNone, kNone},  // 110
    {kNone, kAB, kNone, kNone, kNone},  // 111
};

// Rights are a bit mask, so kAB passes for either key; key B gets nothing while the trailer lets
// it be read, whatever the tables say.
bool granted(uint8_t rights, KeyType key, bool key_b_readable) {
  if (key == KeyType::A) return rights & kA;
  return !key_b_readable && (rights & kB);
}

}  // namespace

std::optional<SectorAccess> SectorAccess::decode(std::span<const uint8_t, 3> b) {
  uint8_t c1 = b[1] >> 4, c2 = b[2] & 0x0F, c3 = b[2] >> 4;
  if ((b[0] & 0x0F) != (~c1 & 0x0F) || (b[0] >> 4) != (~c2 & 0x0F) || (b[1] & 0x0F) != (~c3 & 0x0F))
    return std::nullopt;
  std::array<uint8_t, 4> conditions{};
  // With FF 07 80, c1 and c2 are 0 and c3 is 8, so blocks 0 to 2 get condition 0 and the trailer
  // gets 1.
  for (int i = 0; i < 4; ++i)
    conditions[i] = uint8_t(((c1 >> i) & 1) << 2 | ((c2 >> i) & 1) << 1 | ((c3 >> i) & 1));
  return SectorAccess(conditions);
}

std::array<uint8_t, 3> SectorAccess::encode() const {
  uint8_t c1 = 0, c2 = 0, c3 = 0;
  for (int i = 0; i < 4; ++i) {
    c1 |= uint8_t(((conditions_[i] >> 2) & 1) << i);
    c2 |= uint8_t(((conditions_[i] >> 1) & 1) << i);
    c3 |= uint8_t((conditions_[i] & 1) << i);
  }
  return {uint8_t((~c2 & 0x0F) << 4 | (~c1 & 0x0F)), uint8_t(c1 << 4 | (~c3 & 0x0F)),
          uint8_t(c3 << 4 | c2)};
}

// Testing key A is enough: the rows that grant this read, 000, 001 and 010, grant it to key A
// alone.
bool SectorAccess::key_b_readable() const {
  return kTrailerRights[conditions_[3]][int(TrailerOp::ReadKeyB)] & kA;
}

// The operation is the column number, so DataOp must keep the order of the table's columns;
// conditions index the rows and must be 0 to 7.
bool SectorAccess::allows(int block_in_sector, DataOp op, KeyType key) const {
  return granted(kDataRights[conditions_[block_in_sector]][int(op)], key, key_b_readable());
}

bool SectorAccess::allows(TrailerOp op, KeyType key) const {
  return granted(kTrailerRights[conditions_[3]][int(op)], key, key_b_readable());
}

}  // namespace sim
