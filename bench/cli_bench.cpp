// The velk command as whole processes, each beside its raw baseline in one
// run: fmt and parse over a million lines beside cat over the same input
// (a process that reads and writes that much and does nothing else), and a
// series of `velk time` runs of true beside the same spawns and waits done
// here, so that the difference is what velk adds per run.
#include "build_paths.hpp"
#include "run.hpp"
#include "spawn_true.hpp"

#include <velk/velk.hpp>

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

extern char** environ;

namespace {

constexpr std::size_t lines = 1'000'000;
constexpr std::int64_t series = 200;

// A million counts spread log-uniformly over every scale, one a line.
const std::vector<std::uint64_t>& spread() {
  static const std::vector<std::uint64_t> counts = [] {
    std::vector<std::uint64_t> v;
    std::uint64_t x = 0x9E3779B97F4A7C15U;
    for (std::size_t i = 0; i < lines; ++i) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      v.push_back(x >> (x % 64));
    }
    return v;
  }();
  return counts;
}

const std::string& counts_text() {
  static const std::string text = [] {
    std::string t;
    for (const std::uint64_t n : spread()) t += std::to_string(n) + "\n";
    return t;
  }();
  return text;
}

// What velk fmt prints for them.
const std::string& spans_text() {
  static const std::string text = [] {
    std::string t;
    for (const std::uint64_t n : spread()) t += velk::to_string(velk::Span{n}) + "\n";
    return t;
  }();
  return text;
}

void run_process(benchmark::State& state, const std::vector<std::string>& argv, const std::string& input,
                 std::int64_t items) {
  for (auto _ : state) {
    const velk_test::Outcome o = velk_test::run({.argv = argv, .input = input});
    if (o.shell_status() != 0) {
      state.SkipWithError((argv[0] + " failed: " + o.err).c_str());
      break;
    }
    benchmark::DoNotOptimize(o.out.size());
  }
  state.SetItemsProcessed(state.iterations() * items);
}

void BM_Cli_Fmt(benchmark::State& state) { run_process(state, {velk_test::build::velk_binary, "fmt"}, counts_text(), lines); }
void BM_Cli_Parse(benchmark::State& state) { run_process(state, {velk_test::build::velk_binary, "parse"}, spans_text(), lines); }
void BM_Cli_CatCounts(benchmark::State& state) { run_process(state, {"/bin/cat"}, counts_text(), lines); }
void BM_Cli_CatSpans(benchmark::State& state) { run_process(state, {"/bin/cat"}, spans_text(), lines); }

void BM_Cli_TimeSeries(benchmark::State& state) {
  run_process(state, {velk_test::build::velk_binary, "time", "-r", std::to_string(series), "--quiet-command", "true"}, {}, series);
}

// The same runs without velk: spawn true and wait for it, as velk does.
void BM_Posix_SpawnWaitTrue(benchmark::State& state) {
  for (auto _ : state) {
    if (!velk_bench::spawn_and_wait_true(series)) {
      state.SkipWithError("cannot spawn true");
      return;
    }
  }
  state.SetItemsProcessed(state.iterations() * series);
}

// Child processes' times are not the benchmark's CPU time: wall time is.
BENCHMARK(BM_Cli_Fmt)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Cli_CatCounts)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Cli_Parse)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Cli_CatSpans)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Cli_TimeSeries)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Posix_SpawnWaitTrue)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
