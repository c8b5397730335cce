// flashtool: the back office's tool for the terminal's flash images.
#include <cstdio>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>
#include "flash_image.h"

namespace {

constexpr size_t kHanziFont = 0x30000;
constexpr size_t kVariantByte = 0x14;

int usage() {
  std::fprintf(stderr,
               "usage: flashtool create IMAGE [--variant N]\n"
               "  create   a blank 8 MB image (all 0xFF) with the Hanzi font at 0x30000 and the\n"
               "           board variant byte at 0x14 (default 1)\n");
  return 2;
}

int create(const std::vector<std::string>& args) {
  if (args.empty()) return usage();
  int variant = 1;
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--variant" && i + 1 < args.size()) {
      variant = std::stoi(args[++i]);
      if (variant < 0 || variant > 255) throw std::runtime_error("--variant takes 0 to 255");
    } else {
      return usage();
    }
  }
  const std::string tmp = args[0] + ".tmp";
  sim::FlashImage::create_file(tmp);
  {
    sim::FlashImage image(tmp);
    image.load(kHanziFont, BOXREADER_HANZI_FONT);
    image.data()[kVariantByte] = uint8_t(variant);
  }
  if (std::rename(tmp.c_str(), args[0].c_str()) != 0)
    throw std::runtime_error("cannot write " + args[0]);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  std::string command = argv[1];
  std::vector<std::string> args(argv + 2, argv + argc);
  try {
    if (command == "create") return create(args);
    return usage();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "flashtool: %s\n", e.what());
    return 1;
  }
}
