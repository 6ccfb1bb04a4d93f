// The fast counter's arithmetic and calibration, driven with counters and
// clocks that real hardware cannot be made to produce: drifting, frozen,
// running backwards, stating the wrong frequency, failing half-way.
#include "velk_clock_fast_impl.hpp"

#include <gtest/gtest.h>

#include <barrier>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fast = velk_clock::detail::fast;

constexpr std::uint64_t max64 = std::numeric_limits<std::uint64_t>::max();

// The exact bits shift..shift+63 of a * b, by shifting and adding, one bit
// of b at a time: slow, and independent of both forms under test.
std::uint64_t reference_mul_shift(std::uint64_t a, std::uint64_t b, unsigned shift) {
  std::uint64_t hi = 0;
  std::uint64_t lo = 0;
  for (int bit = 63; bit >= 0; --bit) {
    hi = hi << 1 | lo >> 63;
    lo <<= 1;
    if ((b >> bit & 1U) != 0) {
      const std::uint64_t sum = lo + a;
      hi += sum < lo ? 1 : 0;
      lo = sum;
    }
  }
  return shift == 0 ? lo : (lo >> shift | hi << (64 - shift));
}

TEST(FastScale, MultiplyAndShiftKeepEveryBitOfTheProduct) {
  struct Case {
    std::uint64_t ticks;
    std::uint64_t mult;
    unsigned shift;
  };
  const Case cases[] = {
      {0, 0, 0},
      {0, (std::uint64_t{1} << 56) - 1, 63},
      {1, 1, 0},
      {max64, 1, 0},
      {max64, 1, 1},
      {max64, (std::uint64_t{1} << 56) - 1, 0},
      {max64, (std::uint64_t{1} << 56) - 1, 56},
      {max64, (std::uint64_t{1} << 56) - 1, 63},
      {max64 - 1, 0x00ffffffffffffffU, 32},
      // Carries out of the low word's middle column.
      {0xffffffff00000000U, 0x00ffffff00000001U, 31},
      {0x00000000ffffffffU, 0x00000000ffffffffU, 1},
      {0x80000000ffffffffU, 0x0080000000000001U, 55},
      {2500000000U, 0x00cccccccccccccdU, 57},  // 2.5e9 ticks of 0.4 ns
      {62500000, std::uint64_t{1} << 55, 51},  // 62.5 MHz: 16 ns per tick
      {0x123456789abcdef0U, 0x00fedcba98765432U, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.ticks) + " * " + std::to_string(c.mult) + " >> " + std::to_string(c.shift));
    const std::uint64_t expected = reference_mul_shift(c.ticks, c.mult, c.shift);
    EXPECT_EQ(fast::mul_shift(c.ticks, c.mult, c.shift), expected);
    EXPECT_EQ(fast::mul_shift_32(c.ticks, c.mult, c.shift), expected);
    EXPECT_EQ(fast::to_ns(c.ticks, fast::pack(VELK_CLOCK_FAST_TSC, {c.mult, c.shift})), expected);
  }
  // Every shift, on operands whose product fills all 128 bits.
  for (unsigned shift = 0; shift < 64; ++shift) {
    SCOPED_TRACE(shift);
    EXPECT_EQ(fast::mul_shift_32(max64 - 12345, 0x00f0f0f0f0f0f0f1U, shift),
              reference_mul_shift(max64 - 12345, 0x00f0f0f0f0f0f0f1U, shift));
    EXPECT_EQ(fast::mul_shift(0xdeadbeefcafef00dU, 0x00abcdef01234567U, shift),
              reference_mul_shift(0xdeadbeefcafef00dU, 0x00abcdef01234567U, shift));
  }
}

