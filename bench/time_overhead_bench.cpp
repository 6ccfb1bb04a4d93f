// What velk time costs a run beside the spawn and wait it measures, and
// beside hyperfine's -N mode (no shell) on the same command, in one run:
// a series of runs of true through each, and the same spawns and waits done
// here without either.  The ratio of velk's time a run to the bare one is
// velk's overhead; hyperfine's the same way.  hyperfine is skipped where it
// is not installed (scripts/deps bench installs it).
#include "build_paths.hpp"
#include "run.hpp"
#include "spawn_true.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

constexpr std::int64_t series = 500;

// CPU time spent so far by this process and every child it waited for
// (each tool with its runs of true), in nanoseconds: less swayed than wall
// time by other work on a shared machine.
double cpu_ns() {
  const auto ns = [](const timeval& tv) { return static_cast<double>(tv.tv_sec) * 1e9 + static_cast<double>(tv.tv_usec) * 1e3; };
  rusage self{}, children{};
  getrusage(RUSAGE_SELF, &self);
  getrusage(RUSAGE_CHILDREN, &children);
  return ns(self.ru_utime) + ns(self.ru_stime) + ns(children.ru_utime) + ns(children.ru_stime);
}

// The counter "cpu_us": CPU time a run, in microseconds, the tool's own
// and true's.
void count_cpu(benchmark::State& state, double before) {
  state.counters["cpu_us"] =
      (cpu_ns() - before) / static_cast<double>(state.iterations() * series) / 1e3;
}

void run_series(benchmark::State& state, const std::vector<std::string>& argv) {
  const double before = cpu_ns();
  for (auto _ : state) {
    const velk_test::Outcome o = velk_test::run({.argv = argv});
    if (o.shell_status() != 0) {
      state.SkipWithError((argv[0] + " failed: " + o.err).c_str());
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * series);
  count_cpu(state, before);
}

void BM_TimeOverhead_Velk(benchmark::State& state) {
  run_series(state, {velk_test::build::velk_binary, "time", "-r", std::to_string(series), "--quiet-command", "-o", "/dev/null", "true"});
}

void BM_TimeOverhead_HyperfineN(benchmark::State& state) {
  if (::access(HYPERFINE, X_OK) != 0) {
    state.SkipWithError("hyperfine is not installed");
    return;
  }
  run_series(state, {HYPERFINE, "-N", "--runs", std::to_string(series), "--style", "none", "--output", "null",
                     "--export-json", "/dev/null", "true"});
}

// The runs without either: spawn true and wait for it, as both do.
void BM_TimeOverhead_BareSpawnWait(benchmark::State& state) {
  const double before = cpu_ns();
  for (auto _ : state) {
    if (!velk_bench::spawn_and_wait_true(series)) {
      state.SkipWithError("cannot spawn true");
      return;
    }
  }
  state.SetItemsProcessed(state.iterations() * series);
  count_cpu(state, before);
}

// Child processes' times are not the benchmark's CPU time: wall time is.
// On a shared machine other work only ever adds to it, so beside the
// median of the repetitions the least of them is the figure to compare;
// the ratio of velk's to the bare spawns' is velk's overhead, in wall time
// and in CPU time (cpu_us).
double least(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

void each(benchmark::internal::Benchmark* b) {
  b->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(10)->Iterations(1)->ComputeStatistics("min", least);
}

BENCHMARK(BM_TimeOverhead_BareSpawnWait)->Apply(each);
BENCHMARK(BM_TimeOverhead_Velk)->Apply(each);
BENCHMARK(BM_TimeOverhead_HyperfineN)->Apply(each);

}  // namespace

// The repetitions of the three interleaved in a random order, unless the
// command line says otherwise, so that the machine's drift favours none
// (as velk time interleaves its own commands).
int main(int argc, char** argv) {
  std::vector<char*> args(argv, argv + argc);
  char interleave[] = "--benchmark_enable_random_interleaving=true";
  args.insert(args.begin() + 1, interleave);
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
