// The Mifare commands that fill a buffer, for C++ callers: the buffer is taken by reference, so
// a buffer smaller than the command's answer does not compile. Not part of the object module.
#pragma once
#include <cstddef>
#include "card/cardcmd.h"

namespace checked {

template <size_t N>
uint8_t mif_request(uint8_t mode, uint8_t (&answer)[N]) {
  static_assert(N >= MIF_TYPE_SIZE);
  return ::mif_request(mode, answer);
}
template <size_t N>
uint8_t mif_anticoll(uint8_t known_bits, uint8_t (&serial)[N]) {
  static_assert(N >= MIF_SERIAL_SIZE);
  return ::mif_anticoll(known_bits, serial);
}
template <size_t N>
uint8_t mif_read(uint8_t block, uint8_t (&data)[N]) {
  static_assert(N >= MIF_BLOCK_SIZE);
  return ::mif_read(block, data);
}

}  // namespace checked
