// Histograms beside HdrHistogram_c and the cheapest ways to do the same
// job, in one run, on the same values and layout (1 ns to 1 h at 3 digits):
//   BM_Histogram_*    velk::Histogram: record (with its exact sum),
//                     value_at_percentile, many percentiles in one pass,
//                     mean, stddev, merge, and the base64 encoding both ways;
//   BM_HdrC_*         the same operation of HdrHistogram_c, when the build
//                     names one (VELK_HDRHISTOGRAM_C_PREFIX); otherwise these
//                     rows are not registered;
//   BM_Recorder_*     the recorder's writers from 1, 2 and 4 threads, beside
//   BM_Baseline_PlainCount, each thread's own plain ++counts[i] at the
//                     histogram's layout and footprint;
//   BM_LogReader_*    a log of 100 of the widest intervals read one at a time,
//                     with the process's peak memory;
//   BM_Baseline_*     ++counts[(v >> k) & mask], the cheapest bucketed count,
//                     and push_back of every value plus one sort, what exact
//                     quantiles cost.
// The values: 64 Ki log-normal latencies, median about 60 μs, across every
// scale (tens of ns to seconds), the same array for every contender.
#include <velk/histogram.hpp>

#if VELK_BENCH_CODEC
#include <velk/histogram_io.hpp>
#endif
#if VELK_BENCH_HDR_C
#include <hdr/hdr_histogram.h>
#include <hdr/hdr_histogram_log.h>
#endif

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <sys/resource.h>

namespace {

using velk::Span;

constexpr std::size_t value_count = std::size_t{1} << 16;  // a power of two: the index wraps by a mask
[[maybe_unused]] constexpr std::uint64_t hour_ns = 3600000000000;  // HdrHistogram_c's layout, when it is built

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

// Percentiles asked of a full histogram, one after another.
constexpr double percentiles[] = {0, 10, 25, 50, 75, 90, 95, 99, 99.5, 99.9, 99.99, 99.999, 100};
constexpr std::size_t percentile_count = std::size(percentiles);

const velk::Histogram& full_histogram() {
  static const velk::Histogram h = [] {
    velk::Histogram f;
    for (auto x : values()) f.record(Span{x});
    return f;
  }();
  return h;
}

// ---------------------------------------------------------------------------
// velk::Histogram

void BM_Histogram_Record(benchmark::State& state) {
  velk::Histogram h;
  const auto& v = values();
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(h.record(Span{v[i++ & (value_count - 1)]}));
  }
  benchmark::DoNotOptimize(h.sum());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Histogram_Record);

void BM_Histogram_ValueAtPercentile(benchmark::State& state) {
  const velk::Histogram& h = full_histogram();
  std::size_t k = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(h.value_at_percentile(percentiles[k]));
    k = k + 1 == percentile_count ? 0 : k + 1;
  }
  state.counters["steps"] = static_cast<double>(h.counts().size());
}
BENCHMARK(BM_Histogram_ValueAtPercentile);

