// The library built with the fast counter's fallback forced
// (VELK_CLOCK_FAST_FORCE_MONOTONIC): every fast member is today's clock,
// exactly, whatever the hardware.
#include <velk/clock.h>
#include <velk/clock.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <thread>

namespace {

using velk::Span;

std::uint64_t ns(Span s) { return Span::to_uint64_ns(s); }

TEST(FastFallback, ReportsTodaysClock) {
  EXPECT_EQ(velk_clock::fast_source(), velk_clock::Fast_source::monotonic);
  EXPECT_EQ(velk_clock_fast_source(), VELK_CLOCK_FAST_MONOTONIC);
}

// Ticks are elapsed nanoseconds: each fast reading lies between the elapsed
// readings around it.
TEST(FastFallback, TicksAreElapsedNanoseconds) {
  for (int i = 0; i < 1000; ++i) {
    const std::uint64_t before = velk_clock::elapsed_ns();
    const std::uint64_t t = i % 2 == 0 ? velk_clock::fast_ticks() : velk_clock_fast_ticks().ns;
    const std::uint64_t after = velk_clock::elapsed_ns();
    ASSERT_LE(before, t);
    ASSERT_LE(t, after);
  }
}

TEST(FastFallback, SpansOfTicksAreTheTicksThemselves) {
  constexpr std::uint64_t max64 = std::numeric_limits<std::uint64_t>::max();
  for (const std::uint64_t t : {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{999}, std::uint64_t{1000000000},
                                max64 / 3, max64 - 1, max64}) {
    EXPECT_EQ(ns(velk_clock::fast_span(t)), t);
    EXPECT_EQ(velk_clock_fast_ticks_ns(t), t);
  }
}

// A fast counter counts as a counter made and counted at the same moments
// would: between the counts of counters made just before and just after it.
TEST(FastFallback, CountIsTodaysCount) {
  const velk_clock::Counter before = velk_clock::counter();
  const velk_clock::Fast_counter fast = velk_clock::fast_counter();
  const velk_clock::Counter after = velk_clock::counter();
  std::this_thread::sleep_for(std::chrono::microseconds{200});
  const Span later = velk_clock::count(after);
  const Span counted = velk_clock::count(fast);
  const Span earlier = velk_clock::count(before);
  EXPECT_LE(later, counted);
  EXPECT_LE(counted, earlier);
  EXPECT_GE(ns(counted), 200000U);

  // And the C entry point counts from any reading, with today's wrapping
  // difference: a reading ahead of now gives 2^64 minus the gap.
  const std::uint64_t now = velk_clock::elapsed_ns();
  const velk_clock_result ahead = velk_clock_fast_count_ns(now + 1000000000000U);
  ASSERT_TRUE(ahead.ok);
  EXPECT_GT(ahead.ns, std::numeric_limits<std::uint64_t>::max() - 1000000000000U);
}

}  // namespace
