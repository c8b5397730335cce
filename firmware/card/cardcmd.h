// Mifare Classic commands on the RC531: switching the reader on and off, finding and selecting a
// tag, loading a key and authenticating a sector, block and value operations, halt, and the
// chip's own EEPROM. Every operation returns a status byte: 0 for success, otherwise the low
// byte of a negative result code (card/rc531.h).
//
// The module is also delivered on its own as an object module, to programs in C and in C++, so
// this header is both. A command that fills a buffer stores at most the size of a good answer,
// given with the command, and drains whatever else the chip's FIFO holds without storing it.
// C++ callers in this tree use the size-checked forms in card/cardcmd_checked.h.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// The answers the commands store: tag type, serial number with check byte, block data.
enum { MIF_TYPE_SIZE = 2, MIF_SERIAL_SIZE = 5, MIF_BLOCK_SIZE = 16 };

uint8_t mif_open(void);
uint8_t mif_close(void);
// mode 0: idle tags (REQA), otherwise all tags (WUPA); answer: the 2-byte tag type.
uint8_t mif_request(uint8_t mode, uint8_t* answer);
// serial: 5 bytes, the serial number and its check byte.
uint8_t mif_anticoll(uint8_t known_bits, uint8_t* serial);
uint8_t mif_select(const uint8_t* serial);
uint8_t mif_load_key(const uint8_t* key);
// key_type 0: key A, otherwise key B; the sector's trailer block is authenticated.
uint8_t mif_authentication(uint8_t key_type, uint8_t sector, const uint8_t* serial);
// data: 16 bytes.
uint8_t mif_read(uint8_t block, uint8_t* data);
uint8_t mif_write(uint8_t block, const uint8_t* data);
uint8_t mif_increment(uint8_t block, uint32_t value);
uint8_t mif_decrement(uint8_t block, uint32_t value);
uint8_t mif_transfer(uint8_t block);
uint8_t mif_restore(uint8_t block);
// Builds the value block for the value in bytes 0 to 3 of the 16-byte buffer and writes it.
uint8_t mif_initival(uint8_t* buffer, uint8_t block);
uint8_t mif_halt(void);
// data: count bytes.
uint8_t mif_readrom(uint16_t address, uint8_t count, uint8_t* data);
uint8_t mif_writerom(uint16_t address, uint8_t count, const uint8_t* data);

#ifdef __cplusplus
}
#endif
