// Circular record pages in flash: the configuration page (64-byte setting records) and the
// parameter page (the 512-byte parameter image).
#pragma once
#include <cstdint>
#include "hw/memory_map.h"

inline constexpr int CONFIG_RECORD_SIZE = 64;

int save_page_circle(const uint8_t* source, int length, uint32_t page);
int read_page_circle(uint8_t* destination, int length, uint32_t page);
int Config_inf_read(uint8_t* record);
int Config_inf_write(uint8_t* record);
