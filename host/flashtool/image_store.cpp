#include "image_store.h"
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include "hw/regs.h"
#include "rtc.h"
#include "stop.h"
#include "store/filecore.h"
#include "store/flash.h"

ImageStore::ImageStore(const std::string& path) : path_(path) {
  std::error_code error;
  if (std::filesystem::file_size(path, error) != sim::FlashImage::kSize || error)
    throw std::runtime_error(path + ": not a flash image (an image is exactly 8388608 bytes)");
  flash_.load(0, path);
  persistent_.rtc_base_seconds = sim::Rtc::host_now();
  board_ = std::make_unique<sim::Board>(persistent_, flash_);
  hw::WTCON = 0;  // stopped, as the terminal's start-up leaves it: creating a store takes seconds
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
  const std::string tmp = path_ + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(flash_.data()), std::streamsize(sim::FlashImage::kSize));
    if (!out.flush()) {
      std::remove(tmp.c_str());
      throw std::runtime_error("cannot write " + tmp);
    }
  }
  if (std::rename(tmp.c_str(), path_.c_str()) != 0) {
    std::remove(tmp.c_str());
    throw std::runtime_error("cannot replace " + path_);
  }
}
