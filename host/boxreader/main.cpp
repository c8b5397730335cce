// boxreader: the terminal's firmware on the simulated board, in a text terminal or headless.
#include <unistd.h>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include "arm_cpu.h"
#include "bounded_file.h"
#include "flash_image.h"
#include "hw/host/reset.h"
#include "interactive.h"
#include "mifare_dump.h"
#include "runner.h"
#include "script_feeder.h"

namespace {

constexpr size_t kMaxScript = 1u << 20;

int usage() {
  std::fprintf(stderr,
               "usage: boxreader [--flash IMAGE] [--script FILE] [--png FILE] [--tag FILE]\n"
               "                 [--image [FILE]]\n"
               "  --flash IMAGE  run on this 8 MB flash image; what the terminal writes stays in it\n"
               "                 (default: a copy of the demo image, discarded at the end)\n"
               "  --script FILE  run headless from a key script instead of the keyboard\n"
               "  --png FILE     write the last screen as a PNG picture\n"
               "  --tag FILE     the Mifare Classic 1K dump that key t puts on the reader and\n"
               "                 takes off again (interactive runs; scripts use tag lines)\n"
               "  --image FILE   run the firmware image FILE on an emulated ARM core instead of\n"
               "                 the host build (default: the ARM build's boxreader.bin)\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string flash_path, script_path, png_path, tag_path, image_path;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--image") {  // its file may be left out
      bool named = i + 1 < argc && std::strncmp(argv[i + 1], "--", 2) != 0;
      image_path = named ? argv[++i] : BOXREADER_ARM_IMAGE;
      continue;
    }
    if (i + 1 >= argc) return usage();
    if (a == "--flash") flash_path = argv[++i];
    else if (a == "--script") script_path = argv[++i];
    else if (a == "--png") png_path = argv[++i];
    else if (a == "--tag") tag_path = argv[++i];
    else return usage();
  }
  if (!tag_path.empty() && !script_path.empty()) {
    std::fprintf(stderr, "boxreader: --tag is for interactive runs; a script uses tag lines\n");
    return 2;
  }
  std::optional<sim::MifareDump> tag;
  std::optional<sim::ArmImage> image;
  try {
    if (!tag_path.empty()) tag = sim::MifareDump::load(tag_path);
    if (!image_path.empty()) image = sim::ArmImage::from_file(image_path);
  } catch (const std::runtime_error& e) {
    std::fprintf(stderr, "boxreader: %s\n", e.what());
    return 2;
  }
  // The host build's firmware, or the image on an emulated core, from the reset entry on.
  std::function<void()> reset = firmware_reset;
  if (image) reset = [&image] { sim::ArmCpu(sim::board(), *image).run(); };
  try {
    std::unique_ptr<sim::FlashImage> flash;
    if (flash_path.empty()) {
      flash = std::make_unique<sim::FlashImage>();
      flash->load(0, BOXREADER_DEMO_IMAGE);
    } else {
      try {
        flash = std::make_unique<sim::FlashImage>(flash_path);
      } catch (const std::runtime_error& e) {
        std::fprintf(stderr, "boxreader: --flash: %s\n", e.what());
        return 2;
      }
    }
    sim::Runner runner(*flash, reset);
    if (script_path.empty()) return run_interactive(runner, png_path, std::move(tag));
    std::vector<sim::ScriptLine> lines;
    try {
      std::istringstream in(sim::read_bounded(script_path, kMaxScript, "a key script is at most 1 MB"));
      lines = sim::parse_script(in);
    } catch (const sim::FileError& e) {
      std::fprintf(stderr, "boxreader: %s\n", e.what());
      return 2;
    } catch (const sim::ScriptError& e) {
      std::fprintf(stderr, "boxreader: %s: %s\n", script_path.c_str(), e.what());
      return 2;
    }
    sim::ScriptFeeder feeder(std::move(lines), STDOUT_FILENO, png_path);
    return runner.run(feeder);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "boxreader: %s\n", e.what());
    return 1;
  }
}