TEST(FastScale, WordHoldsSourceScaleAndShift) {
  struct Case {
    int source;
    fast::Scale scale;
  };
  const Case cases[] = {
      {VELK_CLOCK_FAST_MONOTONIC, {1, 0}},
      {VELK_CLOCK_FAST_TSC, {(std::uint64_t{1} << 56) - 1, 63}},
      {VELK_CLOCK_FAST_VIRTUAL_COUNTER, {std::uint64_t{1} << 55, 51}},
      {VELK_CLOCK_FAST_TSC, {1, 1}},
  };
  for (const Case& c : cases) {
    const std::uint64_t w = fast::pack(c.source, c.scale);
    EXPECT_NE(w, fast::not_calibrated);
    EXPECT_EQ(fast::source_of(w), c.source);
    EXPECT_EQ(fast::scale_of(w).mult, c.scale.mult);
    EXPECT_EQ(fast::scale_of(w).shift, c.scale.shift);
  }
}

// Today's clock through the fast path: a tick is a nanosecond, exactly, at
// every magnitude.
TEST(FastScale, FallbackTakesTicksAsNanoseconds) {
  EXPECT_EQ(fast::source_of(fast::monotonic_word), VELK_CLOCK_FAST_MONOTONIC);
  const std::uint64_t counts[] = {0, 1, 999999999, max64 / 2, max64 - 1, max64};
  for (const std::uint64_t t : counts) {
    EXPECT_EQ(fast::to_ns(t, fast::monotonic_word), t);
  }
}

TEST(FastScale, PeriodsBecomeTheMostPreciseScale) {
  struct Case {
    double ns_per_tick;
    std::uint64_t ticks;
    std::uint64_t ns;  // ticks * ns_per_tick, rounded down
  };
  const Case cases[] = {
      {0.4, 2500000000U, 1000000000U},            // 2.5 GHz TSC
      {1.0 / 3.0, 3000000000U, 999999999U},       // 3 GHz, just under (the scale is rounded)
      {16, 62500000, 1000000000},                 // qemu's 62.5 MHz counter, exactly
      {1, max64, max64},                          // 1 GHz (ARMv8.6), exactly
      {125.0 / 3.0, 24000000, 999999999},         // 24 MHz, just under
      {1e6, 1000, 1000000000},                    // a 1 kHz counter
      {1e-3, 1000000000000U, 1000000000},         // 1 THz
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ns_per_tick);
    const fast::Scale s = fast::scale_for(c.ns_per_tick);
    ASSERT_NE(s.mult, 0U);
    EXPECT_LT(s.mult, std::uint64_t{1} << fast::mult_bits);
    EXPECT_LE(s.shift, 63U);
    // The most precise: doubling the multiplier would not fit.
    if (s.shift < 63) {
      EXPECT_GE(s.mult, std::uint64_t{1} << (fast::mult_bits - 2));
    }
    const std::uint64_t got = fast::mul_shift(c.ticks, s.mult, s.shift);
    EXPECT_LE(got > c.ns ? got - c.ns : c.ns - got, 1U) << got;
  }
  for (const double bad : {0.0, -1.0, 72057594037927936.0, std::numeric_limits<double>::infinity(),
                           std::numeric_limits<double>::quiet_NaN(), 1e-30}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(fast::scale_for(bad).mult, 0U);
  }
}

// A machine whose monotonic clock is `now` (ns) and whose counter runs at
// `period` ns per tick until `change_at`, and at `period_after` from then.
// Every read costs `cost` ns.
struct Machine {
  bool usable_ = true;
  double period = 0.4;
  double period_after = 0.4;
  std::uint64_t change_at = max64;
  double nominal = 0;
  std::uint64_t cost = 20;
  int fail_gettime = -1;  // the index of the one gettime call that fails
  bool frozen = false;
  bool backwards = false;
  int source = VELK_CLOCK_FAST_TSC;
  std::uint64_t quantum = 1;  // the counter sees time in steps of this many ns

  std::uint64_t now = 5000000000U;
  int gettimes = 0;
  int reads = 0;
  int pauses = 0;