void BM_Histogram_ValuesAtPercentiles(benchmark::State& state) {
  const velk::Histogram& h = full_histogram();
  std::array<Span, percentile_count> out{};
  for (auto _ : state) {
    h.values_at_percentiles(percentiles, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(percentile_count));
}
BENCHMARK(BM_Histogram_ValuesAtPercentiles);

void BM_Histogram_Mean(benchmark::State& state) {
  const velk::Histogram& h = full_histogram();
  for (auto _ : state) benchmark::DoNotOptimize(h.mean());
}
BENCHMARK(BM_Histogram_Mean);

void BM_Histogram_Stddev(benchmark::State& state) {
  const velk::Histogram& h = full_histogram();
  for (auto _ : state) benchmark::DoNotOptimize(h.stddev());
}
BENCHMARK(BM_Histogram_Stddev);

void BM_Histogram_Merge(benchmark::State& state) {
  const velk::Histogram& from = full_histogram();
  velk::Histogram into;
  for (auto _ : state) {
    benchmark::DoNotOptimize(into.merge(from));
    if (into.total_count() > (std::uint64_t{1} << 60)) into.reset();
  }
}
BENCHMARK(BM_Histogram_Merge);

#if VELK_BENCH_CODEC
void BM_Histogram_Encode(benchmark::State& state) {
  const velk::Histogram& h = full_histogram();
  for (auto _ : state) benchmark::DoNotOptimize(velk::histogram_io::to_base64(h));
}
BENCHMARK(BM_Histogram_Encode);

void BM_Histogram_Decode(benchmark::State& state) {
  const std::string text = velk::histogram_io::to_base64(full_histogram());
  for (auto _ : state) benchmark::DoNotOptimize(velk::histogram_io::from_base64(text));
  state.counters["bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_Histogram_Decode);

// A log of 100 intervals of the widest 4-digit layout (1 ns to 2^63 ns,
// 819200 counts, 6.5 MB each), read one interval at a time: the process's
// peak memory stays that of one interval, not of the log.
void BM_LogReader_HundredWideIntervals(benchmark::State& state) {
  namespace io = velk::histogram_io;
  std::string log;
  io::write_log_header(log, 1700000000.0);
  {
    velk::Histogram h{Span{1}, Span{(std::uint64_t{1} << 63) - 1}, 4};
    for (auto x : values()) h.record(Span{x});
    for (int i = 0; i < 100; ++i) io::write_log_interval(log, i, 1, h);
  }
  std::uint64_t read = 0;
  for (auto _ : state) {
    std::istringstream in{log};
    io::Log_reader r{in};
    while (r.next() == io::Log_reader::Status::interval) read += r.interval().histogram.total_count();
    benchmark::DoNotOptimize(read);
  }
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  state.counters["log_bytes"] = static_cast<double>(log.size());
  state.counters["max_rss_MiB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}
BENCHMARK(BM_LogReader_HundredWideIntervals)->Unit(benchmark::kMillisecond);
#endif

// ---------------------------------------------------------------------------
// HdrHistogram_c, the same operations on the same values and layout

#if VELK_BENCH_HDR_C
struct Hdr {
  hdr_histogram* h = nullptr;
  Hdr() {
    if (hdr_init(1, static_cast<std::int64_t>(hour_ns), 3, &h) != 0) std::abort();
  }
  ~Hdr() { hdr_close(h); }
  Hdr(const Hdr&) = delete;
  Hdr& operator=(const Hdr&) = delete;
};

const Hdr& full_hdr() {
  static const Hdr* h = [] {
    auto* f = new Hdr;
    for (auto x : values()) hdr_record_value(f->h, static_cast<std::int64_t>(x));
    return f;
  }();
  return *h;
}

void BM_HdrC_Record(benchmark::State& state) {
  Hdr h;
  const auto& v = values();
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(hdr_record_value(h.h, static_cast<std::int64_t>(v[i++ & (value_count - 1)])));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HdrC_Record);

void BM_HdrC_ValueAtPercentile(benchmark::State& state) {
  const Hdr& h = full_hdr();
  std::size_t k = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(hdr_value_at_percentile(h.h, percentiles[k]));
    k = k + 1 == percentile_count ? 0 : k + 1;
  }
}
BENCHMARK(BM_HdrC_ValueAtPercentile);

void BM_HdrC_ValuesAtPercentiles(benchmark::State& state) {
  const Hdr& h = full_hdr();
  std::array<std::int64_t, percentile_count> out{};
  for (auto _ : state) {
    hdr_value_at_percentiles(h.h, percentiles, out.data(), percentile_count);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(percentile_count));
}
BENCHMARK(BM_HdrC_ValuesAtPercentiles);

void BM_HdrC_Mean(benchmark::State& state) {
  const Hdr& h = full_hdr();
  for (auto _ : state) benchmark::DoNotOptimize(hdr_mean(h.h));
}
BENCHMARK(BM_HdrC_Mean);

void BM_HdrC_Stddev(benchmark::State& state) {
  const Hdr& h = full_hdr();
  for (auto _ : state) benchmark::DoNotOptimize(hdr_stddev(h.h));
}
BENCHMARK(BM_HdrC_Stddev);

void BM_HdrC_Merge(benchmark::State& state) {
  const Hdr& from = full_hdr();
  Hdr into;
  for (auto _ : state) {
    benchmark::DoNotOptimize(hdr_add(into.h, from.h));
    if (into.h->total_count > (std::int64_t{1} << 60)) hdr_reset(into.h);
  }
}
BENCHMARK(BM_HdrC_Merge);

void BM_HdrC_Encode(benchmark::State& state) {
  const Hdr& h = full_hdr();
  for (auto _ : state) {
    char* text = nullptr;
    if (hdr_log_encode(h.h, &text) != 0) std::abort();
    benchmark::DoNotOptimize(text);
    std::free(text);
  }
}
BENCHMARK(BM_HdrC_Encode);

void BM_HdrC_Decode(benchmark::State& state) {
  char* encoded = nullptr;
  if (hdr_log_encode(full_hdr().h, &encoded) != 0) std::abort();
  std::string text{encoded};
  std::free(encoded);
  for (auto _ : state) {
    hdr_histogram* h = nullptr;
    if (hdr_log_decode(&h, text.data(), text.size()) != 0) std::abort();
    benchmark::DoNotOptimize(h);
    hdr_close(h);
  }
  state.counters["bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_HdrC_Decode);
#endif

// ---------------------------------------------------------------------------
// The recorder beside each thread's own plain count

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

// The histogram's layout, its index computed as the histogram computes it,
// into counts of the thread's own with a plain ++ and no check: what a
// record costs when nothing else may read the counts meanwhile.
void BM_Baseline_PlainCount(benchmark::State& state) {
  const velk::Histogram layout;
  std::vector<std::uint64_t> counts(layout.counts().size());
  // 1 ns steps, 2048 a bucket: bucket = 53 - clz(n | 2047), step = n >> bucket.
  const auto index = [](std::uint64_t n) {
    const int bucket = 53 - std::countl_zero(n | 2047u);
    return (static_cast<std::size_t>(bucket + 1) << 10) + static_cast<std::size_t>(n >> bucket) - 1024;
  };
  const auto& v = values();
  std::size_t i = static_cast<std::size_t>(state.thread_index()) * 977;
  for (auto _ : state) {
    ++counts[index(v[i++ & (value_count - 1)])];
    benchmark::ClobberMemory();
  }
  benchmark::DoNotOptimize(counts.data());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Baseline_PlainCount)->Threads(1)->Threads(2)->Threads(4)->UseRealTime();

// ---------------------------------------------------------------------------
// The cheapest bucketed count, and exact quantiles by sorting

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

// The same loop over a power of two of counts near the histogram's own
// (1 ns to 1 h at 3 digits: 33 * 1024 counts, 270336 bytes), the low bits
// of each value as the index: the cheapest bucketed count at about the
// histogram's footprint, where the counts no longer fit the first-level
// cache.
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

// The footprints, for the record: 1 μs to 1 h and 1 ns to 1 h at 3 digits.
void BM_Histogram_Footprint(benchmark::State& state) {
  for (auto _ : state) {
    velk::Histogram h{Span::microsecond, Span::hour, 3};
    benchmark::DoNotOptimize(h.memory_bytes());
  }
  state.counters["bytes_1us"] = static_cast<double>(velk::Histogram{Span::microsecond, Span::hour, 3}.memory_bytes());
  state.counters["bytes_1ns"] = static_cast<double>(velk::Histogram{}.memory_bytes());
}
BENCHMARK(BM_Histogram_Footprint);

}  // namespace

BENCHMARK_MAIN();
