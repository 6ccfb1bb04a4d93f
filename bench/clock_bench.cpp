// The clock's members beside the system call they wrap: each velk reading
// is one clock_gettime(CLOCK_MONOTONIC) through one call of the library's
// entry point, and should cost next to nothing more.  counter + count makes
// two readings: compare it with two raw calls.  The fast counter reads the
// processor's counter instead, without a system call.
#include <velk/clock.hpp>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <ctime>

namespace {

void BM_Posix_ClockGettime(benchmark::State& state) {
  for (auto _ : state) {
    timespec t{};
    benchmark::DoNotOptimize(clock_gettime(CLOCK_MONOTONIC, &t));
    benchmark::DoNotOptimize(t);
  }
}
BENCHMARK(BM_Posix_ClockGettime);

// The raw call as a caller would use it: made into a nanosecond count.
void BM_Posix_ClockGettimeNs(benchmark::State& state) {
  for (auto _ : state) {
    timespec t{};
    if (clock_gettime(CLOCK_MONOTONIC, &t) != 0) {
      state.SkipWithError("clock_gettime failed");
      break;
    }
    benchmark::DoNotOptimize(static_cast<std::uint64_t>(t.tv_sec) * 1000000000U + static_cast<std::uint64_t>(t.tv_nsec));
  }
}
BENCHMARK(BM_Posix_ClockGettimeNs);

void BM_Posix_ClockGettimeTwice(benchmark::State& state) {
  for (auto _ : state) {
    timespec a{};
    timespec b{};
    benchmark::DoNotOptimize(clock_gettime(CLOCK_MONOTONIC, &a));
    benchmark::DoNotOptimize(clock_gettime(CLOCK_MONOTONIC, &b));
    benchmark::DoNotOptimize(a);
    benchmark::DoNotOptimize(b);
  }
}
BENCHMARK(BM_Posix_ClockGettimeTwice);

void BM_StdChrono_SteadyNow(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(std::chrono::steady_clock::now());
}
BENCHMARK(BM_StdChrono_SteadyNow);

void BM_VelkClock_Elapsed(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(velk_clock::elapsed());
}
BENCHMARK(BM_VelkClock_Elapsed);

void BM_VelkClock_Now(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(velk_clock::now());
}
BENCHMARK(BM_VelkClock_Now);

void BM_VelkClock_CounterCount(benchmark::State& state) {
  for (auto _ : state) {
    const velk_clock::Counter c = velk_clock::counter();
    benchmark::DoNotOptimize(velk_clock::count(c));
  }
}
BENCHMARK(BM_VelkClock_CounterCount);

// The fast counter beside the raw call: count is one ordered read of the
// processor's counter (LFENCE, RDTSC on x86), a subtraction and a
// multiply; compare it with BM_Posix_ClockGettime.  Calibrated before the
// first benchmark runs, and the source is in the report's "source" counter
// (1 today's clock, 2 TSC, 3 aarch64 virtual counter).
void BM_VelkClock_FastCount(benchmark::State& state) {
  const velk_clock::Fast_counter c = velk_clock::fast_counter();
  for (auto _ : state) benchmark::DoNotOptimize(velk_clock::count(c));
  state.counters["source"] = static_cast<double>(velk_clock::fast_source());
}
BENCHMARK(BM_VelkClock_FastCount);

void BM_VelkClock_FastCounterCount(benchmark::State& state) {
  for (auto _ : state) {
    const velk_clock::Fast_counter c = velk_clock::fast_counter();
    benchmark::DoNotOptimize(velk_clock::count(c));
  }
}
BENCHMARK(BM_VelkClock_FastCounterCount);

void BM_VelkClock_FastTicks(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(velk_clock::fast_ticks());
}
BENCHMARK(BM_VelkClock_FastTicks);

void BM_VelkClock_SteadyClockNow(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(velk_clock::Steady_clock::now());
}
BENCHMARK(BM_VelkClock_SteadyClockNow);

void BM_Posix_ClockGetres(benchmark::State& state) {
  for (auto _ : state) {
    timespec t{};
    benchmark::DoNotOptimize(clock_getres(CLOCK_MONOTONIC, &t));
    benchmark::DoNotOptimize(t);
  }
}
BENCHMARK(BM_Posix_ClockGetres);

void BM_VelkClock_Period(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(velk_clock::period());
}
BENCHMARK(BM_VelkClock_Period);

}  // namespace

int main(int argc, char** argv) {
  // The fast counter's one calibration, outside every timed loop.
  (void)velk_clock::fast_source();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
