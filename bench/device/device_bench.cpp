// What a user waits for on the terminal: the shipped image on the emulated core, its executed
// instructions turned into time at the board's MCLK. Boot to splash and key to screen for the
// main screens, on the demo district and on generated districts of 1,000 and 20,000 meters;
// the deepest stack per processor mode; the image's sections; virtual over wall time of the
// end-to-end scripts. Each screen also shows the estimated ARM7TDMI time of its computing beside
// the model's, and the five functions that cost it the most instructions. --script FILE times
// each key of a key script the same way.
#include <fcntl.h>
#include <unistd.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>
#include "hw/memory_map.h"
#include "sim/cpu/arm_cpu.h"
#include "sim/cpu/call_tracker.h"
#include "sim/cpu/elf_symbols.h"
#include "sim/devices/flash_image.h"
#include "sim/debug/profile.h"
#include "hw/host/reset.h"
#include "sim/run/runner.h"
#include "sim/run/screen_reader.h"
#include "sim/run/script.h"
#include "sim/run/script_feeder.h"
#include "term/target.h"

namespace fs = std::filesystem;

namespace {

constexpr uint64_t kTickWork = 5000;  // a 10 ms tick's handler stays well below this

// Where the runs' screens go: the bench reads the board, not the printed screens.
int discarded() {
  static const int fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
  return fd;
}

// The moments a run passes: each idle, and each press of a script line.
struct Mark {
  uint64_t ns, instructions, cycles;  // cycles: the ARM7TDMI estimate
};

// Instructions per function so far, by function + 1 (0: outside the ELF's functions).
using FunctionCosts = std::vector<uint64_t>;

FunctionCosts costs_of(const sim::Profile& profile) {
  FunctionCosts c;
  for (int fn = -1; fn < profile.functions(); ++fn) c.push_back(profile.self(fn).instructions);
  return c;
}

// Feeds a script and notes when the core idles and when each line's key goes down, with the
// profile's figures then.
class MeasuringFeeder : public sim::ScriptFeeder {
 public:
  MeasuringFeeder(std::vector<sim::ScriptLine> lines)
      : ScriptFeeder(std::move(lines), discarded()) {}
  void on_idle(sim::Board& board, sim::RunState& run) override {
    Mark m{board.now(), cpu->instructions(), profile->total().cycles};
    idles.push_back(m);
    uint32_t before = run.next_line;
    ScriptFeeder::on_idle(board, run);
    for (uint32_t l = before; l < run.next_line; ++l) {
      presses[l] = m;
      press_costs[l] = costs_of(*profile);
    }
  }
  sim::ArmCpu* cpu = nullptr;
  sim::Profile* profile = nullptr;
  std::vector<Mark> idles;
  std::map<uint32_t, Mark> presses;
  std::map<uint32_t, FunctionCosts> press_costs;
};

struct Boot {
  Mark splash;
  MeasuringFeeder feeder;
  std::vector<sim::ArmCpu::StackUse> stacks;
  std::string last_screen;
  FunctionCosts end_costs;
  std::string stopped;  // why the boot ended other than with its script, if it did
};

const sim::ElfSymbols& symbols() {
  static const sim::ElfSymbols s = sim::ElfSymbols::from_file(BOXREADER_ARM_ELF);
  return s;
}

// One boot of the image on a copy of flash, fed by the script, until the script ends.
void run_boot(const sim::ArmImage& image, const sim::FlashImage& source, Boot& boot) {
  sim::FlashImage flash;
  std::memcpy(flash.data(), source.data(), sim::FlashImage::kSize);
  sim::Persistent persistent;
  persistent.rtc_base_seconds = sim::Rtc::host_now();
  sim::Board board(persistent, flash);
  sim::RunState run;
  sim::KeyRelease release(board.keypad, run);
  board.add_device(release);
  sim::ArmCpu cpu(board, image);
  sim::Profile profile(symbols());
  sim::CallTracker calls(symbols(), {&profile});
  cpu.observe(&calls);
  boot.feeder.cpu = &cpu;
  boot.feeder.profile = &profile;
  boot.feeder.on_boot(board, run);
  board.on_idle = [&] { boot.feeder.on_idle(board, run); };
  try {
    cpu.run();
  } catch (const sim::Stop& s) {
    if (s.reason != sim::Stop::ScriptDone) boot.stopped = s.detail;
  } catch (const std::exception& e) {
    boot.stopped = e.what();
  }
  if (!boot.stopped.empty()) std::fprintf(stderr, "stopped: %s\n", boot.stopped.c_str());
  boot.end_costs = costs_of(profile);
  boot.splash = boot.feeder.idles.empty() ? Mark{} : boot.feeder.idles.front();
  boot.stacks = cpu.stack_use();
  sim::ScreenReader reader(flash.data() + FLASH_HANZI_FONT);
  boot.last_screen = reader.text(board.lcd.frame());
}

// From a press to the end of the last stretch of real work before the next press.
struct Wait {
  double seconds;
  uint64_t instructions, cycles;
};
Wait key_to_screen(const Boot& boot, uint32_t line) {
  if (!boot.feeder.presses.count(line)) return {-1, 0, 0};  // the run ended before this key
  const Mark& press = boot.feeder.presses.at(line);
  uint64_t end_ns = UINT64_MAX;
  auto next = boot.feeder.presses.upper_bound(line);
  if (next != boot.feeder.presses.end()) end_ns = next->second.ns;
  Wait w{0, 0, 0};
  const auto& idles = boot.feeder.idles;
  for (size_t i = 1; i < idles.size(); ++i) {
    if (idles[i].ns <= press.ns || idles[i].ns > end_ns) continue;
    uint64_t work = idles[i].instructions - idles[i - 1].instructions;
    if (work < kTickWork) continue;
    w.instructions += work;
    w.cycles += idles[i].cycles - idles[i - 1].cycles;
    w.seconds = double(idles[i].ns - press.ns) / 1e9;
  }
  return w;
}

// The same wait with the ARM7TDMI estimate of its computing in place of the model's.
double estimated_seconds(const Wait& w) {
  constexpr double kMclk = 32e6;
  return w.seconds + (double(w.cycles) - double(w.instructions * sim::kCyclesPerInstruction)) / kMclk;
}

// A function's name without its parameters, for a short line.
std::string short_name(std::string name) {
  const std::string anonymous = "(anonymous namespace)::";
  for (size_t at; (at = name.find(anonymous)) != std::string::npos;) name.erase(at, anonymous.size());
  return name.substr(0, name.find('(', 1));  // "(outside the ELF's functions)" stays whole
}

// The five functions that cost the most instructions from the press of line to the next press.
std::string top_five(const Boot& boot, uint32_t line, const sim::Profile& names) {
  auto from = boot.feeder.press_costs.find(line);
  if (from == boot.feeder.press_costs.end()) return "";
  auto next = boot.feeder.press_costs.upper_bound(line);
  const FunctionCosts& to = next != boot.feeder.press_costs.end() ? next->second : boot.end_costs;
  std::vector<std::pair<uint64_t, int>> spent;
  for (size_t i = 0; i < to.size(); ++i)
    if (to[i] > from->second[i]) spent.push_back({to[i] - from->second[i], int(i) - 1});
  size_t n = std::min<size_t>(5, spent.size());
  std::partial_sort(spent.begin(), spent.begin() + long(n), spent.end(), std::greater<>());
  std::string text;
  for (size_t i = 0; i < n; ++i)
    text += (i ? ", " : "") + short_name(names.name(spent[i].second)) + " " +
            std::to_string(spent[i].first);
  return text;
}

// A wait, with its target when it has one (target < 0: none).
void print_wait(const std::string& name, const Wait& w, double target = -1) {
  std::printf("  %-34s %9.4f s  est. %9.4f s %12llu instructions", name.c_str(), w.seconds,
              w.seconds < 0 ? -1 : estimated_seconds(w), (unsigned long long)w.instructions);
  if (target >= 0)
    std::printf("   target %.2f s: %s", target, w.seconds <= target ? "met" : "NOT MET");
  std::printf("\n");
}

std::vector<sim::ScriptLine> parse(const std::string& text) {
  std::istringstream in(text);
  return sim::parse_script(in);
}

void run_or_die(const std::string& cmd) {
  if (std::system(cmd.c_str()) != 0) {
    std::fprintf(stderr, "failed: %s\n", cmd.c_str());
    std::exit(1);
  }
}

// A district of meters in boxes of ten, as the back office would prepare it.
fs::path generate(int meters, const fs::path& dir) {
  fs::create_directories(dir);
  int boxes = meters / 10;
  std::ofstream tqk(dir / "tqk.csv"), bxk(dir / "bxk.csv"), dfk(dir / "dfk.csv");
  tqk << "TQBH:C:16,TQMC:C:20,QSBX:N:7,BXSL:N:7\n3309990001,试验台区," << 1 << "," << boxes << "\n";
  // The box table with narrow texts, so that the meter table's full layout fits the store.
  bxk << "BXH:C:8,TQMC:C:12,TQBH:C:10,BS:N:3,BXLX:C:2,QSXH:N:5,FW:C:12,BQ:C:1,CBRQ:C:6,"
         "CBSJ:C:6,QZ:C:1\n";
  dfk << "CBBZ:C:1,HH:C:10,YHLB:C:8,QM:N:10:2,CKDL:N:7,ZM:N:10:2,DL:N:10:2,DBLX:C:12,EDDL:C:10,"
         "BWH:C:4,WS:C:1,HM:C:30,YDDZ:C:40,LXDH:C:11,SYDL:N:7,BL:N:5,DJ:N:6:4,HYLB:C:10,"
         "JLDH:C:12,CBY:C:8,SCCBRQ:C:8,BZ:C:20,ZCBH:C:12,BH:C:17,CJ:C:20,CH:C:12\n";
  for (int b = 0; b < boxes; ++b) {
    bxk << 100001 + b << ",试验台区,3309990001,10,十," << b * 10 + 1 << ",试验路" << b + 1
        << "号,0,,,\n";
    for (int m = 0; m < 10; ++m) {
      int n = b * 10 + m;
      dfk << (n % 3 == 0 ? "1" : "0") << "," << 9000000000LL + n << ",居民," << 1000 + n % 5000
          << ",200," << (n % 3 == 0 ? std::to_string(1180 + n % 5000) : "") << ","
          << (n % 3 == 0 ? "180" : "") << ",DDS1607,5(60)A," << (m + 1 < 10 ? "0" : "")
          << m + 1 << ",5,用户" << n << ",试验路" << b + 1 << "号,13900000000,190,1,0.5380,"
          << "城乡居民,JL" << n << ",C0107,20090515,,ZC" << n << ",33" << n << ",宁波三星,SX"
          << n << "\n";
    }
  }
  return dir;
}

fs::path district_image(int meters, const fs::path& work) {
  fs::path dir = generate(meters, work / ("district" + std::to_string(meters)));
  fs::path img = work / ("district" + std::to_string(meters) + ".img");
  std::string tool = std::string("'") + FLASHTOOL + "'";
  run_or_die(tool + " create '" + img.string() + "' > /dev/null");
  std::string files;
  for (const char* t : {"tqk", "bxk", "dfk"}) {
    fs::path dbf = dir / (std::string(t) + ".dbf");
    run_or_die(tool + " csv2dbf '" + (dir / (std::string(t) + ".csv")).string() + "' '" +
               dbf.string() + "' > /dev/null");
    files += " '" + dbf.string() + "'";
  }
  run_or_die(tool + " import '" + img.string() + "'" + files + " > /dev/null");
  return img;
}

// Real work (stretches beyond a tick's) from the press of line first to the press after line
// last: its instructions and estimated cycles.
Wait work_between(const Boot& boot, uint32_t first, uint32_t last) {
  Wait sum{0, 0, 0};
  if (!boot.feeder.presses.count(first)) return sum;
  uint64_t from = boot.feeder.presses.at(first).ns, to = UINT64_MAX;
  auto next = boot.feeder.presses.upper_bound(last);
  if (next != boot.feeder.presses.end()) to = next->second.ns;
  const auto& idles = boot.feeder.idles;
  for (size_t i = 1; i < idles.size(); ++i) {
    uint64_t work = idles[i].instructions - idles[i - 1].instructions;
    if (idles[i].ns > from && idles[i].ns <= to && work >= kTickWork) {
      sum.instructions += work;
      sum.cycles += idles[i].cycles - idles[i - 1].cycles;
    }
  }
  return sum;
}

std::string keys_of(const std::string& digits) {
  std::string k;
  for (char c : digits) k += std::string("key ") + c + "\n";
  return k;
}

// What a user may wait for on a district of 20,000 meters, in seconds of the bench's clock.
const std::map<std::string, double> kTargets = {
    {"boot to splash", 0.10},       {"district summary", 0.03},
    {"box lookup", 0.03},           {"meter list (forced)", 0.03},
    {"reading accepted", 0.04},     {"unread query, slowest page", 0.05},
    {"statistics", 0.10},           {"unread query, all pages (computing)", 0.5},
};
constexpr double kMostRatio = 1.5;  // per-meter cost at 20,000 over that at 1,000

// The walk of one district, from the splash: each screen a user waits for, measured from its
// key. The unread query stops after every page of ten boxes; its whole walk is summed too.
void measure_district(const sim::ArmImage& image, const fs::path& img, const char* title,
                      const std::string& box, const std::string& end_reading, int unread_pages,
                      const std::string& to_main_menu, std::map<std::string, Wait>& out,
                      bool print_boot, bool with_targets) {
  std::string script = "clock 2026-12-18 09:00:00\n";
  std::vector<std::pair<std::string, uint32_t>> measured;
  auto add = [&](const char* name, const std::string& keys) {
    script += keys;
    uint32_t line = uint32_t(parse(script).size() - 1);
    if (name) measured.push_back({name, line});
    return line;
  };
  add("main menu", "key 1\n");
  add("district list", "key 1\n");
  add("district summary", "key 1\n");
  add("district menu", "key ENTER\n");
  add("box screen (first box)", "key 1\n");
  add("box lookup", "key CLEAR\nkey 2\n" + keys_of(box) + "key ENTER\n");
  add("meter list (forced)", "key 0\n");
  add("reading entry", "key ENTER\n");
  add("reading accepted", keys_of(end_reading) + "key ENTER\n");
  add("reading saved, next meter", "key ENTER\n");
  uint32_t first = add("unread query, first page", "key CLEAR\nkey CLEAR\nkey CLEAR\nkey 3\n");
  uint32_t last = first;
  std::vector<uint32_t> pages{first};
  for (int p = 0; p < unread_pages; ++p) pages.push_back(last = add(nullptr, "key DOWN\n"));
  add(nullptr, "key DOWN\n" + to_main_menu);
  add("statistics", "key 2\n");
  script += "wait 100\n";
  Boot boot{{}, MeasuringFeeder(parse(script)), {}, {}, {}, {}};
  sim::FlashImage flash;
  flash.load(0, img.string());
  auto t0 = std::chrono::steady_clock::now();
  run_boot(image, flash, boot);
  double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  double virt = double(boot.feeder.idles.empty() ? 0 : boot.feeder.idles.back().ns) / 1e9;
  std::printf("\n%s (%.1f s virtual in %.1f s wall: ratio %.1f)\n", title, virt, wall, virt / wall);
  if (boot.last_screen.find("全部台区抄表统计") == std::string::npos)
    std::printf("  (the walk went astray; it ended on:)\n%s", boot.last_screen.c_str());
  sim::Profile names(symbols());
  auto target = [with_targets](const std::string& name) {
    auto t = kTargets.find(name);
    return with_targets && t != kTargets.end() ? t->second : -1.0;
  };
  if (print_boot)
    print_wait("boot to splash",
               {double(boot.splash.ns) / 1e9, boot.splash.instructions, boot.splash.cycles},
               target("boot to splash"));
  for (const auto& [name, line] : measured) {
    Wait w = key_to_screen(boot, line);
    out[name] = w;
    print_wait(name, w, target(name));
    std::printf("      %s\n", top_five(boot, line, names).c_str());
  }
  Wait slowest{0, 0, 0};
  for (uint32_t page : pages) {
    Wait w = key_to_screen(boot, page);
    if (w.seconds > slowest.seconds) slowest = w;
  }
  print_wait("unread query, slowest page", slowest, target("unread query, slowest page"));
  // Computing alone: the keys between the pages are the user's time.
  Wait walk = work_between(boot, first, last);
  walk.seconds = double(walk.instructions) * sim::kCyclesPerInstruction / 32e6;
  out["unread query"] = walk;
  print_wait("unread query, all pages (computing)", walk);
  if (print_boot) {
    std::printf("  deepest stack per mode:");
    for (const auto& s : boot.stacks) std::printf(" %s %u of %u;", s.mode, s.deepest, s.size);
    std::printf("\n");
  }
}

void sections() {
  std::string cmd = std::string("arm-none-eabi-size -A '") + BOXREADER_ARM_ELF + "'";
  std::printf("\nimage sections (arm-none-eabi-size -A):\n");
  std::fflush(stdout);
  if (std::system(cmd.c_str()) != 0) std::printf("  (arm-none-eabi-size failed)\n");
}

// Virtual time over wall time of a script, restarts and all.
double pace(const fs::path& script, std::function<void()> reset, double& virt) {
  sim::FlashImage flash;
  flash.load(0, BOXREADER_DEMO_IMAGE);
  sim::Runner runner(flash, std::move(reset));
  std::ifstream in(script);
  sim::ScriptFeeder feeder(sim::parse_script(in), discarded());
  fs::current_path(BOXREADER_HOST_BUILD);  // the scripts' tags are in demo-tags/
  uint64_t v0 = runner.persistent().now_ns;
  auto t0 = std::chrono::steady_clock::now();
  runner.run(feeder);
  double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  virt = double(runner.persistent().now_ns - v0) / 1e9;
  return virt / wall;
}

void script_pace(const sim::ArmImage& image) {
  std::printf("\nvirtual / wall time of the end-to-end scripts (image, host build):\n");
  std::vector<fs::path> scripts;
  for (const auto& e : fs::directory_iterator(E2E_SCRIPTS))
    if (e.path().extension() == ".keys") scripts.push_back(e.path());
  std::sort(scripts.begin(), scripts.end());
  for (const fs::path& s : scripts) {
    double virt_arm, virt_host;
    double arm = pace(s, [&image] { sim::ArmCpu(sim::board(), image).run(); }, virt_arm);
    double host = pace(s, [] { firmware_reset(system_start); }, virt_host);
    std::printf("  %-16s image %7.2f s virtual, ratio %6.1f   host %7.2f s virtual, ratio %6.1f\n",
                s.stem().c_str(), virt_arm, arm, virt_host, host);
  }
}


// Every key of a script on the demo image, from its press to its screen.
int time_script(const sim::ArmImage& image, const std::string& path) {
  std::vector<sim::ScriptLine> lines;
  std::vector<std::string> texts;
  try {
    std::ifstream in(path);
    if (!in) throw std::runtime_error("cannot read it");
    std::stringstream whole;
    whole << in.rdbuf();
    for (std::string t; std::getline(whole, t);) texts.push_back(t);
    whole.clear();
    whole.seekg(0);
    lines = sim::parse_script(whole);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "device_bench: %s: %s\n", path.c_str(), e.what());
    return 2;
  }
  std::vector<std::pair<std::string, uint32_t>> keys;
  for (uint32_t i = 0; i < lines.size(); ++i)
    if (lines[i].kind == sim::ScriptLine::Key || lines[i].kind == sim::ScriptLine::Hold)
      keys.push_back({std::to_string(lines[i].line) + ": " + texts[size_t(lines[i].line) - 1], i});
  Boot boot{{}, MeasuringFeeder(std::move(lines)), {}, {}, {}, {}};
  sim::FlashImage flash;
  flash.load(0, BOXREADER_DEMO_IMAGE);
  run_boot(image, flash, boot);
  std::printf("\n%s on the demo district (model and ARM7TDMI estimate of each key's wait):\n",
              path.c_str());
  sim::Profile names(symbols());
  print_wait("boot to splash",
             {double(boot.splash.ns) / 1e9, boot.splash.instructions, boot.splash.cycles});
  for (const auto& [name, line] : keys) {
    print_wait(name.c_str(), key_to_screen(boot, line));
    std::printf("      %s\n", top_five(boot, line, names).c_str());
  }
  if (!boot.stopped.empty())
    std::printf("  (the boot ended before the script did: %s; the keys after it are not timed)\n",
                boot.stopped.c_str());
  return 0;
}

