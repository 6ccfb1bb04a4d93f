// The entry points' arithmetic and start-reading rules, driven with
// readings and failures that the real clock cannot produce.
#include "velk_clock_impl.hpp"

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <csignal>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using velk_clock::detail::Start;

constexpr std::uint64_t max64 = ~std::uint64_t{0};

// One answer of the fake clock: a timespec, or a failure.
struct Reading {
  std::int64_t sec = 0;
  std::int64_t nsec = 0;
  bool fails = false;
};
constexpr Reading fail{0, 0, true};

// Whether a timespec can hold the reading: a 32-bit time_t or long (i686)
// cannot hold the readings past 2^31 s or ns, which that system's clock
// cannot give either.  Cases beyond it are left out there.
bool representable(const Reading& r) { return std::in_range<time_t>(r.sec) && std::in_range<long>(r.nsec); }
bool representable(const std::vector<Reading>& rs) {
  return std::all_of(rs.begin(), rs.end(), [](const Reading& r) { return representable(r); });
}

// Answers with the readings it was given, in order, and counts the calls;
// past the end it fails.
class Script {
 public:
  explicit Script(std::vector<Reading> readings) : readings_{std::move(readings)} {}

  int gettime(timespec& t) { return next(t); }
  int getres(timespec& t) { return next(t); }

  // Every reading used, and not one more.
  [[nodiscard]] bool used_up() const { return calls_ == readings_.size(); }

 private:
  int next(timespec& t) {
    if (calls_++ >= readings_.size()) return -1;
    const Reading& r = readings_[calls_ - 1];
    if (r.fails) return -1;
    t.tv_sec = static_cast<time_t>(r.sec);
    t.tv_nsec = static_cast<long>(r.nsec);
    return 0;
  }

  std::vector<Reading> readings_;
  std::size_t calls_ = 0;
};

std::optional<std::uint64_t> value(velk_clock_result r) {
  if (!r.ok) {
    EXPECT_EQ(r.ns, 0U) << "a failed call carries no count";
    return std::nullopt;
  }
  return r.ns;
}

// One call of velk_clock_elapsed_ns: the clock reads it makes, and its
// result (nullopt: the call fails).
struct Call {
  std::vector<Reading> reads;
  std::optional<std::uint64_t> result;
};

struct Scenario {
  std::string name;
  std::vector<Call> calls;
};

TEST(ClockElapsed, FollowsTheStartReadingRules) {
  const std::vector<Scenario> scenarios = {
      {"start taken, then a negative nanosecond difference needs no borrow",
       {{{{100, 900000000}, {101, 100000000}}, 200000000}, {{{103, 0}}, 2100000000}}},
      {"readings in the clock's first second do not count as taken",
       {{{{0, 500}, {0, 700}}, 200},
        {{{0, 900000000}, {0, 900000250}}, 250},
        {{{1, 100}, {1, 400}}, 300},
        {{{3, 100}}, 2000000000}}},
      {"only tv_sec decides: a first-second reading with any tv_nsec",
       {{{{0, -5}, {0, 5}}, 10},
        {{{0, 2000000000}, {2, 1}}, 1},
        {{{2, 0}, {2, 7}}, 7},
        {{{3, 0}}, 1000000000}}},
      {"a start whose count is 0 modulo 2^64 cannot be stored and does not count as taken",
       {{{{18446744073, 709551616}, {18446744073, 709551617}}, 1},
        {{{18446744074, 0}, {18446744074, 5}}, 5},
        {{{18446744075, 0}}, 1000000000}}},
      {"a start past 2^64 ns is stored modulo 2^64",
       {{{{18446744074, 0}, {18446744074, 0}}, 0}, {{{18446744073, 709551616}}, max64 - 290448383}}},
      {"a negative tv_sec is taken too", {{{{-1, 0}, {-1, 0}}, 0}, {{{1, 0}}, 2000000000}}},
      {"a failed start read stores nothing; the next call takes the start",
       {{{fail}, std::nullopt}, {{{5, 0}, {5, 10}}, 10}, {{{6, 0}}, 1000000000}}},
      {"a failed current read keeps the start just taken",
       {{{{5, 0}, fail}, std::nullopt}, {{{6, 0}}, 1000000000}}},
      {"a failed read once taken; the start is unchanged",
       {{{{5, 0}, {5, 1}}, 1}, {{fail}, std::nullopt}, {{{7, 0}}, 2000000000}}},
      {"the difference wraps modulo 2^64: a reading past 2^64 ns",
       {{{{1, 0}, {1, 0}}, 0}, {{{18446744074, 0}}, 18446744073000000000U}}},
      {"the difference wraps modulo 2^64: a reading before the start",
       {{{{10, 0}, {10, 0}}, 0}, {{{9, 999999999}}, max64}}},
      {"a counter of 12000 ns counted at 5000 ns after a restarted start",
       {{{{0, 0}, {0, 12000}}, 12000}, {{{0, 100}, {0, 5100}}, 5000}}},
  };
  for (const Scenario& s : scenarios) {
    SCOPED_TRACE(s.name);
    if (!std::all_of(s.calls.begin(), s.calls.end(), [](const Call& c) { return representable(c.reads); })) {
      ASSERT_LT(sizeof(time_t), 8U) << "every reading fits a 64-bit timespec";
      continue;
    }
    Start start;
    for (std::size_t i = 0; i < s.calls.size(); ++i) {
      SCOPED_TRACE("call " + std::to_string(i + 1));
      Script clock{s.calls[i].reads};
      EXPECT_EQ(value(velk_clock::detail::elapsed_ns(clock, start)), s.calls[i].result);
      EXPECT_TRUE(clock.used_up()) << "the call made a different number of reads";
    }
  }
}

