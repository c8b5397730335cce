// Cost of the decimal field operations as the reading entry uses them: width 8 on
// 8-character operands, and the whole consumption check of one meter.
#include <benchmark/benchmark.h>

#include <cstring>

#include "calc/datacal.h"

namespace {

using Operation = std::uint8_t (*)(DecimalText, DecimalField, std::uint8_t);

template <Operation op>
void BM_Width8(benchmark::State& state) {
  char b[11];
  for (auto _ : state) {
    std::memcpy(b, "4567.125", 9);
    benchmark::DoNotOptimize(op("12345.67", b, 8));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_Width8<stradd>)->Name("stradd/width8");
BENCHMARK(BM_Width8<strsub>)->Name("strsub/width8");
BENCHMARK(BM_Width8<strmul>)->Name("strmul/width8");
BENCHMARK(BM_Width8<strdiv>)->Name("strdiv/width8");

// The consumption of one meter: end - start, the register range when the register
// rolled over, then the multiplier.
void reading_check(const char* end, const char* start, const char* range,
                   const char* multiplier) {
  char consumption[11] = {};
  std::memcpy(consumption, start, std::strlen(start));
  strsub(end, consumption, 8);
  if (consumption[0] == '-') stradd(range, consumption, 8);
  strmul(multiplier, consumption, 8);
  benchmark::DoNotOptimize(consumption);
  benchmark::ClobberMemory();
}

void BM_ReadingCheck(benchmark::State& state) {
  for (auto _ : state) reading_check("1201.5", "1000.25", "10000", "80");
}
BENCHMARK(BM_ReadingCheck)->Name("reading_check/forward");

void BM_ReadingCheckRollOver(benchmark::State& state) {
  for (auto _ : state) reading_check("15", "9990", "10000", "120.5");
}
BENCHMARK(BM_ReadingCheckRollOver)->Name("reading_check/roll_over");

}  // namespace
