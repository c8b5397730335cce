// The key B of sector 1 of the meter-box tags, which the application loads before it
// authenticates a tag. Its value is a setting of the build.
#pragma once
#include <cstdint>

extern const uint8_t tag_key_b[6];
