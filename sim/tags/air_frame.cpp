/*
 * Computes CRC_A a byte at a time without a table, folding each byte into a 16-bit register.
 */
#include "sim/tags/air_frame.h"

namespace sim {

uint16_t crc_a(std::span<const uint8_t> data) {
  uint16_t crc = 0x6363;
  for (uint8_t byte : data) {
    byte = uint8_t(byte ^ (crc & 0xFF));
    byte = uint8_t(byte ^ (byte << 4));
    crc = uint16_t((crc >> 8) ^ (byte << 8) ^ (byte << 3) ^ (byte >> 4));
  }
  return crc;
}

}  // namespace sim