  bool usable() const { return usable_; }
  double nominal_ns_per_tick() const { return nominal; }
  std::uint64_t ticks() {
    ++reads;
    now += cost;
    if (frozen) return 1000;
    const std::uint64_t seen = now / quantum * quantum;
    double t = 0;
    if (seen < change_at) {
      t = static_cast<double>(seen) / period;
    } else {
      t = static_cast<double>(change_at) / period + static_cast<double>(seen - change_at) / period_after;
    }
    const auto ticks = static_cast<std::uint64_t>(t);
    return backwards ? max64 - ticks : ticks;
  }
  int gettime(timespec& t) {
    now += cost;
    if (gettimes++ == fail_gettime) return -1;
    t.tv_sec = static_cast<time_t>(now / 1000000000U);
    t.tv_nsec = static_cast<long>(now % 1000000000U);
    return 0;
  }
  void pause(std::uint64_t ns) {
    ++pauses;
    now += ns;
  }
};

// How far the calibrated scale is from the machine's true period, in ppm.
double scale_error_ppm(std::uint64_t word, double period) {
  const auto ticks = static_cast<std::uint64_t>(1e9 / period);
  const double ns = static_cast<double>(fast::to_ns(ticks, word));
  return std::fabs(ns - static_cast<double>(ticks) * period) / (static_cast<double>(ticks) * period) * 1e6;
}

