#include "image_store.h"
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include "hw/regs.h"
#include "sim/devices/rtc.h"
#include "sim/board/stop.h"
#include "store/filecore_internal.h"
#include "store/flash.h"
#include "file_output.h"
#include "store_check.h"

namespace {

constexpr uint32_t kStoreArea = FLASH_FAT_A;  // FAT images, log sector and data area

const char* image_name(uint32_t image) { return image == FLASH_FAT_A ? "A" : "B"; }

std::string hex(uint32_t value, int digits = 6) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%0*X", digits, value);
  return text;
}

// The byte length of each record type, as the replay steps over them.
uint32_t record_length(uint16_t type) {
  switch (type) {
    case LOG_CREATE: return 24;
    case LOG_REMOVE: return 6;
    case LOG_EXCHANGE: return 8;
    case LOG_WRITE: return 20;
    case LOG_TRUNCATE: return 10;
    case LOG_FAIL: return 8;
    default: return 0;
  }
}

// Where the log holds a record of a type the replay does not know with records after it: the
// mount ends there, and what those records did is lost. 0 when there is none.
uint32_t unreadable_record() {
  uint32_t at = LOG_START;
  while (at + 2 <= LOG_MAGIC_ADDR && s_FlashWord(at) != 0xFFFF) {
    const uint32_t length = record_length(s_FlashWord(at));
    if (length == 0) return s_FlashErased(at + 2, LOG_MAGIC_ADDR - at - 2) ? 0 : at;
    at += length;
  }
  return 0;
}

}  // namespace

ImageStore::ImageStore(const std::string& path) : path_(path) {
  std::error_code error;
  if (std::filesystem::file_size(path, error) != sim::FlashImage::kSize || error)
    throw std::runtime_error(path + ": not a flash image (an image is exactly 8388608 bytes)");
  flash_.load(0, path);
  persistent_.rtc_base_seconds = sim::Rtc::host_now();
  board_ = std::make_unique<sim::Board>(persistent_, flash_);
  hw::WTCON = 0;  // stopped, as the terminal's start-up leaves it: creating a store takes seconds
  note_damage();
  try {
    fs_init();
  } catch (const sim::Stop& stop) {
    throw std::runtime_error(path + ": the store's mount stopped the terminal: " + stop.detail);
  }
}

bool ImageStore::created() const {
  // A creation erases every data sector: the image held no store the terminal could use.
  for (int s = 0; s < DATA_SECTORS; ++s)
    if (board_->flash.erases(FLASH_DATA + uint32_t(s) * FLASH_SECTOR_SIZE) == 0) return false;
  return true;
}

void ImageStore::commit() {
  // The whole state into both FAT images: the terminal starts on it without replaying a log.
  try {
    s_SaveFAT();
  } catch (const sim::Stop& stop) {
    throw std::runtime_error(path_ + ": saving the store stopped the terminal: " + stop.detail);
  }
  const uint8_t* flash = flash_.data();
  write_files({{path_, std::string(flash, flash + sim::FlashImage::kSize)}});
}

void ImageStore::note_damage() {
  const uint8_t* flash = flash_.data();
  blank_ = std::all_of(flash + kStoreArea, flash + sim::FlashImage::kSize, [](uint8_t b) { return b == 0xFF; });
  if (blank_) return;
  const bool whole[2] = {s_ImageWhole(FLASH_FAT_A), s_ImageWhole(FLASH_FAT_B)};
  // An image whose chains are as broken as the other's adds nothing to the store's findings.
  for (uint32_t image : {FLASH_FAT_A, FLASH_FAT_B}) {
    const bool other_whole = whole[image == FLASH_FAT_A ? 1 : 0];
    const std::string name = std::string("FAT image ") + image_name(image) + " (" + hex(image) + ")";
    if (!s_ImageValid(image))
      damage_.push_back(name + " has no store magic");
    else if (!whole[image == FLASH_FAT_A ? 0 : 1] && other_whole)
      damage_.push_back(name + ": its counters and chains do not agree; the other image is whole");
  }
  const uint16_t save_state = s_FlashWord(LOG_SAVE_STATE);
  if (whole[0] && whole[1] && save_state == 0xFFFF &&
      std::memcmp(flash + FLASH_FAT_A, flash + FLASH_FAT_B, FAT_IMAGE_BYTES) != 0)
    damage_.push_back("FAT images A and B differ while no save is running; the terminal loads B");
  const bool replayed = s_FlashWord(LOG_RESET_WORD) == 0xFFFF && save_state != 0x0000 &&
                        s_FlashHolds(LOG_MAGIC_ADDR, LOG_MAGIC);
  if (const uint32_t at = replayed ? unreadable_record() : 0)
    damage_.push_back("the log record at " + hex(at) + " has the unknown type " + hex(s_FlashWord(at), 4) +
                      ": a mount ends there and discards the records after it");
  // A wrong log magic is also what an interrupted log reset leaves, so a mount cannot trust the
  // records behind it; without a save before it, they are the last changes, and they are lost.
  if (s_FlashWord(LOG_RESET_WORD) == 0xFFFF && save_state == 0xFFFF &&
      !s_FlashHolds(LOG_MAGIC_ADDR, LOG_MAGIC) && s_FlashWord(LOG_START) != 0xFFFF)
    damage_.push_back("the log's magic (" + hex(LOG_MAGIC_ADDR) +
                      ") is damaged: a mount discards the changes logged since the last save");
}

std::vector<std::string> ImageStore::findings() const {
  std::vector<std::string> all = damage_;
  if (!created())
    for (std::string& p : storecheck::check(storecheck::mounted_state())) all.push_back(std::move(p));
  return all;
}

void ImageStore::require_sound(bool may_create) const {
  if (created()) {
    if (may_create && blank_) return;
    throw std::runtime_error(path_ + ": holds no file store the terminal can mount" +
                             (blank_ ? "" : ", and its store area is not blank") +
                             "; nothing was changed");
  }
  const std::vector<std::string> found = findings();
  if (found.empty()) return;
  for (const std::string& f : found) std::fprintf(stderr, "%s: %s\n", path_.c_str(), f.c_str());
  throw std::runtime_error(path_ + ": the store fails its check; nothing was changed (flashtool repair " +
                           path_ + " rewrites it)");
}