int usage() {
  std::fprintf(stderr,
               "usage: device_bench [--quick] [IMAGE] [--script FILE]\n"
               "       device_bench --district METERS FILE   (the generated district as a flash image,\n"
               "                                              for boxreader --flash FILE)\n");
  return 2;
}

// The generated district of meters as a flash image at out.
int write_district(const std::string& meters, const std::string& out) {
  if (meters.empty() || meters.size() > 5 || meters.find_first_not_of("0123456789") != std::string::npos ||
      std::stoi(meters) < 10)
    return usage();
  fs::path work = fs::temp_directory_path() / ("device_bench_" + std::to_string(getpid()));
  fs::path img = district_image(std::stoi(meters), work);
  fs::copy_file(img, out, fs::copy_options::overwrite_existing);
  fs::remove_all(work);
  return 0;
}

}  // namespace

// device_bench [--quick] [IMAGE]: --quick measures the generated districts only, for the
// per-meter check. --script and --district: see usage().
int main(int argc, char** argv) {
  std::string image_path = BOXREADER_ARM_IMAGE, script;  // or another image
  bool quick = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--quick") {
      quick = true;
    } else if (a == "--script") {
      if (++i >= argc) return usage();
      script = argv[i];
    } else if (a == "--district") {
      if (i + 2 >= argc) return usage();
      return write_district(argv[i + 1], argv[i + 2]);
    } else if (a.rfind("--", 0) == 0) {
      return usage();
    } else {
      image_path = a;
    }
  }
  sim::ArmImage image;
  try {
    image = sim::ArmImage::from_file(image_path);
    symbols();
  } catch (const std::runtime_error& e) {
    std::fprintf(stderr, "device_bench: %s (make arm)\n", e.what());
    return 1;
  }
  std::printf("Cycle model: %llu cycles per instruction at MCLK from PLLCON (32 MHz), plus %llu ns "
              "per bus access to a register or the flash chip (a word from flash: two).\n"
              "est.: the same with each block's estimated ARM7TDMI cycles (cache hits) in place "
              "of the model's.\n",
              (unsigned long long)sim::kCyclesPerInstruction,
              (unsigned long long)sim::kBusAccessNs);
  if (!script.empty()) return time_script(image, script);
  fs::path work = fs::temp_directory_path() / ("device_bench_" + std::to_string(getpid()));
  fs::create_directories(work);
  std::map<std::string, Wait> demo, small, large;
  if (!quick)
    measure_district(image, BOXREADER_DEMO_IMAGE, "demo district (40 meters)", "10003", "16073",
                     1, "key 4\n", demo, true, false);
  for (int meters : {1000, 20000}) {
    fs::path img = district_image(meters, work);
    std::string title = "generated district, " + std::to_string(meters) + " meters in " +
                        std::to_string(meters / 10) + " boxes";
    // The middle box's first meter starts at 1000 + (meters / 2) mod 5000, its reference 200.
    std::string end = std::to_string(1200 + meters / 2 % 5000);
    measure_district(image, img, title.c_str(), std::to_string(100001 + meters / 20), end,
                     meters / 100, "key 4\nkey CLEAR\n", meters == 1000 ? small : large,
                     meters > 1000, meters > 1000);
  }
  std::printf("\nper-meter cost, 20,000 over 1,000 meters (instructions per meter; at most %.1f):\n",
              kMostRatio);
  bool within = true;
  for (const char* name : {"statistics", "unread query"}) {
    double a = double(small[name].instructions) / 1000, b = double(large[name].instructions) / 20000;
    std::printf("  %-14s %10.0f / %10.0f = %6.2f\n", name, b, a, b / a);
    within = within && a > 0 && b / a <= kMostRatio;
  }
  fs::remove_all(work);
  if (!within) {
    std::printf("a per-meter cost grows with the store beyond %.1f\n", kMostRatio);
    return 1;
  }
  if (quick) return 0;
  sections();
  script_pace(image);
  return 0;
}
