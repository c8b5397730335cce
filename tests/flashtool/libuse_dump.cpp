// libuse_dump IMAGE NAME: a table in an image's store as the terminal reads it. The image is
// mounted on a simulated board, the table opened with libuse and every field read with libread;
// one line per record, fields separated by tabs, texts as the table holds them (GB2312).
#include <cstdio>
#include <exception>
#include "sim/board/board.h"
#include "db/dbf.h"
#include "sim/devices/flash_image.h"
#include "hw/regs.h"
#include "sim/board/persistent.h"
#include "store/filecore.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: libuse_dump IMAGE NAME\n");
    return 2;
  }
  try {
    sim::FlashImage flash;
    flash.load(0, argv[1]);
    sim::Persistent persistent;
    sim::Board board(persistent, flash);
    hw::WTCON = 0;  // stopped, as the terminal's start-up leaves it
    fs_init();
    if (const uint8_t result = libuse(argv[2], 1); result != DBF_OPENED) {
      std::fprintf(stderr, "libuse_dump: libuse %s: %u\n", argv[2], result);
      return 1;
    }
    libopen(1);
    for (uint32_t r = 0; r < libsumr(); ++r) {
      for (uint8_t f = 0; f < libsumf(); ++f) {
        char text[DBF_FIELD_BYTES];
        libset(r, f);
        libread(text);
        std::printf("%s%s", f ? "\t" : "", text);
      }
      std::printf("\n");
    }
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "libuse_dump: %s\n", e.what());
    return 1;
  }
}
