// `flashtool ls` and `flashtool check`: the image is copied onto a simulated board and mounted
// there by the firmware's own store code, so the tool sees the files exactly as the terminal
// would after a start, without changing the image.
#include "store_commands.h"
#include <cstdio>
#include <optional>
#include "store/filecore.h"
#include "image_store.h"
#include "progress.h"
#include "store_check.h"
#include "usage_error.h"

int store_ls(const std::vector<std::string>& args) {
  if (args.size() != 1) throw UsageError();
  ImageStore store(args[0]);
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
  if (args.size() != 1) throw UsageError();
  std::optional<Progress> progress(std::in_place, "checking " + args[0], 2);
  ImageStore store(args[0]);
  progress->set(1);
  if (store.created()) {
    progress.reset();
    std::printf("%s: no file store (the terminal would create a new one)\n", args[0].c_str());
    return 1;
  }
  std::vector<std::string> problems = store.findings();
  progress.reset();  // the line goes before the results are printed
  for (const std::string& p : problems) std::printf("%s: %s\n", args[0].c_str(), p.c_str());
  if (!problems.empty()) return 1;
  std::printf("%s: store ok\n", args[0].c_str());
  return 0;
}
