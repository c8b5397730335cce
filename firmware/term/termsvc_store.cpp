// The parameter image (a 512-byte record on its flash page) and the retained RAM area.
#include <cstring>
#include "hw/hw.h"
#include "store/config.h"
#include "term/termsvc.h"

namespace {

// The offset must be below size, which the callers check first. Offset 500 with n = 20 in 512
// bytes leaves 12.
uint16_t clipped(uint16_t offset, uint16_t n, uint16_t size) {
  return n > size - offset ? uint16_t(size - offset) : n;
}

}  // namespace

// When the page cannot be read, all n bytes of the destination become 0xFF, not just the clipped
// count, and the result is 0.
uint16_t EEROM_read(uint16_t offset, uint16_t n, void* destination) {
  if (offset >= PARAM_SIZE) return 0;
  uint8_t image[PARAM_SIZE];
  if (read_page_circle(image, PARAM_SIZE, FLASH_PARAM_PAGE) != 0) {
    std::memset(destination, 0xFF, n);
    return 0;
  }
  uint16_t count = clipped(offset, n, PARAM_SIZE);
  std::memcpy(destination, image + offset, count);
  return count;
}

// Rewrites the whole image, so the bytes outside the range are read first and kept. If that read
// fails they are saved as 0xFF.
uint16_t EEROM_write(uint16_t offset, uint16_t n, const void* source) {
  if (offset >= PARAM_SIZE) return 0;
  uint8_t image[PARAM_SIZE];
  if (read_page_circle(image, PARAM_SIZE, FLASH_PARAM_PAGE) != 0) std::memset(image, 0xFF, sizeof image);
  uint16_t count = clipped(offset, n, PARAM_SIZE);
  std::memcpy(image + offset, source, count);
  save_page_circle(image, PARAM_SIZE, FLASH_PARAM_PAGE);
  return count;
}

uint16_t sram_read(uint16_t offset, uint16_t n, void* destination) {
  if (offset >= RAM_RETAINED_SIZE) return 0;
  uint16_t count = clipped(offset, n, RAM_RETAINED_SIZE);
  std::memcpy(destination, hw::retained_ram() + offset, count);
  return count;
}

uint16_t sram_write(uint16_t offset, uint16_t n, const void* source) {
  if (offset >= RAM_RETAINED_SIZE) return 0;
  uint16_t count = clipped(offset, n, RAM_RETAINED_SIZE);
  std::memcpy(hw::retained_ram() + offset, source, count);
  return count;
}
