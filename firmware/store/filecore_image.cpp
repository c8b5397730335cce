// The two FAT images: writing the RAM state into one, copying image A to image B, loading
// image B, and the save of the whole state.
#include "store/filecore_internal.h"

namespace {

// The magics are programmed from RAM words, as every other source of a flash write.
constexpr uint16_t kFatMagicWords[4] = {'F' | 'F' << 8, 'A' | 'T' << 8, '_' | 'V' << 8,
                                        '2' | '0' << 8};
static_assert(sizeof kFatMagicWords == sizeof FAT_MAGIC);

bool write_magic(uint32_t image) { return s_WriteFlash(image, kFatMagicWords, 4) == 0; }

}  // namespace

void store::write_mark(uint32_t addr, const uint16_t& mark) {
  store::three_attempts([&](int) { return s_WriteFlash(addr, &mark, 1) == 0; });
}

bool store::write_image(uint32_t image) {
  const uint16_t counters[5] = {uint16_t(k_ExchangeAddr), uint16_t(k_ExchangeAddr >> 16),
                                k_FreeBlockNum, k_UsedBlockNum, k_FreeBlockPtr};
  return s_WriteFlash(image + FAT_EXCHANGE, counters, 5) == 0 &&
         s_WriteFlash(image + FAT_TABLE, k_FAT, sizeof k_FAT / 2) == 0 &&
         s_WriteFlash(image + FAT_FILES, k_Flist, sizeof k_Flist / 2) == 0 && write_magic(image);
}

bool store::copy_image(uint32_t to, uint32_t from) {
  return s_WriteFlash(to + FAT_EXCHANGE, hw::flash_ptr(from + FAT_EXCHANGE),
                      (FAT_IMAGE_BYTES - FAT_EXCHANGE) / 2) == 0 &&
         write_magic(to);
}

void store::copy_image_a_to_b() {
  store::three_attempts([](int) {
    return s_EraseSector(FLASH_FAT_B) && store::copy_image(FLASH_FAT_B, FLASH_FAT_A);
  });
}

void store::load_image_b() {
  const uint8_t* image = hw::flash_ptr(FLASH_FAT_B);
  uint16_t counters[3];
  std::memcpy(&k_ExchangeAddr, image + FAT_EXCHANGE, sizeof k_ExchangeAddr);
  std::memcpy(counters, image + FAT_COUNTERS, sizeof counters);
  k_FreeBlockNum = counters[0];
  k_UsedBlockNum = counters[1];
  k_FreeBlockPtr = counters[2];
  std::memcpy(k_FAT, image + FAT_TABLE, sizeof k_FAT);
  std::memcpy(k_Flist, image + FAT_FILES, sizeof k_Flist);
  store::close_all();
  k_LogPtr = LOG_START;
}

void s_SaveFAT() {
  // Image A is rewritten under the save-state mark; until the mark says done, a mount trusts
  // image B and the log. Image B is then copied from A, and the log is emptied. A save-state
  // word left programmed by an earlier interrupted save already reads as begun: programming
  // over it could not give the mark.
  if (store::flash_word(LOG_SAVE_STATE) == 0xFFFF) store::write_mark(LOG_SAVE_STATE, vCMD_SET);
  store::three_attempts([](int) {
    return s_EraseSector(FLASH_FAT_A) && store::write_image(FLASH_FAT_A);
  });
  store::write_mark(LOG_SAVE_STATE, vCMD_OK);
  store::copy_image_a_to_b();
  store::write_mark(LOG_COPY_B, vCMD_OK);
  store::reset_log();
}
