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
#include "hw/memory_map.h"
#include "sim/cpu/arm_cpu.h"
#include "sim/common/bounded_file.h"
#include "sim/cpu/call_tracker.h"
#include "sim/cpu/elf_symbols.h"
#include "sim/debug/gdb_server.h"
#include "sim/debug/profile.h"
#include "sim/debug/host_calls.h"
#include "sim/debug/trace.h"
#include "sim/devices/flash_image.h"
#include "hw/host/reset.h"
#include "live_feeder.h"
#include "sim/tags/mifare_dump.h"
#include "sim/run/runner.h"
#include "sim/run/script_feeder.h"
#include "tty.h"
#include "window.h"
#include "window_layout.h"
#include "term/target.h"

namespace {

constexpr size_t kMaxScript = 1u << 20;

// Returns the exit status 2, so that a caller can print the refusal and return it in one
// statement.
int usage(const std::string& problem) {
  std::fprintf(stderr,
               "boxreader: %s\n"
               "usage: boxreader [--flash IMAGE] [--script FILE [--plain]] [--png FILE] [--tag FILE]\n"
               "                 [--image [FILE]] [--tty] [--scale N] [--record FILE]\n"
               "                 [--elf FILE] [--profile FILE] [--gdb [PORT]]\n"
               "                 [--trace FILE] [--trace-limit N]\n"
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
               "                 function in the callgrind format (callgrind_annotate FILE)\n"
               "  --gdb [PORT]   (with --image) wait for gdb-multiarch on 127.0.0.1:PORT (default\n"
               "                 3333; 0: any free port) and serve it the emulated core\n"
               "  --trace FILE   write a Chrome trace (Perfetto, chrome://tracing) of the run:\n"
               "                 device events, key script steps, the firmware's calls\n"
               "  --trace-limit N  at most N events in the trace (default 1000000)\n",
               problem.c_str());
  return 2;
}

struct Options {
  // An empty string means the option was not given; elf alone starts with a default.
  std::string flash, script, png, tag, record, image, elf = BOXREADER_ARM_ELF, profile, trace;
  uint64_t trace_limit = sim::Trace::kDefaultLimit;
  bool tty = false, plain = false;
  int scale = 3;
  int gdb_port = -1;  // -1: no GDB server
};

// A TCP port from 0 to 65535, or -1.
int parse_port(const std::string& v) {
  // Five digits at most keep stoi within an int; 99999 passes this line and is refused by the
  // upper bound below.
  if (v.empty() || v.size() > 5 || v.find_first_not_of("0123456789") != std::string::npos) return -1;
  int port = std::stoi(v);
  return port <= 65535 ? port : -1;
}

// The options, or the exit status of a refusal.
std::variant<Options, int> parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--tty" || a == "--plain") {
      (a == "--tty" ? o.tty : o.plain) = true;
      continue;
    }
    if (a == "--gdb") {  // its port may be left out
      // The next argument is the port unless it begins with two dashes: "--gdb 4000" takes 4000,
      // "--gdb --tty" keeps the default port and leaves --tty to the next round.
      bool named = i + 1 < argc && std::strncmp(argv[i + 1], "--", 2) != 0;
      o.gdb_port = named ? parse_port(argv[++i]) : sim::GdbServer::kDefaultPort;
      // Only parse_port can give a negative port here, and then i already stands on the refused
      // argument.
      if (o.gdb_port < 0) return usage(std::string("--gdb takes a port from 0 to 65535, not '") + argv[i] + "'");
      continue;
    }
    if (a == "--image") {  // its file may be left out
      bool named = i + 1 < argc && std::strncmp(argv[i + 1], "--", 2) != 0;
      o.image = named ? argv[++i] : BOXREADER_ARM_IMAGE;
      continue;
    }
    // Maps an option to the field that takes its value. Null covers the two numeric options,
    // handled separately, as well as unknown ones.
    std::string* value = a == "--flash"    ? &o.flash
                         : a == "--script" ? &o.script
                         : a == "--png"    ? &o.png
                         : a == "--tag"    ? &o.tag
                         : a == "--record" ? &o.record
                         : a == "--elf"     ? &o.elf
                         : a == "--profile" ? &o.profile
                         : a == "--trace"   ? &o.trace
                                           : nullptr;
    if (a == "--trace-limit") {
      if (i + 1 >= argc) return usage("'" + a + "' needs a value");
      std::string v = argv[++i];
      // Twelve digits at most keep stoull from overflowing, and testing for digits first keeps it
      // from throwing.
      if (v.empty() || v.size() > 12 || v.find_first_not_of("0123456789") != std::string::npos ||
          std::stoull(v) == 0)
        return usage("--trace-limit takes a whole number of events from 1, not '" + v + "'");
      o.trace_limit = std::stoull(v);
      continue;
    }
    if (!value && a != "--scale") return usage("unknown option '" + a + "'");
    if (i + 1 >= argc) return usage("'" + a + "' needs a value");
    // Taken as the value whatever it looks like, even with leading dashes, unlike the optional
    // values of --gdb and --image. A repeated option keeps its last value.
    std::string v = argv[++i];
    if (value) {
      *value = v;
      continue;
    }
    // One character compared as a digit, so "3" gives 3, while "03" or "10" is refused for its
    // length.
    if (v.size() != 1 || v[0] < '0' + window::Layout::kMinScale || v[0] > '0' + window::Layout::kMaxScale)
      return usage("--scale takes a whole number from 1 to 8, not '" + v + "'");
    o.scale = v[0] - '0';
  }
  // Combinations are checked after the loop, so the order of the options on the command line does
  // not matter.
  if (!o.script.empty() && (!o.tag.empty() || !o.record.empty()))
    return usage("--tag and --record are for interactive runs; a script uses tag lines");
  if (o.image.empty() && (!o.profile.empty() || o.gdb_port >= 0))
    return usage("--profile and --gdb work on the image: add --image");
  return o;
}

