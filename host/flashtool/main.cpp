// flashtool: the back office's tool for the terminal's flash images.
#include <charconv>
#include <cstdio>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>
#include "hw/memory_map.h"
#include "sim/common/bounded_file.h"
#include "sim/devices/flash_image.h"
#include "report_command.h"
#include "store_commands.h"
#include "store_repair.h"
#include "summary.h"
#include "table_commands.h"
#include "tag_command.h"

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: flashtool create IMAGE [--variant N]\n"
               "       flashtool ls IMAGE | flashtool check IMAGE\n"
               "  create   a blank 8 MB image (all 0xFF) with the Hanzi font at %#x and the\n"
               "           board variant byte at %#x (default 1)\n"
               "  ls       the files of the image's store: owner, kind, size, creation date\n"
               "  check    mounts a copy of the store and checks its invariants\n"
               "       flashtool repair IMAGE\n"
               "  repair   rewrites a store that fails its check, keeping what every file's chain\n"
               "           holds and every block that holds data; says what it kept, cut, dropped\n"
               "           and guessed, and exits 1 when anything is not as it was\n"
               "       flashtool tag IMAGE BOXRECORD OUT.mfd\n"
               "  tag      writes the Mifare Classic 1K dump of the tag of a box record (from 1)\n",
               FLASH_HANZI_FONT, FLASH_VARIANT_BYTE);
  std::fputs(table_usage, stderr);
  std::fputs(report_usage, stderr);
  return 2;
}

int parse_variant(const std::string& text) {
  int value = -1;
  const char* end = text.data() + text.size();
  auto [stop, error] = std::from_chars(text.data(), end, value);
  if (error != std::errc() || stop != end || value < 0 || value > 255)
    throw std::runtime_error("--variant takes a number from 0 to 255, not '" + text + "'");
  return value;
}

int create(const std::vector<std::string>& args) {
  if (args.empty()) return usage();
  int variant = 1;
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--variant" && i + 1 < args.size()) {
      variant = parse_variant(args[++i]);
    } else {
      return usage();
    }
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

int run(const std::string& command, const std::vector<std::string>& args) {
  if (command == "create") return create(args);
  if (command == "ls") return store_ls(args);
  if (command == "check") return store_check(args);
  if (command == "repair") return store_repair(args);
  if (command == "import") return table_import(args);
  if (command == "tag") return tag_dump(args);
  if (command == "export") return table_export(args);
  if (command == "rm") return table_rm(args);
  if (command == "csv2dbf") return table_csv2dbf(args);
  if (command == "dbf2csv") return table_dbf2csv(args);
  if (command == "report") return table_report(args);
  return usage();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  std::string command = argv[1];
  std::vector<std::string> args(argv + 2, argv + argc);
  try {
    const int status = run(command, args);
    // What went to standard output must have reached it: a full disk or a closed pipe fails.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) throw std::runtime_error("cannot write standard output");
    return status;
  } catch (const sim::FileError& e) {
    std::fprintf(stderr, "flashtool: %s\n", e.what());
    return 2;  // an input file named on the command line that cannot be used
  } catch (const std::exception& e) {
    std::fprintf(stderr, "flashtool: %s\n", e.what());
    return 1;
  }
}
