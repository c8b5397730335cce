// NOR flash chip on the board's 16-bit bus at address 0 (placeholder until the chip model lands:
// reads the image, ignores writes).
#pragma once
#include <cstdint>
#include "device.h"
#include "flash_image.h"

namespace sim {

class NorFlash : public Device {
 public:
  NorFlash(FlashImage& image, const uint64_t& now) : image_(image), now_(now) {}
  uint16_t read(uint32_t offset) const {
    const uint8_t* d = image_.data() + (offset & ~1u);
    return uint16_t(d[0] | d[1] << 8);
  }
  void write(uint32_t, uint16_t) {}
  FlashImage& image() { return image_; }

 private:
  FlashImage& image_;
  const uint64_t& now_;
};

}  // namespace sim
