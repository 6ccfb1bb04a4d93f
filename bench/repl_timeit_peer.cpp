// The expressions bench/repl_timeit.sh gives velk-repl's %timeit, timed by
// Google Benchmark as the build compiles them: the peer that %timeit's
// figures are held against.
#include <string>

#include <benchmark/benchmark.h>

#include <velk/velk.hpp>

namespace {

void BM_Timeit_StdToString(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(std::to_string(1234567));
}
BENCHMARK(BM_Timeit_StdToString);

void BM_Timeit_VelkToString(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(velk::to_string(velk::Span{1234567}));
}
BENCHMARK(BM_Timeit_VelkToString);

}  // namespace

BENCHMARK_MAIN();