TEST(FastCalibration, ChoosesTheCounterOnlyWhenItKeepsTime) {
  struct Case {
    const char* name;
    Machine m;
    int source;
    double max_error_ppm;  // of the scale, when the counter is chosen
  };
  // The two windows meet 5 ms after the first sample.
  constexpr std::uint64_t second_window = 5000000000U + 5000000U;
  const Case cases[] = {
      {"steady 2.5 GHz", {}, VELK_CLOCK_FAST_TSC, 20},
      {"steady 3 GHz", {.period = 1.0 / 3.0, .period_after = 1.0 / 3.0}, VELK_CLOCK_FAST_TSC, 20},
      {"50 ppm between windows", {.period_after = 0.4 * (1 + 50e-6), .change_at = second_window},
       VELK_CLOCK_FAST_TSC, 50},
      {"250 ppm between windows", {.period_after = 0.4 * (1 + 250e-6), .change_at = second_window},
       VELK_CLOCK_FAST_MONOTONIC, 0},
      {"rate halves in the second window", {.period_after = 0.8, .change_at = second_window},
       VELK_CLOCK_FAST_MONOTONIC, 0},
      {"not invariant", {.usable_ = false}, VELK_CLOCK_FAST_MONOTONIC, 0},
      {"frozen", {.frozen = true}, VELK_CLOCK_FAST_MONOTONIC, 0},
      {"running backwards", {.backwards = true}, VELK_CLOCK_FAST_MONOTONIC, 0},
      {"reads too slow to measure it", {.cost = 200000}, VELK_CLOCK_FAST_MONOTONIC, 0},
      {"stated frequency right", {.period = 16, .period_after = 16, .nominal = 16,
                                  .source = VELK_CLOCK_FAST_VIRTUAL_COUNTER},
       VELK_CLOCK_FAST_VIRTUAL_COUNTER, 0},
      {"stated frequency right, slow reads", {.period = 16, .period_after = 16, .nominal = 16, .cost = 200000,
                                              .source = VELK_CLOCK_FAST_VIRTUAL_COUNTER},
       VELK_CLOCK_FAST_VIRTUAL_COUNTER, 0},
      // qemu's aarch64 counter: 62.5 MHz, moving a whole microsecond at a
      // time, so a reading lags by up to 1 us (200 ppm of a window).
      {"stated frequency right, microsecond steps", {.period = 16, .period_after = 16, .nominal = 16,
                                                     .source = VELK_CLOCK_FAST_VIRTUAL_COUNTER, .quantum = 1000},
       VELK_CLOCK_FAST_VIRTUAL_COUNTER, 0},
      {"microsecond steps and no stated frequency", {.quantum = 1000}, VELK_CLOCK_FAST_MONOTONIC, 0},
      {"stated frequency 500 ppm off", {.period = 16, .period_after = 16, .nominal = 16 * (1 + 500e-6),
                                        .source = VELK_CLOCK_FAST_VIRTUAL_COUNTER},
       VELK_CLOCK_FAST_MONOTONIC, 0},
      {"stated frequency 2x off", {.period = 16, .period_after = 16, .nominal = 32,
                                   .source = VELK_CLOCK_FAST_VIRTUAL_COUNTER},
       VELK_CLOCK_FAST_MONOTONIC, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Machine m = c.m;
    const std::uint64_t word = fast::calibrate(m);
    EXPECT_EQ(fast::source_of(word), c.source);
    if (c.source != VELK_CLOCK_FAST_MONOTONIC) {
      EXPECT_LE(scale_error_ppm(word, c.m.period), c.max_error_ppm);
    } else {
      EXPECT_EQ(word, fast::monotonic_word);
    }
    if (!c.m.usable_) {
      EXPECT_EQ(m.reads + m.gettimes + m.pauses, 0) << "an unusable counter costs nothing";
    } else if (c.source != VELK_CLOCK_FAST_MONOTONIC) {
      EXPECT_EQ(m.pauses, 2) << "one attempt, two windows";
    }
  }
}

// A stated frequency is taken as stated, not as measured.
TEST(FastCalibration, StatedFrequencyGivesTheExactScale) {
  Machine m{.period = 16, .period_after = 16, .nominal = 16, .source = VELK_CLOCK_FAST_VIRTUAL_COUNTER};
  const std::uint64_t word = fast::calibrate(m);
  ASSERT_EQ(fast::source_of(word), VELK_CLOCK_FAST_VIRTUAL_COUNTER);
  EXPECT_EQ(fast::to_ns(62500000, word), 1000000000U);
  EXPECT_EQ(fast::to_ns(1, word), 16U);
}

// A monotonic read that fails anywhere in the calibration gives today's
// clock: never a scale from a half-measured window.
TEST(FastCalibration, FailedReadAnywhereGivesTodaysClock) {
  Machine probe;
  (void)fast::calibrate(probe);
  ASSERT_GT(probe.gettimes, 0);
  for (int i = 0; i < probe.gettimes; ++i) {
    SCOPED_TRACE(i);
    Machine m{.fail_gettime = i};
    EXPECT_EQ(fast::calibrate(m), fast::monotonic_word);
  }
}

// Imprecise attempts are retried a bounded number of times, then given up.
TEST(FastCalibration, GivesUpAfterAFewImpreciseAttempts) {
  Machine m{.cost = 200000};
  EXPECT_EQ(fast::calibrate(m), fast::monotonic_word);
  EXPECT_EQ(m.pauses, 2 * fast::attempts);
}

TEST(FastCalibration, OnceCalibratedTheWordIsKept) {
  std::atomic<std::uint64_t> state{fast::not_calibrated};
  Machine first;
  const std::uint64_t word = fast::word_in_force(state, first);
  EXPECT_EQ(fast::source_of(word), VELK_CLOCK_FAST_TSC);
  EXPECT_EQ(state.load(), word);
  Machine second{.usable_ = false};
  EXPECT_EQ(fast::word_in_force(state, second), word);
  EXPECT_EQ(second.reads + second.gettimes + second.pauses, 0) << "no second calibration";
}

// Threads that find no calibration each make their own; all end up with
// the one that was published first.
TEST(FastCalibration, RacingCalibrationsAgreeOnOneWord) {
  constexpr int threads = 4;
  for (int trial = 0; trial < 20; ++trial) {
    std::atomic<std::uint64_t> state{fast::not_calibrated};
    std::barrier sync{threads};
    std::vector<std::uint64_t> words(threads);
    std::vector<std::thread> pool;  // not jthread: experimental in libc++ 19
    for (int i = 0; i < threads; ++i) {
      pool.emplace_back([&, i] {
        // Each thread's machine has a different rate, so each calibration
        // gives a different word.
        const double period = 0.3 + 0.01 * i;
        Machine m{.usable_ = i != 3, .period = period, .period_after = period};
        sync.arrive_and_wait();
        words[static_cast<std::size_t>(i)] = fast::word_in_force(state, m);
      });
    }
    for (std::thread& t : pool) t.join();
    const std::uint64_t kept = state.load();
    ASSERT_NE(kept, fast::not_calibrated);
    for (const std::uint64_t w : words) ASSERT_EQ(w, kept) << "trial " << trial;
  }
}

}  // namespace
