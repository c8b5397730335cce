// boxreader: the terminal's firmware on the simulated board, in a window, in a text terminal or
// headless from a key script.
#include <fcntl.h>
#include <unistd.h>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <variant>
#include "sim/arm_cpu.h"
#include "sim/bounded_file.h"
#include "sim/call_tracker.h"
#include "sim/elf_symbols.h"
#include "sim/profile.h"
#include "sim/flash_image.h"
#include "hw/host/reset.h"
#include "live_feeder.h"
#include "sim/mifare_dump.h"
#include "sim/runner.h"
#include "sim/script_feeder.h"
#include "tty.h"
#include "window.h"
#include "window_layout.h"

namespace {

constexpr uint32_t kHanziFont = 0x30000;
constexpr size_t kMaxScript = 1u << 20;

int usage(const std::string& problem) {
  std::fprintf(stderr,
               "boxreader: %s\n"
               "usage: boxreader [--flash IMAGE] [--script FILE [--plain]] [--png FILE] [--tag FILE]\n"
               "                 [--image [FILE]] [--tty] [--scale N] [--record FILE]\n"
               "                 [--elf FILE] [--profile FILE]\n"
               "  --flash IMAGE  run on this 8 MB flash image; what the terminal writes stays in it\n"
               "                 (default: a copy of the demo image, discarded at the end)\n"
               "  --script FILE  run headless from a key script instead of the keyboard\n"
               "  --plain        print a script's screens without the line that marks each one\n"
               "  --png FILE     write the last screen as a PNG picture\n"
               "  --tag FILE     the Mifare Classic 1K dump that key t puts on the reader and\n"
               "                 takes off again (interactive runs; scripts use tag lines)\n"
               "  --image FILE   run the firmware image FILE on an emulated ARM core instead of\n"
               "                 the host build (default: the ARM build's boxreader.bin)\n"
               "  --tty          the terminal front end even where a window could open\n"
               "  --scale N      the window's dots per LCD dot, 1 to 8 (default 3)\n"
               "  --record FILE  write the interactive session as a key script for --script\n"
               "  --elf FILE     the image's ELF file, for its function names (default: the ARM\n"
               "                 build's boxreader.elf)\n"
               "  --profile FILE (with --image) write instructions and estimated cycles per\n"
               "                 function in the callgrind format (callgrind_annotate FILE)\n",
               problem.c_str());
  return 2;
}

struct Options {
  std::string flash, script, png, tag, record, image, elf = BOXREADER_ARM_ELF, profile;
  bool tty = false, plain = false;
  int scale = 3;
};

// The options, or the exit status of a refusal.
std::variant<Options, int> parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--tty" || a == "--plain") {
      (a == "--tty" ? o.tty : o.plain) = true;
      continue;
    }
    if (a == "--image") {  // its file may be left out
      bool named = i + 1 < argc && std::strncmp(argv[i + 1], "--", 2) != 0;
      o.image = named ? argv[++i] : BOXREADER_ARM_IMAGE;
      continue;
    }
    std::string* value = a == "--flash"    ? &o.flash
                         : a == "--script" ? &o.script
                         : a == "--png"    ? &o.png
                         : a == "--tag"    ? &o.tag
                         : a == "--record" ? &o.record
                         : a == "--elf"     ? &o.elf
                         : a == "--profile" ? &o.profile
                                           : nullptr;
    if (!value && a != "--scale") return usage("unknown option '" + a + "'");
    if (i + 1 >= argc) return usage("'" + a + "' needs a value");
    std::string v = argv[++i];
    if (value) {
      *value = v;
      continue;
    }
    if (v.size() != 1 || v[0] < '0' + window::Layout::kMinScale || v[0] > '0' + window::Layout::kMaxScale)
      return usage("--scale takes a whole number from 1 to 8, not '" + v + "'");
    o.scale = v[0] - '0';
  }
  if (!o.script.empty() && (!o.tag.empty() || !o.record.empty()))
    return usage("--tag and --record are for interactive runs; a script uses tag lines");
  if (o.image.empty() && !o.profile.empty()) return usage("--profile profiles the image: add --image");
  return o;
}

