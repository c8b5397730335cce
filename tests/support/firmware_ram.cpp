#include "firmware_ram.h"
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

// The firmware library's .data and .bss are renamed in the host build, so that the linker
// gathers them apart from the tests' and the board's and names their bounds.
extern "C" {
extern uint8_t __start_firmware_data[], __stop_firmware_data[];
extern uint8_t __start_firmware_bss[], __stop_firmware_bss[];
}

namespace test {

namespace {

// Under the sanitizers, plain byte loops: their redzones between globals are part of the
// ranges, and the runtime's checked memcpy and memset would refuse them.
#if defined(__SANITIZE_ADDRESS__)
__attribute__((no_sanitize("address"))) void copy_bytes(uint8_t* to, const uint8_t* from, size_t n) {
  for (volatile uint8_t* p = to; n > 0; --n) *p++ = *from++;
}
__attribute__((no_sanitize("address"))) void zero_bytes(uint8_t* to, size_t n) {
  for (volatile uint8_t* p = to; n > 0; --n) *p++ = 0;
}
#else
void copy_bytes(uint8_t* to, const uint8_t* from, size_t n) { std::memcpy(to, from, n); }
void zero_bytes(uint8_t* to, size_t n) { std::memset(to, 0, n); }
#endif

size_t data_bytes() { return size_t(__stop_firmware_data - __start_firmware_data); }
size_t bss_bytes() { return size_t(__stop_firmware_bss - __start_firmware_bss); }

// The initialised data as the program was loaded, taken before any test runs.
const std::vector<uint8_t>& loaded_data() {
  static const std::vector<uint8_t> data = [] {
    std::vector<uint8_t> d(data_bytes());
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
  zero_bytes(__start_firmware_bss, bss_bytes());
}

FirmwareRamCopy::FirmwareRamCopy() : data_(data_bytes()), bss_(bss_bytes()) {
  copy_bytes(data_.data(), __start_firmware_data, data_.size());
  copy_bytes(bss_.data(), __start_firmware_bss, bss_.size());
}

void FirmwareRamCopy::restore() const {
  copy_bytes(__start_firmware_data, data_.data(), data_.size());
  copy_bytes(__start_firmware_bss, bss_.data(), bss_.size());
}

}  // namespace test