// A script that cannot be read or parsed ends with status 2 before the firmware starts; otherwise
// the status is the runner's. trace may be null.
int run_script(sim::Runner& runner, const Options& o, sim::Trace* trace) {
  std::vector<sim::ScriptLine> lines;
  try {
    std::istringstream in(sim::read_bounded(o.script, kMaxScript, "a key script is at most 1 MB"));
    lines = sim::parse_script(in);
  } catch (const sim::FileError& e) {
    std::fprintf(stderr, "boxreader: %s\n", e.what());
    return 2;
  } catch (const sim::ScriptError& e) {
    // The script's path is put in front here, whereas a FileError is printed just as it comes.
    std::fprintf(stderr, "boxreader: %s: %s\n", o.script.c_str(), e.what());
    return 2;
  }
  sim::ScriptFeeder feeder(std::move(lines), STDOUT_FILENO, o.png, !o.plain);
  // Each script step is passed on to the trace, which must outlive the feeder; main owns it for
  // the whole run.
  if (trace) feeder.on_step = [trace](const sim::ScriptLine& l) { trace->step(l); };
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
  // Returns true for a refusal, after printing the reason.
  auto why = TtyFront::cannot_draw();
  if (why) std::fprintf(stderr, "boxreader: %s\n", why->c_str());
  return why.has_value();
}

// The terminal front end, unless this terminal cannot show it.
int run_tty(sim::Runner& runner, const sim::FlashImage& flash, const Options& o, int record_fd) {
  // Checked again here because run_live skips the check when it expects a window, and may still
  // end up in this function.
  if (terminal_refused()) return 2;
  // The font is read in place from the flash image, so the image must outlive the front end.
  TtyFront front(flash.data() + FLASH_HANZI_FONT);
  LiveFeeder feeder(front, record_fd, o.tag, o.png);
  return runner.run(feeder);
}

int run_live(sim::Runner& runner, const sim::FlashImage& flash, const Options& o) {
  const bool window = !o.tty && display_available();
  // Opening the recording truncates an existing file, so a run that cannot be shown is turned away
  // while the old contents are still there.
  if (!window && terminal_refused()) return 2;  // before the recording is begun
  int record_fd = -1;
  if (!o.record.empty()) {
    record_fd = ::open(o.record.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (record_fd < 0) {
      std::fprintf(stderr, "boxreader: cannot write %s: %s\n", o.record.c_str(), std::strerror(errno));
      return 2;
    }
  }
  // A negative status means that no front end has run: it starts so, and a negative result from
  // run_window leads on to the terminal as well.
  int status = -1;
  if (window) status = run_window(runner, {o.scale, o.tag, record_fd, o.png, BOXREADER_HANZI_FONT, title(o)});
  if (status < 0) status = run_tty(runner, flash, o, record_fd);
  // The feeder writes to this descriptor but does not close it, so it is closed here once the
  // front end has returned.
  if (record_fd >= 0) ::close(record_fd);
  return status;
}

// Joins the arguments with single spaces and adds no quoting; the result is passed along when the
// profile is written.
std::string command_line(int argc, char** argv) {
  std::string line = argv[0];
  for (int i = 1; i < argc; ++i) line += std::string(" ") + argv[i];
  return line;
}

}  // namespace

