// Programming bytes into a block. The flash takes 16-bit words at even addresses: a byte that
// shares a word with the data keeps its flash value when it lies before the data, and is
// programmed as 0xFF (left erased, for later appends) when it lies after.
#include "store/filecore_internal.h"

namespace {

// Room for a block's bytes, the byte before them and the one after.
alignas(2) uint8_t g_staging[BLOCK_SIZE + 2];

// One programming step; a step that fails is recovered (and repeated) by s_ProcWriteFail. A
// step that starts with the flash byte before the data passes it on as the preserved byte.
void step(uint32_t address, const void* source, uint32_t words, uint8_t preserved = 0,
          bool has_preserved = false) {
  if (words == 0) return;
  if (s_WriteFlash(address, source, words) != 0)
    s_ProcWriteFail(address, source, words, preserved, has_preserved);
}

// The last data byte alone in its word, the byte after it erased.
void last_byte(uint32_t address, uint8_t byte) {
  const uint16_t word = uint16_t(byte | 0xFF00);
  step(address, &word, 1);
}

}  // namespace

void s_WriteBlock(uint16_t block, uint32_t offset, const void* source, uint32_t length) {
  if (!store::is_block(block) || offset > BLOCK_SIZE || length > BLOCK_SIZE - offset || length == 0) return;
  const auto* data = static_cast<const uint8_t*>(source);
  const uint32_t a = store::block_address(block) + offset;
  const bool even_source = (reinterpret_cast<uintptr_t>(data) & 1) == 0;
  if ((a & 1) == 0) {
    if (even_source) {
      step(a, data, length / 2);
      if (length & 1) last_byte(a + length - 1, data[length - 1]);
      return;
    }
    std::memcpy(g_staging, data, length);
    if (length & 1) g_staging[length] = 0xFF;
    step(a, g_staging, (length + 1) / 2);
    return;
  }
  const uint8_t before = *hw::flash_ptr(a - 1);
  if (even_source) {
    g_staging[0] = before;
    std::memcpy(g_staging + 1, data, length);
    uint32_t bytes = length + 1;
    if (bytes & 1) g_staging[bytes++] = 0xFF;
    step(a - 1, g_staging, bytes / 2, before, true);
    return;
  }
  const uint16_t first = uint16_t(before | data[0] << 8);
  step(a - 1, &first, 1, before, true);
  step(a + 1, data + 1, (length - 1) / 2);
  if ((length - 1) & 1) last_byte(a + length - 1, data[length - 1]);
}
