// A firmware image for the resident loader: the seven-word header and the bytes it places in
// RAM. Loading checks everything the loader relies on, so a bad file is refused with the reason.
#pragma once
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace sim {

struct ImageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct ArmImage {
  static constexpr uint32_t kMagic = 0x5AA51234;
  std::vector<uint8_t> bytes;  // from the load address up to the end of the initialised data
  uint32_t load = 0;           // header word 2: load and run address
  uint32_t bss_start = 0, bss_end = 0;  // header words 5 and 6

  static ArmImage from_bytes(std::vector<uint8_t> file);  // throws ImageError
  static ArmImage from_file(const std::string& path);     // throws ImageError
};

}  // namespace sim
