/*
 * Loads a flash image into memory, mounts its store on a simulated board, and judges whether the
 * store may be worked on. The constructor inspects the raw bytes before the mount, because
 * mounting can replace the evidence; findings() later joins those notes with a check of the
 * mounted state. require_sound() turns the result into a refusal, and commit() is the one place
 * here that writes the image file.
 */
#include "image_store.h"
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include "hw/memory_map.h"
#include "hw/regs.h"
#include "sim/devices/rtc.h"
#include "sim/board/stop.h"
#include "store/filecore.h"
#include "store/inspect.h"
#include "store/log_format.h"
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

}  // namespace

ImageStore::ImageStore(const std::string& path) : path_(path) {
  std::error_code error;
  // file_size gives the largest value on an error, so a missing file fails here too, before load()
  // is tried.
  if (std::filesystem::file_size(path, error) != sim::FlashImage::kSize || error)
    throw std::runtime_error(path + ": not a flash image (an image is exactly 8388608 bytes)");
  flash_.load(0, path);
  persistent_.rtc_base_seconds = sim::Rtc::host_now();
  // The board is built on persistent_ and flash_, so board_ is declared after them and is
  // destroyed before them.
  board_ = std::make_unique<sim::Board>(persistent_, flash_);
  hw::WTCON = 0;  // stopped, as the terminal's start-up leaves it: creating a store takes seconds
  // This must stay ahead of fs_init(): afterwards the flash holds what the mount made of it, and
  // blank_ and damage_ would describe that instead.
  note_damage();
  try {
    fs_init();
  } catch (const sim::Stop& stop) {
    throw std::runtime_error(path + ": the store's mount stopped the terminal: " + stop.detail);
  }
}

// Worked out from the erase counts at every call, not remembered from the mount. One data sector
// with a count of 0 is enough for the answer false.
bool ImageStore::created() const {
  // A creation erases every data sector: the image held no store the terminal could use.
  for (int s = 0; s < DATA_SECTORS; ++s)
    if (board_->flash.erases(FLASH_DATA + uint32_t(s) * FLASH_SECTOR_SIZE) == 0) return false;
  return true;
}

void ImageStore::commit() {
  // The whole state into both FAT images: the terminal starts on it without replaying a log.
  try {
    // The save changes only the copy in memory. If it stops the terminal, the throw comes before
    // write_files and the image file stays as it was.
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
  // An erased store area has no store to inspect, so damage_ stays empty; a single byte other than
  // 0xFF leads to the full inspection.
  if (blank_) return;
  const store::Damage found = store::inspect();
  // An image whose chains are as broken as the other's adds nothing to the store's findings.
  for (int i : {0, 1}) {
    const uint32_t image = i == 0 ? FLASH_FAT_A : FLASH_FAT_B;
    const std::string name = std::string("FAT image ") + image_name(image) + " (" + hex(image) + ")";
    if (found.images[i] == store::ImageState::Absent)
      damage_.push_back(name + " has no store magic");
    else if (found.images[i] == store::ImageState::Damaged && found.images[1 - i] == store::ImageState::Whole)
      damage_.push_back(name + ": its counters and chains do not agree; the other image is whole");
  }
  if (found.images_differ)
    damage_.push_back("FAT images A and B differ while no save is running; the terminal loads B");
  // Address 0 stands for no unreadable record, so the condition both fetches the address and tests
  // it.
  if (const uint32_t at = found.unreadable_record)
    damage_.push_back("the log record at " + hex(at) + " has the unknown type " + hex(found.unreadable_type, 4) +
                      ": a mount ends there and discards the records after it");
  if (found.log_magic_lost)
    damage_.push_back("the log's magic (" + hex(LOG_MAGIC_ADDR) +
                      ") is damaged: a mount discards the changes logged since the last save");
}

std::vector<std::string> ImageStore::findings() const {
  std::vector<std::string> all = damage_;
  // A store the mount has just made says nothing about what the image held, so it is not checked.
  // A blank image therefore has no findings, and require_sound() has to ask created() first.
  if (!created())
    for (std::string& p : storecheck::check(storecheck::mounted_state())) all.push_back(std::move(p));
  return all;
}

void ImageStore::require_sound(bool may_create) const {
  if (created()) {
    // Both conditions are needed: a store area that holds data but no mountable store is refused
    // even when may_create is set, since a commit would overwrite that data.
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