int run_script(sim::Runner& runner, const Options& o) {
  std::vector<sim::ScriptLine> lines;
  try {
    std::istringstream in(sim::read_bounded(o.script, kMaxScript, "a key script is at most 1 MB"));
    lines = sim::parse_script(in);
  } catch (const sim::FileError& e) {
    std::fprintf(stderr, "boxreader: %s\n", e.what());
    return 2;
  } catch (const sim::ScriptError& e) {
    std::fprintf(stderr, "boxreader: %s: %s\n", o.script.c_str(), e.what());
    return 2;
  }
  sim::ScriptFeeder feeder(std::move(lines), STDOUT_FILENO, o.png, !o.plain);
  return runner.run(feeder);
}

// The window on a desktop, the terminal otherwise.
// The window's title: the build that runs and the flash image it runs on.
std::string title(const Options& o) {
  return "boxreader - " + (o.image.empty() ? std::string("host build") : "image " + o.image) + " - flash " +
         (o.flash.empty() ? std::string("a copy of the demo image") : o.flash);
}

// Says why when this terminal cannot show the front end.
bool terminal_refused() {
  auto why = TtyFront::cannot_draw();
  if (why) std::fprintf(stderr, "boxreader: %s\n", why->c_str());
  return why.has_value();
}

// The terminal front end, unless this terminal cannot show it.
int run_tty(sim::Runner& runner, const sim::FlashImage& flash, const Options& o, int record_fd) {
  if (terminal_refused()) return 2;
  TtyFront front(flash.data() + kHanziFont);
  LiveFeeder feeder(front, record_fd, o.tag, o.png);
  return runner.run(feeder);
}

int run_live(sim::Runner& runner, const sim::FlashImage& flash, const Options& o) {
  const bool window = !o.tty && display_available();
  if (!window && terminal_refused()) return 2;  // before the recording is begun
  int record_fd = -1;
  if (!o.record.empty()) {
    record_fd = ::open(o.record.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (record_fd < 0) {
      std::fprintf(stderr, "boxreader: cannot write %s: %s\n", o.record.c_str(), std::strerror(errno));
      return 2;
    }
  }
  int status = -1;
  if (window) status = run_window(runner, {o.scale, o.tag, record_fd, o.png, BOXREADER_HANZI_FONT, title(o)});
  if (status < 0) status = run_tty(runner, flash, o, record_fd);
  if (record_fd >= 0) ::close(record_fd);
  return status;
}

std::string command_line(int argc, char** argv) {
  std::string line = argv[0];
  for (int i = 1; i < argc; ++i) line += std::string(" ") + argv[i];
  return line;
}

}  // namespace

int main(int argc, char** argv) {
  auto parsed = parse(argc, argv);
  if (auto* refused = std::get_if<int>(&parsed)) return *refused;
  const Options& o = std::get<Options>(parsed);
  std::optional<sim::ArmImage> image;
  sim::ElfSymbols symbols;
  std::unique_ptr<sim::Profile> profile;
  try {
    if (!o.tag.empty()) sim::MifareDump::load(o.tag);  // refused now rather than at key t
    if (!o.image.empty()) image = sim::ArmImage::from_file(o.image);
    if (!o.profile.empty()) {
      symbols = sim::ElfSymbols::from_file(o.elf);
      profile = std::make_unique<sim::Profile>(symbols);
    }
  } catch (const std::runtime_error& e) {
    std::fprintf(stderr, "boxreader: %s\n", e.what());
    return 2;
  }
  // The host build's firmware, or the image on an emulated core, from the reset entry on.
  std::function<void()> reset = firmware_reset;
  if (image)
    reset = [&] {
      sim::ArmCpu cpu(sim::board(), *image);
      std::vector<sim::CallListener*> listeners;
      if (profile) listeners.push_back(profile.get());
      std::optional<sim::CallTracker> calls;
      if (!listeners.empty()) cpu.observe(&calls.emplace(symbols, listeners));
      cpu.run();
    };
  try {
    std::unique_ptr<sim::FlashImage> flash;
    if (o.flash.empty()) {
      flash = std::make_unique<sim::FlashImage>();
      flash->load(0, BOXREADER_DEMO_IMAGE);
    } else {
      try {
        flash = std::make_unique<sim::FlashImage>(o.flash);
      } catch (const std::runtime_error& e) {
        std::fprintf(stderr, "boxreader: --flash: %s\n", e.what());
        return 2;
      }
    }
    sim::Runner runner(*flash, reset);
    int status = !o.script.empty() ? run_script(runner, o) : run_live(runner, *flash, o);
    if (profile) profile->write(o.profile, command_line(argc, argv));
    return status;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "boxreader: %s\n", e.what());
    return 1;
  }
}
