// The clock interface over the real monotonic clock: properties that hold
// for every reading, checked against clock_gettime itself.
#include <velk/clock.h>
#include <velk/clock.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <barrier>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <functional>
#include <limits>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <type_traits>
#include <vector>

namespace {

using velk::Span;
using velk::Timestamp;
using velk_clock::Counter;

// Compile-time facts: what each member gives, what a counter allows, what
// never throws.
static_assert(std::is_same_v<decltype(velk_clock::elapsed()), Span>);
static_assert(std::is_same_v<decltype(velk_clock::now()), Timestamp>);
static_assert(std::is_same_v<decltype(velk_clock::period()), std::optional<Span>>);
static_assert(std::is_same_v<decltype(velk_clock::counter()), Counter>);
static_assert(std::is_same_v<decltype(velk_clock::count(velk_clock::counter())), Span>);
static_assert(std::is_same_v<decltype(velk_clock::elapsed_ns()), std::uint64_t>);
static_assert(std::is_same_v<decltype(velk_clock::now_ns()), std::uint64_t>);
static_assert(std::is_same_v<decltype(velk_clock::period_ns()), std::optional<std::uint64_t>>);
static_assert(noexcept(velk_clock::period()) && noexcept(velk_clock::period_ns()));
static_assert(noexcept(velk_clock_elapsed_ns()) && noexcept(velk_clock_now_ns()) && noexcept(velk_clock_period_ns()));
static_assert(!std::is_default_constructible_v<Counter>);
static_assert(!std::is_constructible_v<Counter, std::uint64_t> && !std::is_constructible_v<Counter, Span>);
static_assert(!std::is_convertible_v<Counter, std::uint64_t> && !std::is_convertible_v<Counter, Span>);
static_assert(std::is_trivially_copyable_v<Counter> && sizeof(Counter) == sizeof(Span));
static_assert(std::is_base_of_v<std::runtime_error, velk::System_error>);
#if defined(__cpp_lib_chrono) && __cpp_lib_chrono >= 201907L
static_assert(std::chrono::is_clock_v<velk_clock::Steady_clock>);
#endif
static_assert(velk_clock::Steady_clock::is_steady);
static_assert(std::is_same_v<decltype(velk_clock::Steady_clock::now()), velk_clock::Steady_clock::time_point>);
static_assert(std::is_same_v<velk_clock::Steady_clock::time_point::clock, velk_clock::Steady_clock>);
static_assert(std::is_same_v<velk_clock::Steady_clock::duration, std::chrono::nanoseconds>);

// The system's own reading, for bracketing.
std::uint64_t raw_now_ns() {
  timespec t{};
  EXPECT_EQ(clock_gettime(CLOCK_MONOTONIC, &t), 0);
  return static_cast<std::uint64_t>(t.tv_sec) * 1000000000U + static_cast<std::uint64_t>(t.tv_nsec);
}

std::uint64_t ns(Span s) { return Span::to_uint64_ns(s); }

TEST(Clock, SuccessiveElapsedValuesNeverDecrease) {
  Span last = velk_clock::elapsed();
  for (int i = 0; i < 10000; ++i) {
    const Span e = velk_clock::elapsed();
    ASSERT_GE(e, last);
    last = e;
  }
}

TEST(Clock, NowIsBracketedBySystemReadings) {
  const std::function<std::uint64_t()> readers[] = {
      [] { return velk::to_uint64_ns(velk_clock::now()); },
      [] { return velk_clock::now_ns(); },
      [] { return static_cast<std::uint64_t>(velk_clock::Steady_clock::now().time_since_epoch().count()); },
  };
  for (const auto& read : readers) {
    const std::uint64_t before = raw_now_ns();
    const std::uint64_t t = read();
    const std::uint64_t after = raw_now_ns();
    EXPECT_LE(before, t);
    EXPECT_LE(t, after);
  }
}

// Elapsed time measures from one start reading that never moves: every
// pair of readings around an elapsed value brackets the same start.
TEST(Clock, ElapsedMeasuresFromOneStart) {
  std::uint64_t start_at_least = 0;
  std::uint64_t start_at_most = std::numeric_limits<std::uint64_t>::max();
  for (int i = 0; i < 1000; ++i) {
    const std::uint64_t before = raw_now_ns();
    const std::uint64_t e = i % 2 == 0 ? velk_clock::elapsed_ns() : ns(velk_clock::elapsed());
    const std::uint64_t after = raw_now_ns();
    start_at_least = std::max(start_at_least, before - e);
    start_at_most = std::min(start_at_most, after - e);
    ASSERT_LE(start_at_least, start_at_most) << "the start reading moved";
  }
  // The start was taken at load, before this test ran.
  EXPECT_LT(start_at_most, raw_now_ns());
}

TEST(Clock, RawAndTypedMembersGiveTheSameNumbers) {
  const std::uint64_t e0 = velk_clock::elapsed_ns();
  const std::uint64_t e = ns(velk_clock::elapsed());
  const std::uint64_t e1 = velk_clock::elapsed_ns();
  EXPECT_LE(e0, e);
  EXPECT_LE(e, e1);

  const std::uint64_t n0 = velk_clock::now_ns();
  const std::uint64_t n = velk::to_uint64_ns(velk_clock::now());
  const std::uint64_t n1 = velk_clock::now_ns();
  EXPECT_LE(n0, n);
  EXPECT_LE(n, n1);
}

TEST(Clock, PeriodAndPeriodNsAgree) {
  const std::optional<Span> p = velk_clock::period();
  const std::optional<std::uint64_t> p_ns = velk_clock::period_ns();
  const velk_clock_result c = velk_clock_period_ns();
  ASSERT_EQ(p.has_value(), p_ns.has_value());
  ASSERT_EQ(p.has_value(), c.ok);
  if (p) {
    EXPECT_EQ(ns(*p), *p_ns);
    EXPECT_EQ(*p_ns, c.ns);
  }
#ifdef __linux__
  // Linux always knows its monotonic clock's resolution.
  timespec res{};
  ASSERT_EQ(clock_getres(CLOCK_MONOTONIC, &res), 0);
  ASSERT_TRUE(p_ns.has_value());
  EXPECT_EQ(*p_ns, static_cast<std::uint64_t>(res.tv_sec) * 1000000000U + static_cast<std::uint64_t>(res.tv_nsec));
#endif
}

TEST(Clock, CounterMeasuresFromItsMaking) {
  const std::uint64_t before = velk_clock::elapsed_ns();
  const Counter c = velk_clock::counter();
  const Span first = velk_clock::count(c);
  const std::uint64_t mid = velk_clock::elapsed_ns();
  EXPECT_LE(ns(first), mid - before);

  // Counted again once the clock has moved on: a larger span, from the
  // same making; the counter itself is unchanged.
  while (velk_clock::elapsed_ns() == mid) {
  }
  const Counter copy = c;
  const Span second = velk_clock::count(c);
  const std::uint64_t after = velk_clock::elapsed_ns();
  EXPECT_GT(second, first);
  EXPECT_LE(ns(second), after - before);
  EXPECT_GE(velk_clock::count(copy), second);
}

TEST(Clock, SteadyClockServesStdChrono) {
  using velk_clock::Steady_clock;
  using namespace std::chrono_literals;
  const Steady_clock::time_point t0 = Steady_clock::now();
  std::this_thread::sleep_until(t0 + 2ms);
  const auto waited = std::chrono::duration_cast<std::chrono::microseconds>(Steady_clock::now() - t0);
  EXPECT_GE(waited, 2ms);

  std::mutex m;
  std::condition_variable cv;
  std::unique_lock lock{m};
  EXPECT_EQ(cv.wait_until(lock, Steady_clock::now() + 1ms), std::cv_status::timeout);
}

TEST(Clock, EntryPointsAnswerInCxx) {
  const velk_clock_result e = velk_clock_elapsed_ns();
  const velk_clock_result n = velk_clock_now_ns();
  EXPECT_TRUE(e.ok);
  EXPECT_TRUE(n.ok);
  EXPECT_LE(e.ns, velk_clock::elapsed_ns());
  EXPECT_LE(n.ns, velk_clock::now_ns());
}

// Every member from several threads at once: each thread sees its own
// readings in order.  Run under ThreadSanitizer (the tsan preset), this
// shows the calls free of data races.
TEST(Clock, ConcurrentCallsOfEveryMember) {
  constexpr int threads = 4;
  std::barrier sync{threads};
  const Counter shared = velk_clock::counter();
  // std::thread, joined by hand: libc++ 19 has std::jthread only as an
  // experimental feature.
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    pool.emplace_back([&] {
      sync.arrive_and_wait();
      std::uint64_t last_elapsed = 0;
      std::uint64_t last_now = 0;
      Span last_since = Span::zero;
      for (int i = 0; i < 2000; ++i) {
        const std::uint64_t before = velk_clock::elapsed_ns();
        const Counter mine = velk_clock::counter();
        const std::uint64_t readings[] = {
            ns(velk_clock::elapsed()),
            velk_clock::elapsed_ns(),
            velk_clock_elapsed_ns().ns,
        };
        for (const std::uint64_t e : readings) {
          ASSERT_GE(e, last_elapsed);
          last_elapsed = e;
        }
        const std::uint64_t nows[] = {
            velk::to_uint64_ns(velk_clock::now()),
            velk_clock::now_ns(),
            static_cast<std::uint64_t>(velk_clock::Steady_clock::now().time_since_epoch().count()),
            velk_clock_now_ns().ns,
        };
        for (const std::uint64_t n : nows) {
          ASSERT_GE(n, last_now);
          last_now = n;
        }
        ASSERT_EQ(velk_clock::period().has_value(), velk_clock::period_ns().has_value());
        const Span since = velk_clock::count(shared);
        ASSERT_GE(since, last_since);
        last_since = since;
        const Span taken = velk_clock::count(mine);
        ASSERT_LE(ns(taken), velk_clock::elapsed_ns() - before);
      }
    });
  }
  for (std::thread& t : pool) t.join();
}

}  // namespace
