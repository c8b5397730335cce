// The store under the terminal's own write pattern: one accepted meter reading writes fields 5,
// 6 and 0 of a meter record of dfk.dbf and fields 8 and 9 of its box record of bxk.dbf, each a
// seek and a write of its own. Reported per reading, on the demo district's tables: flash words
// and bytes programmed, 64 KB erases of the data area, the FAT images and the log, and the
// virtual device time. And the virtual time of a mount with an empty log and with a log just
// short of its save threshold. Host time is not the point here: the counters are.
#include <benchmark/benchmark.h>
#include <cstring>
#include <memory>
#include <vector>
#include "sim/board/board.h"
#include "db/dbf.h"
#include "sim/devices/flash_image.h"
#include "hw/host/reset.h"
#include "sim/board/persistent.h"
#include "store/filecore.h"
#include "store/log_format.h"

namespace {

constexpr uint32_t kMeterSlot = 2, kBoxSlot = 1;
constexpr uint32_t kReadingLogBytes = 5 * sizeof(WriteRecord);  // five write records

// The flash counters, split by area.
struct Use {
  uint64_t words = 0, data_erases = 0, fat_erases = 0, log_erases = 0, ns = 0;
  static Use now() {
    sim::NorFlash& flash = sim::board().flash;
    Use u;
    u.words = flash.words_programmed();
    for (uint32_t s = FLASH_DATA; s < FLASH_SIZE; s += FLASH_SECTOR_SIZE) u.data_erases += flash.erases(s);
    u.fat_erases = flash.erases(FLASH_FAT_A) + flash.erases(FLASH_FAT_B);
    u.log_erases = flash.erases(FLASH_LOG);
    u.ns = sim::board().now();
    return u;
  }
  Use operator-(const Use& o) const {
    return {words - o.words, data_erases - o.data_erases, fat_erases - o.fat_erases, log_erases - o.log_erases,
            ns - o.ns};
  }
};

// The demo image on a board of its own, mounted, with its tables open as the terminal opens them.
struct Terminal {
  sim::FlashImage flash;
  sim::Persistent persistent;
  std::unique_ptr<sim::Board> board;
  uint32_t meters = 0, boxes = 0, reading = 0;

  Terminal() {
    flash.load(0, BOXREADER_DEMO_IMAGE);
    board = std::make_unique<sim::Board>(persistent, flash);
    reset_registers();
    mount();
  }
  void mount() {
    fs_init();
    init_database();
    libuse("bxk.dbf", kBoxSlot);
    libuse("dfk.dbf", kMeterSlot);
    libopen(kMeterSlot);
    meters = libsumr();
    libopen(kBoxSlot);
    boxes = libsumr();
  }
  // A file that takes all but count blocks, as a district with more tables would.
  void leave_free(uint16_t count) {
    const int h = fs_open("FILLER", 3);
    const std::vector<uint8_t> block(1024, 0x5A);
    while (k_FreeBlockNum + k_UsedBlockNum > count + 2u) fs_write(h, block.data(), 1024);
    fs_close(h);
  }
  // One accepted reading: end reading, consumption and read flag of the meter; date and time of
  // its box.
  bool read_one() {
    const uint32_t meter = reading % meters, box = reading % boxes;
    ++reading;
    bool ok = libopen(kMeterSlot) == 0;
    for (auto [field, text] : {std::pair{5u, "12631.00"}, {6u, "174.00"}, {0u, "1"}})
      ok = libset(meter, field) == 0 && libwrite(text) == 1 && ok;
    ok = libopen(kBoxSlot) == 0 && ok;
    for (auto [field, text] : {std::pair{8u, "090615"}, {9u, "083015"}})
      ok = libset(box, field) == 0 && libwrite(text) == 1 && ok;
    return ok;
  }
};

void report(benchmark::State& state, const Use& u, double per) {
  using benchmark::Counter;
  state.counters["words"] = Counter(double(u.words) / per);
  state.counters["bytes"] = Counter(2.0 * double(u.words) / per);
  state.counters["data_erases"] = Counter(double(u.data_erases) / per);
  state.counters["fat_erases"] = Counter(double(u.fat_erases) / per);
  state.counters["log_erases"] = Counter(double(u.log_erases) / per);
  state.counters["virtual_ms"] = Counter(double(u.ns) / 1e6 / per);
}

// Readings one after another; the averages take in the saves of the log, and with little room
// left the recycling, as they come.
void readings(benchmark::State& state, uint16_t free_blocks) {
  Terminal t;
  if (free_blocks) t.leave_free(free_blocks);
  const Use before = Use::now();
  uint64_t n = 0;
  for (auto _ : state) {
    if (!t.read_one()) state.SkipWithError("a field write failed");
    ++n;
  }
  report(state, Use::now() - before, double(n));
}
void BM_Reading(benchmark::State& state) { readings(state, 0); }
void BM_ReadingWithLittleRoom(benchmark::State& state) { readings(state, 200); }
// 200 readings fill 20 KB of the log: no save, and no recycling yet.
BENCHMARK(BM_Reading)->Name("reading/before_any_save")->Iterations(200)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Reading)->Name("reading/demo_store")->Iterations(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadingWithLittleRoom)->Name("reading/200_blocks_left")->Iterations(2000)->Unit(benchmark::kMicrosecond);

// A mount of the same flash again and again; the flash is put back between mounts.
void mounts(benchmark::State& state, bool full_log) {
  Terminal t;
  if (full_log)
    while (k_LogPtr + kReadingLogBytes <= LOG_SAVE_LIMIT) t.read_one();
  const uint32_t log_bytes = k_LogPtr - LOG_START;
  const std::vector<uint8_t> image(t.flash.data(), t.flash.data() + sim::FlashImage::kSize);
  Use total;
  uint64_t n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::memcpy(t.flash.data(), image.data(), image.size());
    const Use before = Use::now();
    state.ResumeTiming();
    t.mount();
    state.PauseTiming();
    const Use u = Use::now() - before;
    total = {total.words + u.words, total.data_erases + u.data_erases, total.fat_erases + u.fat_erases,
             total.log_erases + u.log_erases, total.ns + u.ns};
    ++n;
    state.ResumeTiming();
  }
  report(state, total, double(n));
  state.counters["log_bytes"] = double(log_bytes);
}
void BM_MountEmptyLog(benchmark::State& state) { mounts(state, false); }
void BM_MountFullLog(benchmark::State& state) { mounts(state, true); }
BENCHMARK(BM_MountEmptyLog)->Name("mount/empty_log")->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MountFullLog)->Name("mount/log_under_save_threshold")->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace
