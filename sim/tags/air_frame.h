// Frames on the air between the reader chip and the tags in its field, at the level the models
// need: the bytes, the bits of the last byte, whether a CRC_A follows, whether the reader's
// Crypto1 cipher is on. The cipher itself is not modelled, only who shares a session with whom.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace sim {

using Uid = std::array<uint8_t, 4>;
using MifareKey = std::array<uint8_t, 6>;

// The reader's answer in the second step of an authentication. On the air it is the cipher's
// output; what makes it right is the key and the serial number the reader used.
struct ReaderProof {
  MifareKey key;
  Uid serial;
};

struct AirFrame {
  std::vector<uint8_t> data;
  int last_bits = 8;        // 7 for the short frames REQA and WUPA
  bool odd_parity = true;   // each byte followed by its odd parity bit
  bool crc = false;         // a CRC_A follows the data
  bool enciphered = false;  // sent through the reader's Crypto1
  std::optional<ReaderProof> proof;
  bool is_short() const { return data.size() == 1 && last_bits == 7; }
};

struct TagAnswer {
  std::vector<uint8_t> data;
  int last_bits = 8;  // 4 for an acknowledge or a refusal
  bool crc = false;
};

// CRC_A of ISO/IEC 14443-3 (initial value 0x6363), sent low byte first.
uint16_t crc_a(std::span<const uint8_t> data);

}  // namespace sim
