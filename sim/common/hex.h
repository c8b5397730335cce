// Addresses and words in messages: 0x and a fixed number of upper-case hex digits.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

namespace sim {

inline std::string hex(uint64_t value, int digits = 8) {
  char s[24];
  std::snprintf(s, sizeof s, "0x%0*llX", digits, static_cast<unsigned long long>(value));
  return s;
}

}  // namespace sim
