// The fast counter of the real library, on this machine's hardware: it
// keeps time with CLOCK_MONOTONIC, never goes backwards, and says which
// source it uses.  On a machine (or an emulator) whose counter fails the
// checks, the same tests hold of today's clock.
#include <velk/clock.h>
#include <velk/clock.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <iostream>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

namespace {

using velk::Span;
using velk_clock::Fast_counter;
using velk_clock::Fast_source;

static_assert(std::is_same_v<decltype(velk_clock::fast_counter()), Fast_counter>);
static_assert(std::is_same_v<decltype(velk_clock::count(velk_clock::fast_counter())), Span>);
static_assert(std::is_same_v<decltype(velk_clock::fast_ticks()), std::uint64_t>);
static_assert(std::is_same_v<decltype(velk_clock::fast_span(0)), Span>);
static_assert(std::is_same_v<decltype(velk_clock::fast_source()), Fast_source>);
static_assert(noexcept(velk_clock::fast_source()) && noexcept(velk_clock::fast_span(0)));
static_assert(noexcept(velk_clock_fast_source()) && noexcept(velk_clock_fast_ticks()) &&
              noexcept(velk_clock_fast_count_ns(0)) && noexcept(velk_clock_fast_ticks_ns(0)));
static_assert(!std::is_default_constructible_v<Fast_counter>);
static_assert(!std::is_constructible_v<Fast_counter, std::uint64_t> && !std::is_constructible_v<Fast_counter, Span>);
static_assert(!std::is_convertible_v<Fast_counter, std::uint64_t> && !std::is_convertible_v<Fast_counter, Span>);
static_assert(!std::is_constructible_v<velk_clock::Counter, Fast_counter> &&
              !std::is_constructible_v<Fast_counter, velk_clock::Counter>);
static_assert(std::is_trivially_copyable_v<Fast_counter> && sizeof(Fast_counter) == sizeof(Span));

std::uint64_t raw_now_ns() {
  timespec t{};
  EXPECT_EQ(clock_gettime(CLOCK_MONOTONIC, &t), 0);
  return static_cast<std::uint64_t>(t.tv_sec) * 1000000000U + static_cast<std::uint64_t>(t.tv_nsec);
}

std::uint64_t ns(Span s) { return Span::to_uint64_ns(s); }

const char* name(Fast_source s) {
  switch (s) {
    case Fast_source::monotonic:
      return "monotonic (today's clock)";
    case Fast_source::tsc:
      return "tsc";
    case Fast_source::virtual_counter:
      return "virtual counter";
  }
  return "unknown";
}

// Says which source this machine gets, so that a lane's log shows whether
// the counter passed its checks or the fallback was chosen.
TEST(FastCounter, ReportsOneSourceForGood) {
  const Fast_source s = velk_clock::fast_source();
  std::cout << "fast counter source: " << name(s) << '\n';
  RecordProperty("fast_source", name(s));
  EXPECT_EQ(static_cast<int>(s), velk_clock_fast_source());
  for (int i = 0; i < 100; ++i) ASSERT_EQ(velk_clock::fast_source(), s);
#if defined(__aarch64__)
  EXPECT_NE(s, Fast_source::tsc);
#elif defined(__x86_64__) || defined(__i386__)
  EXPECT_NE(s, Fast_source::virtual_counter);
#else
  EXPECT_EQ(s, Fast_source::monotonic);
#endif
}

// The smallest rise of the fast counter between consecutive readings, as a
// span: how far a reading may lag the instant it is taken (a nanosecond or
// so on a TSC, a microsecond on qemu's aarch64 counter).
std::uint64_t step_ns() {
  std::uint64_t least = ~std::uint64_t{0};
  for (int i = 0; i < 5; ++i) {
    const std::uint64_t first = velk_clock::fast_ticks();
    std::uint64_t next = first;
    while (next == first) next = velk_clock::fast_ticks();
    least = std::min(least, ns(velk_clock::fast_span(next - first)) + 1);
  }
  return least;
}

// Over 10 ms, 100 ms and 1 s, the fast counter and CLOCK_MONOTONIC agree
// within 100 ppm plus what the reads themselves take: the monotonic
// interval lies between the fast intervals just inside and just outside
// it, each widened by 100 ppm, the counter's step and a nanosecond at each
// end.
TEST(FastCounter, AgreesWithTheMonotonicClock) {
  using namespace std::chrono_literals;
  const std::uint64_t step = step_ns();
  for (const std::chrono::nanoseconds interval : {std::chrono::nanoseconds{10ms}, std::chrono::nanoseconds{100ms},
                                                   std::chrono::nanoseconds{1s}}) {
    SCOPED_TRACE(std::to_string(interval.count()) + " ns");
    const Fast_counter outer = velk_clock::fast_counter();
    const std::uint64_t m0 = raw_now_ns();
    const std::uint64_t inner_start = velk_clock::fast_ticks();
    std::this_thread::sleep_for(interval);
    const std::uint64_t inner_end = velk_clock::fast_ticks();
    const std::uint64_t m1 = raw_now_ns();
    const Span outer_span = velk_clock::count(outer);

    const std::uint64_t mono = m1 - m0;
    ASSERT_GE(mono, static_cast<std::uint64_t>(interval.count()));
    const Span inner_span = velk_clock::fast_span(inner_end - inner_start);
    const std::uint64_t tolerance = mono / 10000 + 2 * step + 2;  // 100 ppm
    EXPECT_LE(ns(inner_span), mono + tolerance) << "fast counter runs fast: " << ns(inner_span) << " ns";
    EXPECT_GE(ns(outer_span) + tolerance, mono) << "fast counter runs slow: " << ns(outer_span) << " ns";
  }
}

// A tick count and its span: fast_span is one scale for every count, and
// count() is fast_span of the ticks in between.
TEST(FastCounter, SpansOfTicksAddUp) {
  EXPECT_EQ(velk_clock::fast_span(0), Span::zero);
  const std::uint64_t counts[] = {1, 1000, 123456789, std::uint64_t{1} << 40};
  for (const std::uint64_t a : counts) {
    SCOPED_TRACE(a);
    const std::uint64_t one = ns(velk_clock::fast_span(a));
    const std::uint64_t two = ns(velk_clock::fast_span(2 * a));
    // Each is rounded down on its own: the sum may fall one short.
    EXPECT_LE(2 * one, two);
    EXPECT_LE(two, 2 * one + 1);
    EXPECT_LE(one, ns(velk_clock::fast_span(a + 1)));
  }
  // A counter made between readings t0 and t1, counted between t2 and t3,
  // spans at least t1 to t2 and at most t0 to t3.
  const std::uint64_t t0 = velk_clock::fast_ticks();
  const Fast_counter c = velk_clock::fast_counter();
  const std::uint64_t t1 = velk_clock::fast_ticks();
  std::this_thread::sleep_for(std::chrono::microseconds{100});
  const std::uint64_t t2 = velk_clock::fast_ticks();
  const Span counted = velk_clock::count(c);
  const std::uint64_t t3 = velk_clock::fast_ticks();
  EXPECT_LE(t0, t1);
  EXPECT_LT(t1, t2);
  EXPECT_LE(t2, t3);
  EXPECT_GE(counted, velk_clock::fast_span(t2 - t1));
  EXPECT_LE(counted, velk_clock::fast_span(t3 - t0));
  EXPECT_GE(ns(counted), 100000U);
}

TEST(FastCounter, NeverGoesBackwardsWithinAThread) {
  const Fast_counter c = velk_clock::fast_counter();
  std::uint64_t last_ticks = velk_clock::fast_ticks();
  Span last = velk_clock::count(c);
  for (int i = 0; i < 100000; ++i) {
    const std::uint64_t t = velk_clock::fast_ticks();
    ASSERT_GE(t, last_ticks) << "after " << i << " readings";
    last_ticks = t;
    const Span s = velk_clock::count(c);
    ASSERT_GE(s, last) << "after " << i << " readings";
    last = s;
  }
  // And the counter is unchanged by being counted.
  EXPECT_GE(velk_clock::count(c), last);
}

// Four threads pass a token round a ring with release/acquire; each holder
// reads the fast counter and checks that the reading is not earlier than
// the one the previous holder made before passing the token on.  Whatever
// cores the threads run on, their counters must agree, and no read may be
// taken ahead of the acquire before it (a bare RDTSC is, here, in about 1
// handoff in 150).
TEST(FastCounter, NeverGoesBackwardsAcrossAHandoff) {
  constexpr int threads = 4;
  constexpr int rounds = 2000;
  const Fast_counter shared = velk_clock::fast_counter();
  std::atomic<int> token{0};
  // Written only by the token's holder, published by the token's release.
  std::uint64_t last_ns = 0;
  std::uint64_t last_ticks = 0;
  std::barrier sync{threads};
  std::vector<std::thread> pool;  // not jthread: experimental in libc++ 19
  for (int t = 0; t < threads; ++t) {
    pool.emplace_back([&, t] {
      sync.arrive_and_wait();
      for (int r = 0; r < rounds; ++r) {
        const int mine = r * threads + t;
        while (token.load(std::memory_order_acquire) != mine) std::this_thread::yield();
        const std::uint64_t ticks = velk_clock::fast_ticks();
        const std::uint64_t since = ns(velk_clock::count(shared));
        EXPECT_GE(ticks, last_ticks) << "handoff " << mine;
        EXPECT_GE(since, last_ns) << "handoff " << mine;
        last_ticks = velk_clock::fast_ticks();
        last_ns = ns(velk_clock::count(shared));
        token.store(mine + 1, std::memory_order_release);
      }
    });
  }
  for (std::thread& t : pool) t.join();
  EXPECT_EQ(token.load(), threads * rounds);
}

}  // namespace
