// Parsing span texts beside Abseil's ParseDuration, on the same texts in
// each one's spelling.  bench/parse_count.cpp counts their instructions.
#include <absl/time/time.h>
#include <benchmark/benchmark.h>

#include <cstddef>
#include <string>
#include <vector>

#include "parse_texts.hpp"

namespace {

template <class Parse>
void run(benchmark::State& state, const std::vector<std::string>& texts, Parse parse) {
  std::size_t i = 0;
  for (auto _ : state) {
    const std::string& text = texts[i++ & 1023];
    auto r = parse(text);
    benchmark::DoNotOptimize(r);
  }
}

void BM_Parse_OfString_Velk(benchmark::State& state) {
  run(state, velk_bench::parse_texts().velk, [](const std::string& t) { return velk::Span::of_string(t); });
}
void BM_Parse_Parse_Velk(benchmark::State& state) {
  run(state, velk_bench::parse_texts().velk, [](const std::string& t) { return velk::Span::parse(t); });
}
void BM_Parse_ParseDuration_Absl(benchmark::State& state) {
  run(state, velk_bench::parse_texts().absl, [](const std::string& t) {
    absl::Duration d;
    const bool ok = absl::ParseDuration(t, &d);
    benchmark::DoNotOptimize(d);
    return ok;
  });
}

// One text, as velk-repl's %timeit velk::Span::of_string("1.5ms") times it:
// its figure is held to this one.
void BM_Parse_OfString_OneText_Velk(benchmark::State& state) {
  for (auto _ : state) {
    auto r = velk::Span::of_string("1.5ms");
    benchmark::DoNotOptimize(r);
  }
}

BENCHMARK(BM_Parse_OfString_Velk);
BENCHMARK(BM_Parse_OfString_OneText_Velk);
BENCHMARK(BM_Parse_Parse_Velk);
BENCHMARK(BM_Parse_ParseDuration_Absl);

}  // namespace

BENCHMARK_MAIN();
