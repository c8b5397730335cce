// Mifare Classic commands on the RC531: switching the reader on and off, finding and selecting a
// tag, loading a key and authenticating a sector, block and value operations, halt, and the
// chip's own EEPROM. Every operation returns a status byte: 0 for success, otherwise the low
// byte of a negative result code (card/rc531.h).
//
// The interface has C linkage: the module is also delivered on its own as an object module.
#pragma once
#include <cstddef>
#include <cstdint>

extern "C" {
uint8_t mif_open(void);
uint8_t mif_close(void);
// mode 0: idle tags (REQA), otherwise all tags (WUPA); the tag type answer has 2 bytes.
uint8_t mif_request(uint8_t mode, uint8_t* answer, size_t size);
// Serial number and check byte: 5 bytes.
uint8_t mif_anticoll(uint8_t known_bits, uint8_t* serial, size_t size);
uint8_t mif_select(const uint8_t* serial);
uint8_t mif_load_key(const uint8_t* key);
// key_type 0: key A, otherwise key B; the sector's trailer block is authenticated.
uint8_t mif_authentication(uint8_t key_type, uint8_t sector, const uint8_t* serial);
uint8_t mif_read(uint8_t block, uint8_t* data, size_t size);
uint8_t mif_write(uint8_t block, const uint8_t* data);
uint8_t mif_increment(uint8_t block, uint32_t value);
uint8_t mif_decrement(uint8_t block, uint32_t value);
uint8_t mif_transfer(uint8_t block);
uint8_t mif_restore(uint8_t block);
// Builds the value block for the value in bytes 0 to 3 of the 16-byte buffer and writes it.
uint8_t mif_initival(uint8_t* buffer, uint8_t block);
uint8_t mif_halt(void);
uint8_t mif_readrom(uint16_t address, uint8_t count, uint8_t* data, size_t size);
uint8_t mif_writerom(uint16_t address, uint8_t count, const uint8_t* data);
}

// The answers are copied into the caller's buffer up to its size; bytes beyond it are read from
// the chip and dropped. These overloads take the size from the buffer itself.
template <typename Byte, size_t N>
  requires(sizeof(Byte) == 1)
uint8_t mif_request(uint8_t mode, Byte (&answer)[N]) {
  return mif_request(mode, reinterpret_cast<uint8_t*>(answer), N);
}
template <typename Byte, size_t N>
  requires(sizeof(Byte) == 1)
uint8_t mif_anticoll(uint8_t known_bits, Byte (&serial)[N]) {
  return mif_anticoll(known_bits, reinterpret_cast<uint8_t*>(serial), N);
}
template <typename Byte, size_t N>
  requires(sizeof(Byte) == 1)
uint8_t mif_read(uint8_t block, Byte (&data)[N]) {
  return mif_read(block, reinterpret_cast<uint8_t*>(data), N);
}
template <typename Byte, size_t N>
  requires(sizeof(Byte) == 1)
uint8_t mif_readrom(uint16_t address, uint8_t count, Byte (&data)[N]) {
  return mif_readrom(address, count, reinterpret_cast<uint8_t*>(data), N);
}
