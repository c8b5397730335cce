// NOR flash chip on the board's 16-bit bus at address 0.
// INTERFACE AGREED BETWEEN THE CHIP MODEL AND THE STORE'S TESTS; the model behind it is being
// written now (until then reads return the image and writes are ignored).
#pragma once
#include <cstdint>
#include "device.h"
#include "flash_image.h"
#include "stop.h"

namespace sim {

class NorFlash : public Device {
 public:
  NorFlash(FlashImage& image, const uint64_t& now) : image_(image), now_(now) {}
  uint16_t read(uint32_t offset) const {  // bus read: contents, or status while busy
    const uint8_t* d = image_.data() + (offset & ~1u);
    return uint16_t(d[0] | d[1] << 8);
  }
  void write(uint32_t, uint16_t) {}  // bus write: command cycles and data words
  FlashImage& image() { return image_; }

  // Counters since the board came up (steps = word programs + erases, in order).
  uint64_t words_programmed() const { return 0; }
  uint64_t erases(uint32_t sector_offset) const { (void)sector_offset; return 0; }
  uint64_t steps() const { return 0; }
  // Fault injection for tests: the power goes after the nth step from now (1 = the next one),
  // leaving that step partly done, and the run stops with Stop::PowerCut; or the nth program
  // step from now does not take (the word keeps its old contents).
  void cut_power_after(uint64_t n) { (void)n; }
  void fail_program_step(uint64_t n) { (void)n; }

 private:
  FlashImage& image_;
  const uint64_t& now_;
};

}  // namespace sim
