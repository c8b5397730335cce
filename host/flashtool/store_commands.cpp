// `flashtool ls` and `flashtool check`: the image is copied onto a simulated board and mounted
// there by the firmware's own store code, so the tool sees the files exactly as the terminal
// would after a start, without changing the image.
#include "store_commands.h"
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include "board.h"
#include "flash_image.h"
#include "hw/regs.h"
#include "persistent.h"
#include "rtc.h"
#include "store/filecore.h"
#include "store_check.h"

namespace {

int usage() {
  std::fprintf(stderr, "usage: flashtool ls IMAGE | flashtool check IMAGE\n");
  return 2;
}

// The host's local time for the board's clock, as the terminal's own clock would read.
int64_t clock_now() {
  std::time_t t = std::time(nullptr);
  std::tm local{};
  localtime_r(&t, &local);
  sim::DateTime now{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                    local.tm_hour,        local.tm_min,     local.tm_sec};
  if (now.year < 2000 || now.year > 2099) now = {2000, 1, 1, 0, 0, 0};
  return sim::Rtc::to_seconds(now);
}

class MountedCopy {
 public:
  explicit MountedCopy(const std::string& path) {
    std::error_code error;
    if (std::filesystem::file_size(path, error) != sim::FlashImage::kSize || error)
      throw std::runtime_error(path + ": a flash image must be exactly 8388608 bytes");
    flash_.load(0, path);
    persistent_.rtc_base_seconds = clock_now();
    board_ = std::make_unique<sim::Board>(persistent_, flash_);
    hw::WTCON = 0;  // as the reset handler leaves it: a creation takes seconds
    try {
      fs_init();
    } catch (const sim::Stop& stop) {
      throw std::runtime_error("the store's mount stopped the terminal: " + stop.detail);
    }
  }
  // A mount that had to create the store erased every data sector: the image held no store
  // the terminal could use.
  bool created() const {
    for (int s = 0; s < DATA_SECTORS; ++s)
      if (board_->flash.erases(FLASH_DATA + uint32_t(s) * FLASH_SECTOR_SIZE) == 0) return false;
    return true;
  }

 private:
  sim::FlashImage flash_;
  sim::Persistent persistent_;
  std::unique_ptr<sim::Board> board_;
};

}  // namespace

int store_ls(const std::vector<std::string>& args) {
  if (args.size() != 1) return usage();
  MountedCopy store(args[0]);
  if (store.created()) {
    std::fprintf(stderr, "flashtool: %s holds no file store\n", args[0].c_str());
    return 1;
  }
  std::printf("handle owner kind       size  created              name\n");
  int files = 0;
  for (int h = 0; h < FILE_COUNT; ++h) {
    const FileEntry& e = k_Flist[h];
    if (e.name[0] == 0) continue;
    ++files;
    const uint8_t* c = e.created;
    std::printf("%6d  0x%02X %4u %10u  20%02X-%02X-%02X %02X:%02X:%02X  %s\n", h, e.owner, e.kind,
                e.size, c[0], c[1], c[2], c[3], c[4], c[5],
                storecheck::printable_name(e.name).c_str());
  }
  std::printf("%d files, %u blocks free, %u garbage\n", files, k_FreeBlockNum, k_UsedBlockNum);
  return 0;
}

int store_check(const std::vector<std::string>& args) {
  if (args.size() != 1) return usage();
  MountedCopy store(args[0]);
  if (store.created()) {
    std::printf("%s: no file store (the terminal would create a new one)\n", args[0].c_str());
    return 1;
  }
  std::vector<std::string> problems = storecheck::check(storecheck::mounted_state());
  for (const std::string& p : problems) std::printf("%s: %s\n", args[0].c_str(), p.c_str());
  if (!problems.empty()) return 1;
  std::printf("%s: store ok\n", args[0].c_str());
  return 0;
}