TEST(ClockNow, IsTheCountOfOneReading) {
  struct Case {
    Reading reading;
    std::optional<std::uint64_t> ns;
  };
  const Case cases[] = {
      {{0, 0}, 0},
      {{1, 5}, 1000000005},
      {{18446744073, 709551615}, max64},
      {{18446744074, 0}, 290448384},
      {{-1, 0}, max64 - 999999999},
      {{0, -1}, max64},
      {fail, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.reading.sec) + " s " + std::to_string(c.reading.nsec) + " ns");
    if (!representable(c.reading)) {
      ASSERT_LT(sizeof(time_t), 8U) << "every reading fits a 64-bit timespec";
      continue;
    }
    Script clock{{c.reading}};
    EXPECT_EQ(value(velk_clock::detail::now_ns(clock)), c.ns);
    EXPECT_TRUE(clock.used_up());
  }
}

TEST(ClockNow, LeavesTheStartReadingAlone) {
  Start start;
  Script now{{{5, 0}}};
  ASSERT_EQ(value(velk_clock::detail::now_ns(now)), 5000000000U);
  // Still not taken: the next elapsed call reads twice.
  Script clock{{{7, 0}, {7, 40}}};
  EXPECT_EQ(value(velk_clock::detail::elapsed_ns(clock, start)), 40U);
  EXPECT_TRUE(clock.used_up());
}

TEST(ClockPeriod, IsNoneForEveryInvalidResolution) {
  struct Case {
    Reading resolution;
    std::optional<std::uint64_t> ns;
  };
  const Case cases[] = {
      {{0, 0}, 0},
      {{0, 1}, 1},
      {{0, 999999999}, 999999999},
      {{1, 0}, 1000000000},
      {{5, 3}, 5000000003},
      {{18446744074, 0}, 290448384},
      {{0, 1000000000}, std::nullopt},
      {{0, -1}, std::nullopt},
      {{-1, 0}, std::nullopt},
      {{-1, 1000000000}, std::nullopt},
      {{INT64_MIN, 0}, std::nullopt},
      {{0, INT64_MIN}, std::nullopt},
      {fail, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.resolution.sec) + " s " + std::to_string(c.resolution.nsec) + " ns" +
                 (c.resolution.fails ? " (fails)" : ""));
    if (!representable(c.resolution)) {
      ASSERT_LT(sizeof(time_t), 8U) << "every reading fits a 64-bit timespec";
      continue;
    }
    Script clock{{c.resolution}};
    EXPECT_EQ(value(velk_clock::detail::period_ns(clock)), c.ns);
    EXPECT_TRUE(clock.used_up());
  }
}

// A call of velk_clock_elapsed_ns that another call interrupts: the other
// call runs to its end just before the first one's read number `at` (from
// 1), as a signal handler on the same thread would, or another thread that
// got in between.
struct Interleaving {
  std::string name;
  std::optional<std::uint64_t> preset;  // the start before the first call, if taken
  std::vector<Reading> outer_reads;
  std::size_t at;
  Call inner;
  std::optional<std::uint64_t> outer_result;
  Call later;  // a call after both: which start did they leave?
};

// What the signal handler works on: set before the signal is raised.
Start* interrupted_start = nullptr;
Script* inner_clock = nullptr;
velk_clock_result inner_result{};

extern "C" void run_inner_call(int) { inner_result = velk_clock::detail::elapsed_ns(*inner_clock, *interrupted_start); }

// Answers from its script, and runs the interrupting call just before the
// read number `at`, directly or through a signal handler.
class Interrupted {
 public:
  Interrupted(std::vector<Reading> reads, std::size_t at, bool by_signal)
      : clock_{std::move(reads)}, at_{at}, by_signal_{by_signal} {}

  int gettime(timespec& t) {
    if (++reads_ == at_) {
      if (by_signal_) {
        EXPECT_EQ(std::raise(SIGUSR1), 0);
      } else {
        run_inner_call(0);
      }
    }
    return clock_.gettime(t);
  }
  int getres(timespec& t) { return clock_.getres(t); }
  [[nodiscard]] bool used_up() const { return clock_.used_up(); }

