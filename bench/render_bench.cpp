// Span rendering beside its peers: the same spans through velk, Abseil's
// FormatDuration and {fmt}'s chrono formatting, in one run.
#include <velk/formatter.hpp>
#include <velk/velk.hpp>

#include <absl/time/time.h>
#include <benchmark/benchmark.h>
#include <fmt/chrono.h>
#include <fmt/format.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

namespace {

// Heap allocations, counted so that each benchmark can report its own.
std::size_t allocations = 0;

}  // namespace

void* operator new(std::size_t size) {
  ++allocations;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc{};
}
// Not inlined: GCC pairs a call of operator new with operator delete, and a
// free() inlined in its place reads to it as the wrong deallocation.
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

// 1024 spans spread log-uniformly over every scale, from 1 ns to 584 years.
const std::vector<std::uint64_t>& spread() {
  static const std::vector<std::uint64_t> spans = [] {
    std::vector<std::uint64_t> v;
    std::uint64_t x = 0x9E3779B97F4A7C15U;
    for (int i = 0; i < 1024; ++i) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      v.push_back(x >> (x % 64));
    }
    return v;
  }();
  return spans;
}

constexpr std::uint64_t fixed_span = 1234567;  // "1.24ms"

template <class Render>
void run(benchmark::State& state, bool fixed, Render render) {
  const auto& spans = spread();
  std::size_t i = 0;
  const std::size_t before = allocations;
  for (auto _ : state) {
    const std::uint64_t ns = fixed ? fixed_span : spans[i++ & 1023];
    benchmark::DoNotOptimize(ns);
    render(ns);
  }
  state.counters["allocs"] =
      benchmark::Counter(static_cast<double>(allocations - before), benchmark::Counter::kAvgIterations);
}

void BM_Render_ToString_Velk(benchmark::State& state) {
  run(state, state.range(0) != 0, [](std::uint64_t ns) {
    std::string s = velk::to_string(velk::Span{ns});
    benchmark::DoNotOptimize(s);
  });
}
void BM_Render_ToString_Absl(benchmark::State& state) {
  run(state, state.range(0) != 0, [](std::uint64_t ns) {
    // Abseil's durations are signed: the upper half of the range saturates.
    std::string s = absl::FormatDuration(absl::Nanoseconds(ns));
    benchmark::DoNotOptimize(s);
  });
}
void BM_Render_ToString_Fmt(benchmark::State& state) {
  run(state, state.range(0) != 0, [](std::uint64_t ns) {
    std::string s = fmt::format("{}", std::chrono::nanoseconds{static_cast<std::int64_t>(ns)});
    benchmark::DoNotOptimize(s);
  });
}

// Into a string the caller reuses: after the first call, no allocation.
void BM_Render_Formatter_Velk(benchmark::State& state) {
  std::string out;
  out.reserve(64);
  velk::Formatter f{out};
  run(state, state.range(0) != 0, [&](std::uint64_t ns) {
    out.clear();
    velk::Span::pp(f, velk::Span{ns});
    benchmark::DoNotOptimize(out.data());
  });
}

void BM_Render_Buffer_Velk(benchmark::State& state) {
  char buf[velk::max_span_text_size];
  run(state, state.range(0) != 0, [&](std::uint64_t ns) {
    auto r = velk::to_chars(buf, buf + sizeof buf, velk::Span{ns});
    benchmark::DoNotOptimize(r);
    benchmark::DoNotOptimize(buf);
  });
}
void BM_Render_Buffer_Fmt(benchmark::State& state) {
  char buf[64];
  run(state, state.range(0) != 0, [&](std::uint64_t ns) {
    auto r = fmt::format_to_n(buf, sizeof buf, "{}", std::chrono::nanoseconds{static_cast<std::int64_t>(ns)});
    benchmark::DoNotOptimize(r);
    benchmark::DoNotOptimize(buf);
  });
}

// Arg 0: the spread of spans; arg 1: one fixed span.
BENCHMARK(BM_Render_ToString_Velk)->ArgName("fixed")->Arg(0)->Arg(1);
BENCHMARK(BM_Render_ToString_Absl)->ArgName("fixed")->Arg(0)->Arg(1);
BENCHMARK(BM_Render_ToString_Fmt)->ArgName("fixed")->Arg(0)->Arg(1);
BENCHMARK(BM_Render_Formatter_Velk)->ArgName("fixed")->Arg(0)->Arg(1);
BENCHMARK(BM_Render_Buffer_Velk)->ArgName("fixed")->Arg(0)->Arg(1);
BENCHMARK(BM_Render_Buffer_Fmt)->ArgName("fixed")->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
