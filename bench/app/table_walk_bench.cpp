// The walks over every record of a table, on districts of 1,000, 5,000 and 20,000 meters built
// by flashtool: the statistics of all meters (main menu, 抄表统计), the unread query of the
// district (district menu, 查询未抄) and the lookup of a box number no box has (选择抄表). The
// whole firmware runs from a key script; from the key that starts the walk to the screen that
// ends it, the store counts the steps it takes along allocation chains and the bytes it reads
// from flash. Reported per record walked: a cost that stays flat from 1,000 to 20,000 meters is
// one that does not grow with the table.
#include <benchmark/benchmark.h>
#include <sys/mman.h>
#include <cstring>
#include <map>
#include <sstream>
#include "district.h"
#include "hw/host/reset.h"
#include "sim/run/runner.h"
#include "scratch_dir.h"
#include "sim/run/script_feeder.h"
#include "store/filecore.h"
#include "term/target.h"

namespace {

// The store's counters, in memory the boots share with the bench.
struct Work {
  uint32_t steps_at_start = 0, bytes_at_start = 0, steps = 0, bytes = 0;
  bool started = false, ended = false;
};

// Runs a key script and takes the store's counters when the line `start` is pressed and when the
// run ends.
class MeasuringFeeder : public sim::Feeder {
 public:
  MeasuringFeeder(const std::string& script, uint32_t start, Work& work)
      : script_(parse(script), -1), start_(start), work_(work) {}
  void on_boot(sim::Board& board, sim::RunState& run) override { script_.on_boot(board, run); }
  void on_idle(sim::Board& board, sim::RunState& run) override {
    const bool before = run.next_line <= start_;
    script_.on_idle(board, run);
    if (before && run.next_line > start_) {
      work_.steps_at_start = store::chain_steps;
      work_.bytes_at_start = store::bytes_read;
      work_.started = true;
    }
  }
  void on_end(sim::Board& board) override {
    script_.on_end(board);
    work_.steps = store::chain_steps - work_.steps_at_start;
    work_.bytes = store::bytes_read - work_.bytes_at_start;
    work_.ended = true;
  }

 private:
  static std::vector<sim::ScriptLine> parse(const std::string& script) {
    std::istringstream in(script);
    return sim::parse_script(in);
  }
  sim::ScriptFeeder script_;
  uint32_t start_;
  Work& work_;
};

// The flash image of a district of that many meters, built once per run of the bench.
const sim::FlashImage& district_image(uint32_t meters) {
  static test::ScratchDir dir("bench_table_walk");
  static std::map<uint32_t, std::unique_ptr<sim::FlashImage>> images;
  auto& image = images[meters];
  if (!image) {
    const std::string path = dir.file("district" + std::to_string(meters) + ".img");
    bench::build_district({meters}, dir.path().string(), path);
    image = std::make_unique<sim::FlashImage>();
    image->load(0, path);
  }
  return *image;
}

// The key scripts from the splash to the screen that ends each walk, and the records it walks:
// the meters, or for the lookup of a box number no box has, the boxes. The unread query's list of
// unread boxes fits one page.
struct Walk {
  const char* script;
  uint32_t start;  // the line of the key that starts the walk
  bool per_box;
};
constexpr Walk kStatistics = {"key 1\nkey 2\n", 1, false};
constexpr Walk kUnreadQuery = {"key 1\nkey 1\nkey 1\nkey ENTER\nkey 3\nkey 1\n", 4, false};
constexpr Walk kBoxLookup = {
    "key 1\nkey 1\nkey 1\nkey ENTER\nkey 2\nkey 9\nkey 9\nkey 9\nkey 9\nkey 9\nkey 9\nkey ENTER\n", 11, true};

void walk(benchmark::State& state, const Walk& w) {
  const uint32_t meters = uint32_t(state.range(0));
  auto* work = static_cast<Work*>(
      mmap(nullptr, sizeof(Work), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
  if (work == MAP_FAILED) {
    state.SkipWithError("no shared memory");
    return;
  }
  const sim::FlashImage& image = district_image(meters);
  for (auto _ : state) {
    *work = {};
    sim::FlashImage flash;
    std::memcpy(flash.data(), image.data(), sim::FlashImage::kSize);
    MeasuringFeeder feeder(w.script, w.start, *work);
    sim::Runner runner(flash, [] { firmware_reset(system_start); });
    runner.persistent().rtc_base_seconds = sim::Rtc::to_seconds({2009, 6, 15, 8, 0, 0});
    if (runner.run(feeder) != 0 || !work->started || !work->ended) state.SkipWithError("the run failed");
  }
  const double records = w.per_box ? bench::DistrictSize{meters}.boxes() : meters;
  state.counters["records"] = records;
  state.counters["chain_steps_per_record"] = double(work->steps) / records;
  state.counters["flash_bytes_per_record"] = double(work->bytes) / records;
  munmap(work, sizeof(Work));
}

void BM_Statistics(benchmark::State& state) { walk(state, kStatistics); }
void BM_UnreadQuery(benchmark::State& state) { walk(state, kUnreadQuery); }
void BM_BoxLookup(benchmark::State& state) { walk(state, kBoxLookup); }
BENCHMARK(BM_Statistics)->Name("statistics")->Arg(1000)->Arg(5000)->Arg(20000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnreadQuery)->Name("unread_query")->Arg(1000)->Arg(5000)->Arg(20000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BoxLookup)->Name("box_lookup")->Arg(1000)->Arg(5000)->Arg(20000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
