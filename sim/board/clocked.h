// Shared helpers of the clocked devices: the master clock from PLLCON, and a freeze for stop mode.
#pragma once
#include <cstdint>

namespace sim {

// MCLK in Hz from a PLLCON value: (M + 8) x 10 MHz / ((P + 2) x 2^S).
inline uint64_t mclk_from_pllcon(uint32_t pllcon) {
  uint64_t m = (pllcon >> 12) & 0xFF, p = (pllcon >> 4) & 0x3F, s = pllcon & 3;
  return (m + 8) * 10000000ull / ((p + 2) << s);
}

}  // namespace sim