// Sets a run up in stages: options, then the files and debugging aids they name, then the flash
// image and the runner, which gets the reset function to start each boot. Refused options and
// unusable input files give status 2; other exceptions during the run give 1.
int main(int argc, char** argv) {
  auto parsed = parse(argc, argv);
  if (auto* refused = std::get_if<int>(&parsed)) return *refused;
  const Options& o = std::get<Options>(parsed);
  std::optional<sim::ArmImage> image;
  sim::ElfSymbols symbols;
  std::unique_ptr<sim::Profile> profile;
  std::unique_ptr<sim::GdbServer> gdb;
  std::unique_ptr<sim::Trace> trace;
  // The runner is built with reset, and reset asks the runner for its boot count. The pointer
  // breaks that circle: it is set after the runner is built and before anything runs.
  sim::Runner* runner_of_boots = nullptr;
  try {
    if (!o.tag.empty()) sim::MifareDump::load(o.tag);  // refused now rather than at key t
    if (!o.image.empty()) image = sim::ArmImage::from_file(o.image);
    // The ELF file is read only when a profile or trace needs function names, so a plain image run
    // works without one.
    if (image && (!o.profile.empty() || !o.trace.empty())) symbols = sim::ElfSymbols::from_file(o.elf);
    if (!image && !o.trace.empty()) symbols = sim::host_symbols();
    if (!o.profile.empty()) profile = std::make_unique<sim::Profile>(symbols);
    if (!o.trace.empty()) trace = std::make_unique<sim::Trace>(o.trace, o.trace_limit, symbols);
    if (o.gdb_port >= 0) gdb = std::make_unique<sim::GdbServer>(uint16_t(o.gdb_port));
  } catch (const std::runtime_error& e) {
    std::fprintf(stderr, "boxreader: %s\n", e.what());
    return 2;
  }
  // A boot: the host build's firmware, or the image on an emulated core, from the reset entry on.
  auto reset = [&] {
    // Lives for one boot: it is made before the firmware starts and destroyed when this function
    // is left. The boot number counts from 1, as the front end's does.
    std::optional<sim::Trace::Boot> traced;
    if (trace) traced.emplace(*trace, sim::board(), runner_of_boots->state().boots + 1);
    if (!image) {
      std::optional<sim::HostCalls> calls;
      if (trace) calls.emplace(symbols, *trace);
      return firmware_reset(system_start);
    }
    // A new core for each boot, so no processor state is carried over from the one before.
    sim::ArmCpu cpu(sim::board(), *image);
    std::vector<sim::CallListener*> listeners;
    if (profile) listeners.push_back(profile.get());
    if (trace) listeners.push_back(trace.get());
    std::optional<sim::CallTracker> calls;
    // The tracker is attached only if something listens. It is declared outside the if so that it
    // lasts through cpu.run.
    if (!listeners.empty()) cpu.observe(&calls.emplace(symbols, listeners));
    if (gdb) {
      // The count is 0 on the first boot, which says nothing; with one boot behind it the message
      // names boot 2.
      if (uint32_t boots = runner_of_boots->state().boots)
        gdb->tell("boxreader: the terminal restarted (boot " + std::to_string(boots + 1) + ")\n");
      cpu.debug(*gdb);
    }
    cpu.run();
  };
  try {
    std::unique_ptr<sim::FlashImage> flash;
    // Without --flash the demo image is loaded into an unnamed flash image, so the file it comes
    // from is not the one the firmware runs on.
    if (o.flash.empty()) {
      flash = std::make_unique<sim::FlashImage>();
      flash->load(0, BOXREADER_DEMO_IMAGE);
    } else {
      // A separate try, so that a bad flash file is reported under its option and gives status 2,
      // not the outer handler's 1.
      try {
        flash = std::make_unique<sim::FlashImage>(o.flash);
      } catch (const std::runtime_error& e) {
        std::fprintf(stderr, "boxreader: --flash: %s\n", e.what());
        return 2;
      }
    }
    sim::Runner runner(*flash, reset);
    runner_of_boots = &runner;
    // The debugger's connection is taken before the runner starts, so it can follow the firmware
    // from its first boot.
    if (gdb) gdb->accept_client();
    int status = !o.script.empty() ? run_script(runner, o, trace.get()) : run_live(runner, *flash, o);
    // Written after the run whatever its status, but not when an exception leaves this block.
    if (profile) profile->write(o.profile, command_line(argc, argv));
    if (gdb) gdb->exited(status);
    return status;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "boxreader: %s\n", e.what());
    return 1;
  }
}
