// What a scrape costs: one histogram written in each exposition format, at
// each precision, beside the interval encoding a log writer does anyway and
// a plain walk over the steps, the least any exposition must do.
#include <velk/histogram.hpp>
#include <velk/metrics.hpp>
#if VELK_BENCH_CODEC
#include <velk/histogram_io.hpp>
#endif

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

namespace {

using velk::Histogram;
using velk::Span;

// 100000 lognormal values (median 2 ms), at 1 to 3 significant digits.
Histogram sample(int digits) {
  Histogram h{Span{1}, Span{3'600'000'000'000}, digits};
  std::mt19937_64 random{7};
  std::lognormal_distribution<double> d{std::log(2e6), 0.8};
  for (int i = 0; i < 100000; ++i) h.record(Span{static_cast<std::uint64_t>(d(random))});
  return h;
}

template <class Write>
void run(benchmark::State& state, Write write) {
  const Histogram h = sample(static_cast<int>(state.range(0)));
  const velk::metrics::Family f{"bench_seconds", "", {}, {{{{"route", "/"}}, &h, {}}}};
  std::string out;
  for (auto _ : state) {
    out.clear();
    write(out, f, h);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["bytes"] = static_cast<double>(out.size());
}

void BM_Metrics_StepWalk(benchmark::State& state) {
  run(state, [](std::string&, const velk::metrics::Family&, const Histogram& h) {
    std::uint64_t n = 0;
    for (const auto b : h.recorded()) n += b.count;
    benchmark::DoNotOptimize(n);
  });
}
void BM_Metrics_PrometheusText(benchmark::State& state) {
  run(state, [](std::string& out, const velk::metrics::Family& f, const Histogram&) {
    velk::metrics::write_prometheus_text(out, f);
  });
}
void BM_Metrics_OpenMetricsText(benchmark::State& state) {
  run(state, [](std::string& out, const velk::metrics::Family& f, const Histogram&) {
    velk::metrics::write_openmetrics_text(out, f);
  });
}
void BM_Metrics_PrometheusProtobuf(benchmark::State& state) {
  run(state, [](std::string& out, const velk::metrics::Family& f, const Histogram&) {
    velk::metrics::write_prometheus_protobuf(out, f);
  });
}
void BM_Metrics_OtlpJson(benchmark::State& state) {
  run(state, [](std::string& out, const velk::metrics::Family& f, const Histogram&) {
    velk::metrics::write_otlp_json(out, {&f, 1}, 0);
  });
}
#if VELK_BENCH_CODEC
void BM_Metrics_LogIntervalBase64(benchmark::State& state) {
  run(state, [](std::string& out, const velk::metrics::Family&, const Histogram& h) {
    out = velk::histogram_io::to_base64(h);
  });
}
BENCHMARK(BM_Metrics_LogIntervalBase64)->DenseRange(1, 3);
#endif

BENCHMARK(BM_Metrics_StepWalk)->DenseRange(1, 3);
BENCHMARK(BM_Metrics_PrometheusText)->DenseRange(1, 3);
BENCHMARK(BM_Metrics_OpenMetricsText)->DenseRange(1, 3);
BENCHMARK(BM_Metrics_PrometheusProtobuf)->DenseRange(1, 3);
BENCHMARK(BM_Metrics_OtlpJson)->DenseRange(1, 3);

}  // namespace

BENCHMARK_MAIN();
