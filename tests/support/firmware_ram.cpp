#include "firmware_ram.h"
#include <cstddef>
#include <cstdint>
#include <vector>

// The firmware library's .data and .bss are renamed in the host build, so that the linker
// gathers them apart from the tests' and the board's and names their bounds.
extern "C" {
extern uint8_t __start_firmware_data[], __stop_firmware_data[];
extern uint8_t __start_firmware_bss[], __stop_firmware_bss[];
}

namespace test {

namespace {

// Plain byte loops: the sanitizers' redzones between globals are part of the ranges, and the
// runtime's checked memcpy and memset would refuse them.
__attribute__((no_sanitize("address"))) void copy_bytes(uint8_t* to, const uint8_t* from, size_t n) {
  for (volatile uint8_t* p = to; n > 0; --n) *p++ = *from++;
}
__attribute__((no_sanitize("address"))) void zero_bytes(uint8_t* to, size_t n) {
  for (volatile uint8_t* p = to; n > 0; --n) *p++ = 0;
}

// The initialised data as the program was loaded, taken before any test runs.
const std::vector<uint8_t>& loaded_data() {
  static const std::vector<uint8_t> data = [] {
    std::vector<uint8_t> d(size_t(__stop_firmware_data - __start_firmware_data));
    copy_bytes(d.data(), __start_firmware_data, d.size());
    return d;
  }();
  return data;
}
[[maybe_unused]] const bool taken_at_load = (loaded_data(), true);

}  // namespace

void reset_firmware_ram() {
  const std::vector<uint8_t>& data = loaded_data();
  copy_bytes(__start_firmware_data, data.data(), data.size());
  zero_bytes(__start_firmware_bss, size_t(__stop_firmware_bss - __start_firmware_bss));
}

}  // namespace test
