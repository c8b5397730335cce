// Flash programming primitives: the only code that talks to the NOR chip. Addresses are flash
// offsets (the chip is mapped at address 0); byte counts are even.
#pragma once
#include <cstdint>
#include "hw/memory_map.h"  // the flash areas

// Erases and programs begun, and mounts, wrapping: what was read from the flash as memory may
// differ once it has moved. Every change of a file's data or chain programs the flash; a mount
// may find another flash than the last one did (a test's new board in the same RAM).
namespace store {
extern uint32_t flash_changes;
}  // namespace store

int flash_block_erase(uint32_t sector_address);
int setor_erase(uint32_t small_sector_address);
uint16_t word_program(uint16_t data, uint32_t address);
int block_write(const void* source, uint32_t destination, uint32_t bytes);
int block_program(const void* source, uint32_t destination, uint32_t bytes);
void l_memcpy(void* destination, const void* source, uint32_t bytes);