 private:
  Script clock_;
  std::size_t at_;
  bool by_signal_;
  std::size_t reads_ = 0;
};

// Whichever call stores the start first, every call measures from that one
// start, and no call waits for another: an entry point that a signal
// handler calls while it interrupts the first call returns.
TEST(ClockElapsed, InterruptedFirstCallAndItsInterrupterAgreeOnOneStart) {
  const std::vector<Interleaving> cases = {
      {"the interrupter stores the start between the first call's look and its store",
       std::nullopt, {{6, 0}, {6, 20}}, 1,
       {{{5, 0}, {5, 10}}, 10}, 1000000020,
       {{{7, 0}}, 2000000000}},
      {"the interrupter comes after the first call stored the start",
       std::nullopt, {{6, 0}, {6, 20}}, 2,
       {{{6, 5}}, 5}, 20,
       {{{7, 0}}, 1000000000}},
      {"the interrupter reads in the clock's first second and stores nothing",
       std::nullopt, {{6, 0}, {6, 20}}, 1,
       {{{0, 100}, {0, 300}}, 200}, 20,
       {{{7, 0}}, 1000000000}},
      {"the interrupter's start read fails and stores nothing",
       std::nullopt, {{6, 0}, {6, 20}}, 1,
       {{fail}, std::nullopt}, 20,
       {{{7, 0}}, 1000000000}},
      {"a start already taken is used as it is by both",
       4000000000, {{6, 0}}, 1,
       {{{5, 0}}, 1000000000}, 2000000000,
       {{{7, 0}}, 3000000000}},
  };
  struct sigaction action{};
  action.sa_handler = run_inner_call;
  sigemptyset(&action.sa_mask);
  struct sigaction old{};
  ASSERT_EQ(sigaction(SIGUSR1, &action, &old), 0);
  for (const bool by_signal : {false, true}) {
    SCOPED_TRACE(by_signal ? "from a signal handler" : "from another call");
    for (const Interleaving& c : cases) {
      SCOPED_TRACE(c.name);
      Start start;
      if (c.preset) start.ns.store(*c.preset);
      Script inner{c.inner.reads};
      interrupted_start = &start;
      inner_clock = &inner;
      inner_result = {};
      Interrupted outer{c.outer_reads, c.at, by_signal};
      EXPECT_EQ(value(velk_clock::detail::elapsed_ns(outer, start)), c.outer_result);
      EXPECT_TRUE(outer.used_up());
      EXPECT_TRUE(inner.used_up()) << "the interrupting call did not run, or made a different number of reads";
      EXPECT_EQ(value(inner_result), c.inner.result);
      Script later{c.later.reads};
      EXPECT_EQ(value(velk_clock::detail::elapsed_ns(later, start)), c.later.result);
      EXPECT_TRUE(later.used_up());
    }
  }
  ASSERT_EQ(sigaction(SIGUSR1, &old, nullptr), 0);
}

// Every read answers (1 s, k ns) for k = 0, 1, 2, ... in the order of the
// reads, from whichever thread; each thread remembers its own last k.
struct Ticking {
  std::atomic<std::int64_t> k{0};
  int gettime(timespec& t) {
    last = k.fetch_add(1, std::memory_order_relaxed);
    t.tv_sec = 1;
    t.tv_nsec = static_cast<long>(last);
    return 0;
  }
  int getres(timespec&) { return -1; }
  static thread_local std::int64_t last;
};
thread_local std::int64_t Ticking::last = 0;

// Calls racing to take the start all measure from one start reading, the
// same one that every later call measures from.
TEST(ClockElapsed, RacingCallsAgreeOnOneStart) {
  constexpr int threads = 8;
  for (int trial = 0; trial < 100; ++trial) {
    Start start;
    Ticking clock;
    std::barrier sync{threads};
    std::vector<std::uint64_t> origin(threads);
    std::vector<std::thread> pool;  // not jthread: experimental in libc++ 19
    for (int i = 0; i < threads; ++i) {
      pool.emplace_back([&, i] {
        sync.arrive_and_wait();
        const velk_clock_result r = velk_clock::detail::elapsed_ns(clock, start);
        ASSERT_TRUE(r.ok);
        // The start this call measured from: its last reading minus the result.
        origin[static_cast<std::size_t>(i)] = 1000000000 + static_cast<std::uint64_t>(Ticking::last) - r.ns;
      });
    }
    for (std::thread& t : pool) t.join();
    const velk_clock_result later = velk_clock::detail::elapsed_ns(clock, start);
    ASSERT_TRUE(later.ok);
    const std::uint64_t taken = 1000000000 + static_cast<std::uint64_t>(Ticking::last) - later.ns;
    for (const std::uint64_t o : origin) ASSERT_EQ(o, taken) << "trial " << trial;
  }
}

}  // namespace
