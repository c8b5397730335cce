// `flashtool create`: a blank 8 MB image (all 0xFF) with the Hanzi font where the resident
// loader keeps it and the board variant byte.
#include "create_command.h"
#include <charconv>
#include <cstdio>
#include <stdexcept>
#include "hw/memory_map.h"
#include "sim/devices/flash_image.h"
#include "summary.h"
#include "usage_error.h"

namespace {

int parse_variant(const std::string& text) {
  int value = -1;
  const char* end = text.data() + text.size();
  auto [stop, error] = std::from_chars(text.data(), end, value);
  if (error != std::errc() || stop != end || value < 0 || value > 255)
    throw std::runtime_error("--variant takes a number from 0 to 255, not '" + text + "'");
  return value;
}

}  // namespace

int image_create(const std::vector<std::string>& args) {
  if (args.empty()) throw UsageError();
  int variant = 1;
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--variant" && i + 1 < args.size())
      variant = parse_variant(args[++i]);
    else
      throw UsageError();
  }
  // Made aside and renamed into place, so that a failure leaves an existing image as it was.
  const std::string tmp = args[0] + ".tmp";
  try {
    sim::FlashImage::create_file(tmp);
    sim::FlashImage image(tmp);
    image.load(FLASH_HANZI_FONT, BOXREADER_HANZI_FONT);
    image.data()[FLASH_VARIANT_BYTE] = uint8_t(variant);
  } catch (...) {
    std::remove(tmp.c_str());
    throw;
  }
  if (std::rename(tmp.c_str(), args[0].c_str()) != 0) {
    std::remove(tmp.c_str());
    throw std::runtime_error("cannot write " + args[0]);
  }
  print_summary(stdout, "created " + args[0] + ", board variant " + std::to_string(variant));
  return 0;
}
