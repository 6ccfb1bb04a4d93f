// Histograms beside the cheapest ways to do the same job, in one run:
//   record            vs ++counts[(v >> k) & mask] (the cheapest bucketed
//                     count) and vs push_back of every value plus one sort
//                     (what exact quantiles cost);
//   Recorder writers  from 1, 2 and 4 threads vs a relaxed atomic
//                     increment of a per-thread slot;
//   value_at_percentile over a full histogram.
// The values are log-normal latencies across every scale (tens of ns to
// seconds), the same array for every contender.
#include <velk/histogram.hpp>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace {

using velk::Span;

constexpr std::size_t value_count = std::size_t{1} << 16;  // a power of two: the index wraps by a mask

const std::vector<std::uint64_t>& values() {
  static const std::vector<std::uint64_t> v = [] {
    std::mt19937_64 g{12345};
    std::lognormal_distribution<double> d{11.0, 2.5};
    std::vector<std::uint64_t> out(value_count);
    for (auto& x : out) x = static_cast<std::uint64_t>(std::min(d(g), 3.0e12));
    return out;
  }();
  return v;
}

void BM_Histogram_Record(benchmark::State& state) {
  velk::Histogram h;
  const auto& v = values();
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(h.record(Span{v[i++ & (value_count - 1)]}));
  }
  benchmark::DoNotOptimize(h.total_count());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Histogram_Record);

void BM_Baseline_BucketCount(benchmark::State& state) {
  static std::array<std::uint64_t, 4096> counts{};
  const auto& v = values();
  std::size_t i = 0;
  for (auto _ : state) {
    ++counts[(v[i++ & (value_count - 1)] >> 10) & 4095];
    benchmark::ClobberMemory();
  }
  benchmark::DoNotOptimize(counts.data());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Baseline_BucketCount);

// The same loop over as many counts as the histogram above keeps (1 ns to
// 1 h at 3 digits: 32768 counts, 256 KiB), the low bits of each value as
// the index: the cheapest bucketed count at the histogram's
// footprint, where the counts no longer fit the first-level cache.
void BM_Baseline_BucketCountSameFootprint(benchmark::State& state) {
  static std::array<std::uint64_t, 32768> counts{};
  const auto& v = values();
  std::size_t i = 0;
  for (auto _ : state) {
    ++counts[v[i++ & (value_count - 1)] & 32767];
    benchmark::ClobberMemory();
  }
  benchmark::DoNotOptimize(counts.data());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Baseline_BucketCountSameFootprint);

// 10^7 values a pass: recorded, or kept and sorted once.
constexpr std::size_t pass = 10000000;

void BM_Histogram_Record10M(benchmark::State& state) {
  const auto& v = values();
  velk::Histogram h;
  for (auto _ : state) {
    for (std::size_t i = 0; i < pass; ++i) h.record(Span{v[i & (value_count - 1)]});
    benchmark::DoNotOptimize(h.value_at_percentile(99));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(pass));
}
BENCHMARK(BM_Histogram_Record10M)->Unit(benchmark::kMillisecond);

void BM_Baseline_PushBackSort10M(benchmark::State& state) {
  const auto& v = values();
  for (auto _ : state) {
    std::vector<Span> kept;
    for (std::size_t i = 0; i < pass; ++i) kept.push_back(Span{v[i & (value_count - 1)]});
    std::ranges::sort(kept);
    benchmark::DoNotOptimize(kept[kept.size() * 99 / 100]);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(pass));
}
BENCHMARK(BM_Baseline_PushBackSort10M)->Unit(benchmark::kMillisecond);

velk::Recorder& shared_recorder() {
  static velk::Recorder r;
  return r;
}

void BM_Recorder_Record(benchmark::State& state) {
  auto w = shared_recorder().writer();
  const auto& v = values();
  std::size_t i = static_cast<std::size_t>(state.thread_index()) * 977;
  for (auto _ : state) benchmark::DoNotOptimize(w.record(Span{v[i++ & (value_count - 1)]}));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Recorder_Record)->Threads(1)->Threads(2)->Threads(4)->UseRealTime();

// One slot per thread, each on its own cache line.
struct alignas(64) Slot {
  std::atomic<std::uint64_t> n{0};
};
Slot slots[8];

void BM_Baseline_RelaxedSlot(benchmark::State& state) {
  Slot& s = slots[state.thread_index()];
  const auto& v = values();
  std::size_t i = static_cast<std::size_t>(state.thread_index()) * 977;
  for (auto _ : state) {
    benchmark::DoNotOptimize(v[i++ & (value_count - 1)]);
    s.n.fetch_add(1, std::memory_order_relaxed);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Baseline_RelaxedSlot)->Threads(1)->Threads(2)->Threads(4)->UseRealTime();

void BM_Histogram_ValueAtPercentile(benchmark::State& state) {
  velk::Histogram h;
  for (auto x : values()) h.record(Span{x});
  double p = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(h.value_at_percentile(p));
    p = p >= 99.99 ? 0 : p + 9.999;
  }
  state.counters["steps"] = static_cast<double>(h.counts().size());
}
BENCHMARK(BM_Histogram_ValueAtPercentile);

// The footprint of 1 μs to 1 h at 3 digits, for the record.
void BM_Histogram_Footprint(benchmark::State& state) {
  for (auto _ : state) {
    velk::Histogram h{Span::microsecond, Span::hour, 3};
    benchmark::DoNotOptimize(h.memory_bytes());
  }
  state.counters["bytes"] = static_cast<double>(velk::Histogram{Span::microsecond, Span::hour, 3}.memory_bytes());
}
BENCHMARK(BM_Histogram_Footprint);

}  // namespace

BENCHMARK_MAIN();
