// Table database: dBASE-style table files opened into 16 numbered slots and read and written
// field by field.
#pragma once
#include <cstdint>

uint8_t libuse(const char* name, uint32_t slot);
uint8_t libopen(uint32_t slot);
uint8_t libset(uint32_t record, uint32_t field);
int libread(char* destination);
int libwrite(const char* text);
uint32_t libsumr();
