// The clock's members beside the system call they wrap: each velk reading
// is one clock_gettime(CLOCK_MONOTONIC) through one call of the library's
// entry point, and should cost next to nothing more.  counter + count makes
// two readings: compare it with two raw calls.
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

BENCHMARK_MAIN();
