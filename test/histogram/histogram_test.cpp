/*
 * Checks the histogram from its layout to its printed line: which layouts it refuses, how its
 * steps divide the range, what it records or merges, and what it answers from the counts. Each
 * test fills its own histograms, so the tests can run in any order. Random samples come from fixed
 * seeds, and the answers are held against the sorted samples, a recording made value by value, or
 * one histogram that took everything. A refused value must show up in the out-of-range or overflow
 * count and leave the total alone.
 */
#include <velk/histogram.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using velk::Histogram;
using velk::Span;

// The highest value a layout may be asked to track; one more is refused at construction.
constexpr std::uint64_t top63 = (std::uint64_t{1} << 63) - 1;

TEST(Histogram, RefusesLayoutsItCannotKeep) {
  struct Case {
    std::uint64_t lowest, highest;
    int digits;
  };
  // Digits must be 1 to 5, the lowest value at least 1, and the highest at least twice the lowest:
  // 10 to 19 fails where 10 to 20 passes below. The last case fails on its combination, since the
  // same highest value and digits are accepted with a lowest value of 1.
  const Case bad[] = {{1, 1000, 0}, {1, 1000, 6}, {0, 1000, 3}, {10, 19, 3}, {1, top63 + 1, 3},
                      {1, ~std::uint64_t{0}, 3}, {std::uint64_t{1} << 45, top63, 5}};
  for (const Case& c : bad) {
    SCOPED_TRACE(testing::Message() << c.lowest << ".." << c.highest << " " << c.digits);
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_THROW((Histogram{Span{c.lowest}, Span{c.highest}, c.digits}), std::invalid_argument);
  }
  EXPECT_NO_THROW((Histogram{Span{10}, Span{20}, 3}));
  EXPECT_NO_THROW((Histogram{Span{1}, Span{top63}, 5}));
}

// The top is at least the highest trackable value for every layout edge:
// each power of two and its neighbours, at every precision.
TEST(Histogram, RecordsTheHighestTrackableAtEveryEdge) {
  for (int digits = 1; digits <= 5; ++digits) {
    for (int k = 1; k <= 62; ++k) {
      for (const std::uint64_t highest : {(std::uint64_t{1} << k) - 1, std::uint64_t{1} << k, (std::uint64_t{1} << k) + 1}) {
        // For k = 1 the first candidate is 1, less than twice the lowest value, and the
        // constructor would throw.
        if (highest < 2) continue;
        SCOPED_TRACE(testing::Message() << highest << " at " << digits << " digits");
        Histogram h{Span{1}, Span{highest}, digits};
        ASSERT_GE(h.highest_recordable(), Span{highest});
        ASSERT_TRUE(h.record(Span{highest}));
        // The answer is the exact maximum, not the end of its step: at 1 digit, 2^62 + 1 lies in a
        // step 2^58 wide.
        ASSERT_EQ(h.value_at_percentile(100), Span{highest});
      }
    }
  }
  // At 3 digits the steps of 1 ns cover 0 to 2047, so 2048 is the first value that needs counts
  // beyond them.
  Histogram small{Span{1}, Span{2048}, 3};
  EXPECT_TRUE(small.record(Span{2048}));
}

TEST(Histogram, FootprintAsStated) {
  // 1 μs to 1 h at 3 digits: 24 * 1024 counts; 1 ns to 1 h, 33 * 1024.
  const Histogram h{Span::microsecond, Span::hour, 3};
  // An hour is 3.6 * 10^12 ns and takes 42 bits. From 1 ns, 2048 counts cover the first 11 bits
  // and each of the other 31 adds 1024, which makes 33 * 1024. From 1 μs the smallest step is 512
  // ns, nine bits up, which leaves 24 * 1024. A count takes 8 bytes.
  EXPECT_EQ(h.memory_bytes(), 24u * 1024u * 8u);
  EXPECT_EQ(h.counts().size(), 24u * 1024u);
  const Histogram d;
  EXPECT_EQ(d.counts().size(), 33u * 1024u);
  EXPECT_EQ(d.memory_bytes(), 270336u);
  EXPECT_EQ(d.lowest_discernible(), Span{1});
  EXPECT_EQ(d.highest_trackable(), Span::hour);
  EXPECT_EQ(d.significant_digits(), 3);
  EXPECT_GE(d.highest_recordable(), Span::hour);
}

// Steps: every value lies in its step; steps tile the range without gaps,
// and a step is never wider than the precision allows.
TEST(Histogram, StepsTileTheRange) {
  struct Layout {
    std::uint64_t lowest, highest;
    int digits;
  };
  const Layout layouts[] = {{1, 3600000000000, 3}, {1000, 3600000000000, 3}, {1, top63, 1},
                            {1, top63, 2},          {7, 1000000, 4},         {1, top63, 5}};
  for (const Layout& l : layouts) {
    SCOPED_TRACE(testing::Message() << l.lowest << ".." << l.highest << " " << l.digits);
    const Histogram h{Span{l.lowest}, Span{l.highest}, l.digits};
    EXPECT_GE(h.highest_recordable(), Span{l.highest});
    EXPECT_EQ(h.step_lowest(0), Span{0});
    const double bound = 1.0 / std::pow(10.0, l.digits);
    // Step 0 starts at zero, so its highest value plus one is its width. That is a power of two no
    // larger than the lowest discernible value: 512 for 1000, and 4 for 7.
    const auto smallest_step = static_cast<double>(Span::to_uint64_ns(h.step_highest(0)) + 1);
    // Stops one short of the last step, because the body looks at the start of step i + 1; the
    // last step's end is checked after the loop.
    for (std::size_t i = 0; i + 1 < h.counts().size(); ++i) {
      const Span lo = h.step_lowest(i), hi = h.step_highest(i);
      ASSERT_LE(lo, hi) << i;
      ASSERT_EQ(Span::to_uint64_ns(hi) + 1, Span::to_uint64_ns(h.step_lowest(i + 1))) << i;
      ASSERT_EQ(h.lowest_equivalent(hi), lo) << i;
      ASSERT_EQ(h.highest_equivalent(lo), hi) << i;
      // The distance between the ends, one less than the number of values in the step, which is
      // why the smallest step is reduced by one below. A step of 1000 to 1003 has width 3.
      const auto width = static_cast<double>(Span::to_uint64_ns(hi) - Span::to_uint64_ns(lo));
      // Within 10^-digits of the value, or no wider than the smallest step.
      ASSERT_LE(width, std::max(bound * static_cast<double>(Span::to_uint64_ns(lo)), smallest_step - 1)) << i;
    }
    EXPECT_EQ(h.step_highest(h.counts().size() - 1), h.highest_recordable());
  }
}

TEST(Histogram, RecordsEdgesAndRefusesAboveTheTop) {
  Histogram h{Span{1}, Span{top63}, 3};
  EXPECT_EQ(h.highest_recordable(), Span{top63});
  EXPECT_TRUE(h.record(Span{0}));
  EXPECT_TRUE(h.record(Span{top63}));
  EXPECT_FALSE(h.record(Span{top63 + 1}));
  EXPECT_FALSE(h.record(Span::longest, 5));
  EXPECT_EQ(h.total_count(), 2u);
  // A refusal adds the count it was given: one for 2^63 and five for the longest span.
  EXPECT_EQ(h.out_of_range_count(), 6u);
  EXPECT_EQ(h.min(), Span{0});
  EXPECT_EQ(h.max(), Span{top63});
  EXPECT_EQ(h.value_at_percentile(100), Span{top63});
  EXPECT_EQ(h.value_at_percentile(50), Span{0});

  Histogram hour;  // 1 ns .. 1 h: the top is the last bucket's end, above 1 h
  // The top is 2^42 - 1 ns, about 73 minutes. Values between the hour and this top are still
  // taken, and the value after it is refused.
  const Span top = hour.highest_recordable();
  EXPECT_TRUE(hour.record(top));
  EXPECT_FALSE(hour.record(Span{Span::to_uint64_ns(top) + 1}));
  EXPECT_EQ(hour.count_at(top), 1u);
  // A value above the top has no step, so its count is 0 rather than that of the last step.
  EXPECT_EQ(hour.count_at(Span{Span::to_uint64_ns(top) + 1}), 0u);
}

TEST(Histogram, EmptyAnswersZeros) {
  const Histogram h;
  EXPECT_TRUE(h.empty());
  EXPECT_EQ(h.min(), Span{});
  EXPECT_EQ(h.max(), Span{});
  EXPECT_EQ(h.mean(), Span{});
  EXPECT_EQ(h.stddev(), Span{});
  EXPECT_EQ(h.value_at_percentile(50), Span{});
  // With no values recorded nothing lies above the limit, so this answer is 100, not zero like the
  // others.
  EXPECT_EQ(h.percentile_below(Span{5}), 100.0);
  EXPECT_TRUE(h.percentiles().empty());
  EXPECT_EQ(std::ranges::distance(h.recorded()), 0);
}

// The error bound, on exact quantiles of sorted samples: never below, and
// above by at most the step's relative width.
struct Distribution {
  const char* name;
  // The makers share one signature so that they fit in a table, which is why those without
  // randomness take the generator too.
  std::vector<std::uint64_t> (*make)(std::mt19937_64&);
};

std::vector<std::uint64_t> uniform(std::mt19937_64& g) {
  std::uniform_int_distribution<std::uint64_t> d{1, 10000000};
  std::vector<std::uint64_t> v(20000);
  for (auto& x : v) x = d(g);
  return v;
}
std::vector<std::uint64_t> log_normal(std::mt19937_64& g) {
  std::lognormal_distribution<double> d{11.0, 1.5};  // median about 60 μs, long tail
  std::vector<std::uint64_t> v(20000);
  // The cap of 3 * 10^12 ns, 50 minutes, keeps the tail inside the one hour layout, where the
  // caller asserts that each value is recorded.
  for (auto& x : v) x = static_cast<std::uint64_t>(std::min(d(g), 3.0e12));
  return v;
}
std::vector<std::uint64_t> bimodal(std::mt19937_64& g) {
  std::normal_distribution<double> fast{50000, 2000}, slow{20000000, 500000};
  std::bernoulli_distribution pick{0.95};
  std::vector<std::uint64_t> v(20000);
  // A normal distribution has no lower limit, and converting a negative double to an unsigned
  // integer is undefined, so the draw is raised to at least 1.
  for (auto& x : v) x = static_cast<std::uint64_t>(std::max(1.0, pick(g) ? fast(g) : slow(g)));
  return v;
}
std::vector<std::uint64_t> one_value(std::mt19937_64&) { return std::vector<std::uint64_t>(1000, 123457); }
std::vector<std::uint64_t> at_the_top(std::mt19937_64&) {
  // Everything at the last values the histogram keeps (1 h layout).
  const Histogram h;
  const std::uint64_t top = Span::to_uint64_ns(h.highest_recordable());
  std::vector<std::uint64_t> v;
  for (std::uint64_t i = 0; i < 500; ++i) v.push_back(top - i * 1000);
  return v;
}

TEST(Histogram, NeverUnderReportsAndStaysWithinTheBound) {
  const Distribution dists[] = {{"uniform", uniform},
                                {"log-normal", log_normal},
                                {"bimodal", bimodal},
                                {"one value", one_value},
                                {"at the top", at_the_top}};
  const double percentiles[] = {0, 0.1, 1, 10, 25, 50, 75, 90, 95, 99, 99.5, 99.9, 99.99, 99.999, 100};
  for (int digits = 1; digits <= 5; ++digits) {
    // Twice 10^digits is rounded up to a power of two, and a step is at most one part in half of
    // that. For 3 digits, 2000 becomes 2048 and the bound is 1/1024; for 1 digit, 20 becomes 32
    // and the bound is 1/16.
    const double bound = 1.0 / std::exp2(std::ceil(std::log2(2 * std::pow(10.0, digits))) - 1);
    for (const Distribution& d : dists) {
      SCOPED_TRACE(testing::Message() << d.name << ", " << digits << " digits");
      // Seeded anew for each pair, so a distribution gives the same samples at each precision.
      std::mt19937_64 g{42};
      std::vector<std::uint64_t> v = d.make(g);
      Histogram h{Span{1}, Span::hour, digits};
      for (auto x : v) ASSERT_TRUE(h.record(Span{x}));
      std::ranges::sort(v);
      EXPECT_EQ(h.total_count(), v.size());
      EXPECT_EQ(h.min(), Span{v.front()});
      EXPECT_EQ(h.max(), Span{v.back()});
      for (double p : percentiles) {
        // Ranks start at 1 and indices at 0: p50 of 20000 values has rank 10000, at index 9999.
        // This needs a rank of at least 1 at p0 as well, or the index would wrap.
        const std::uint64_t exact = v[static_cast<std::size_t>(velk::quantile_rank(p / 100, v.size()) - 1)];
        const std::uint64_t got = Span::to_uint64_ns(h.value_at_percentile(p));
        EXPECT_GE(got, exact) << "p" << p;
        EXPECT_LE(static_cast<double>(got - exact), bound * static_cast<double>(exact)) << "p" << p;
      }
      // The mean and deviation from the steps' middles, within the bound.
      long double sum = 0;
      for (auto x : v) sum += static_cast<long double>(x);
      const auto mean = static_cast<double>(sum / static_cast<long double>(v.size()));
      // The added 1 allows for rounding to whole nanoseconds.
      EXPECT_NEAR(static_cast<double>(Span::to_uint64_ns(h.mean())), mean, bound * mean + 1);
      const auto s = velk::summarize_sorted(std::vector<Span>(v.begin(), v.end()) /* exact */);
      // The tolerance follows the mean, not the deviation: equal values have a deviation of zero,
      // yet the middle of their step can lie away from them.
      EXPECT_NEAR(static_cast<double>(Span::to_uint64_ns(h.stddev())),
                  static_cast<double>(Span::to_uint64_ns(s.stddev)), bound * mean + 1);
    }
  }
}

TEST(Histogram, PercentileBelowCountsWholeSteps) {
  Histogram h{Span{1}, Span{1000000}, 2};  // steps of 1 below 256, 2 to 512, 4 to 1024
  for (std::uint64_t v = 1; v <= 100; ++v) h.record(Span{v});
  EXPECT_EQ(h.percentile_below(Span{50}), 50.0);
  EXPECT_EQ(h.percentile_below(Span{0}), 0.0);
  EXPECT_EQ(h.percentile_below(Span{100}), 100.0);
  EXPECT_EQ(h.percentile_below(Span::longest), 100.0);
  EXPECT_EQ(h.count_at_or_below(Span{10}), 10u);
  // The total is now 200, half of it at 1000. Asking below 999 therefore gives 50 %, while 1000
  // takes in its whole step and gives 100 %.
  h.record(Span{1000}, 100);
  // 1000 shares its step with 1000..1003: all below counts it whole.
  EXPECT_EQ(h.lowest_equivalent(Span{1001}), Span{1000});
  EXPECT_EQ(h.highest_equivalent(Span{1001}), Span{1003});
  EXPECT_EQ(h.equivalent_range(Span{1001}), Span{4});
  EXPECT_TRUE(h.equivalent(Span{1000}, Span{1003}));
  EXPECT_FALSE(h.equivalent(Span{1000}, Span{1004}));
  EXPECT_FALSE(h.equivalent(Span{999}, Span{1000}));
  EXPECT_EQ(h.percentile_below(Span{1000}), 100.0);
  EXPECT_EQ(h.percentile_below(Span{999}), 50.0);
  EXPECT_EQ(h.value_at_percentile(50), Span{100});
  // The rank is 101, the first of the thousands. Their step ends at 1003, but the answer stops at
  // the largest value recorded.
  EXPECT_EQ(h.value_at_percentile(50.5), Span{1000});  // capped at the exact max
}

TEST(Histogram, RecordWithCountAndSaturation) {
  Histogram h;
  h.record(Span{10}, 3);
  h.record(Span{20}, 0);
  EXPECT_EQ(h.total_count(), 3u);
  EXPECT_EQ(h.max(), Span{10});  // a zero count records nothing
  // A count that would take the total past 2^64 - 1 is refused whole.
  EXPECT_FALSE(h.record(Span{10}, ~std::uint64_t{0}));
  EXPECT_EQ(h.total_count(), 3u);
  EXPECT_EQ(h.overflow_count(), ~std::uint64_t{0});
  // With 3 already held this brings the total to exactly 2^64 - 1, the largest that is accepted.
  EXPECT_TRUE(h.record(Span{10}, ~std::uint64_t{0} - 3));
  EXPECT_EQ(h.count_at(Span{10}), ~std::uint64_t{0});
}

TEST(Histogram, CorrectedRecordingFillsTheMissedSends) {
  Histogram h;
  // A 1 ms stall while sending every 100 μs: 900, 800, ... 100 μs were
  // missed too.
  EXPECT_TRUE(h.record_corrected(Span::millisecond, 100 * Span::microsecond));
  EXPECT_EQ(h.total_count(), 10u);
  for (std::uint64_t k = 1; k <= 10; ++k) EXPECT_EQ(h.count_at(Span{k * 100000}), 1u) << k;
  // Not longer than the interval, or no interval: only the value.
  h.reset();
  // Here the value less the interval is zero, which is not a missed value.
  h.record_corrected(Span{100}, Span{100});
  h.record_corrected(Span{5000}, Span{});
  EXPECT_EQ(h.total_count(), 2u);
  // 250 every 100: 250, 150; 50 is below the interval.
  h.reset();
  h.record_corrected(Span{250}, Span{100});
  EXPECT_EQ(h.total_count(), 2u);
  EXPECT_EQ(h.min(), Span{150});
  // When the value itself is refused, the missed ones are dropped with it and a single refusal is
  // counted, not one for each nanosecond down to 1.
  EXPECT_FALSE(h.record_corrected(Span::longest, Span{1}));
  EXPECT_EQ(h.total_count(), 2u);
  EXPECT_EQ(h.out_of_range_count(), 1u);
}

// The missed values, counted step by step, are the values one by one.
TEST(Histogram, CorrectedRecordingEqualsTheValuesOneByOne) {
  struct Case {
    std::uint64_t v, interval;
  };
  // The small cases sit on and beside multiples of the interval: 20 gives 20 and 10, 29 gives 29
  // and 19, and 30 gives 30, 20 and 10. 2048 every 1 ns runs through steps of several widths.
  const Case cases[] = {{10000000, 7}, {10000000, 1000}, {999, 10}, {1000, 10}, {1001, 10}, {2048, 1},
                        {3000000000, 999983}, {20, 10}, {29, 10}, {30, 10}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.v << " every " << c.interval);
    Histogram fast{Span{1}, Span::hour, 2}, slow{Span{1}, Span::hour, 2};
    // Both start with a value, so the correction has to add to existing counts and keep a minimum
    // that it did not set.
    fast.record(Span{3});
    slow.record(Span{3});
    ASSERT_TRUE(fast.record_corrected(Span{c.v}, Span{c.interval}));
    slow.record(Span{c.v});
    // The second condition guards the first subtraction, which would wrap to a number above v if
    // the interval were the longer of the two.
    for (std::uint64_t m = c.v - c.interval; m >= c.interval && m < c.v; m -= c.interval) slow.record(Span{m});
    EXPECT_EQ(fast, slow);
  }
  // An hour's stall at 1 ns: 3.6 * 10^12 values, at once.
  Histogram h;
  ASSERT_TRUE(h.record_corrected(Span::hour, Span{1}));
  EXPECT_EQ(h.total_count(), 3600000000000u);
  EXPECT_EQ(h.min(), Span{1});
  EXPECT_EQ(h.max(), Span::hour);
  // A step at 1.8 * 10^12 is 2^30 ns wide, about 1.07 * 10^9, which fits in the tolerance of 1.8 *
  // 10^9.
  EXPECT_NEAR(static_cast<double>(Span::to_uint64_ns(h.value_at_percentile(50))), 1.8e12, 1.8e12 / 1000);
}

TEST(Histogram, MergedShardsEqualOneHistogram) {
  std::mt19937_64 g{7};
  std::lognormal_distribution<double> d{10.0, 2.0};
  Histogram all, shards[4];
  for (int i = 0; i < 40000; ++i) {
    const Span v{static_cast<std::uint64_t>(d(g))};
    all.record(v);
    shards[i % 4].record(v);
  }
  // One refused value on each side makes the comparison cover the refusal count as well, which a
  // merge must carry over.
  all.record(Span::longest);
  shards[2].record(Span::longest);
  Histogram merged;
  for (const auto& s : shards) merged.merge(s);
  EXPECT_EQ(merged, all);
  EXPECT_EQ(merged.out_of_range_count(), 1u);
  for (double p : {50.0, 99.0, 99.99}) EXPECT_EQ(merged.value_at_percentile(p), all.value_at_percentile(p));
}

TEST(Histogram, MergeAcrossLayouts) {
  Histogram fine{Span{1}, Span{top63}, 4};
  for (std::uint64_t v : {std::uint64_t{3}, std::uint64_t{1500}, std::uint64_t{2000000}, std::uint64_t{7000000000}}) fine.record(Span{v});
  fine.record(Span{5000000000000});  // above the coarse top
  Histogram coarse{Span{1000}, Span{10000000000}, 2};
  coarse.merge(fine);
  EXPECT_EQ(coarse.total_count(), 4u);
  EXPECT_EQ(coarse.out_of_range_count(), 1u);
  // The exact minimum comes across, although 3 shares the coarse layout's first step of 512 ns
  // with other values.
  EXPECT_EQ(coarse.min(), Span{3});
  // Its largest value did not fit: the top of the highest step that took
  // one, as the finer layout knew it.
  EXPECT_EQ(coarse.max(), fine.highest_equivalent(Span{7000000000}));
  EXPECT_EQ(coarse.count_at(Span{1500}), 1u);
  EXPECT_GE(coarse.value_at_percentile(75), Span{2000000});
}

// A forward range can be walked more than once, and its iterators can be copied and compared.
static_assert(std::ranges::forward_range<Histogram::Recorded>);

TEST(Histogram, IteratesRecordedSteps) {
  Histogram h{Span{1}, Span{1000000}, 2};
  h.record(Span{0}, 3);
  h.record(Span{5}, 2);
  h.record(Span{1001});
  h.record(Span{999999});
  // The two iterators come from separate calls, so they must compare correctly across two range
  // objects.
  std::vector<Histogram::Bucket> got(h.recorded().begin(), h.recorded().end());
  // Steps without counts are skipped and the rest come in ascending order with both of their ends,
  // so 1001 appears as 1000 to 1003.
  const std::vector<Histogram::Bucket> expected{{Span{0}, Span{0}, 3},
                                                {Span{5}, Span{5}, 2},
                                                {Span{1000}, Span{1003}, 1},
                                                {h.lowest_equivalent(Span{999999}), h.highest_equivalent(Span{999999}), 1}};
  EXPECT_EQ(got, expected);
}

TEST(Histogram, PercentileStepsClimbToTheLastValue) {
  Histogram h;
  for (std::uint64_t v = 1; v <= 1000; ++v) h.record(Span{v * 1000});
  const auto steps = h.percentiles(5);
  ASSERT_GE(steps.size(), 3u);
  EXPECT_EQ(steps.front().percentile, 0.0);
  EXPECT_EQ(steps.front().value, h.value_at_percentile(0));
  EXPECT_EQ(steps.back().percentile, 100.0);
  EXPECT_EQ(steps.back().value, Span{1000000});
  EXPECT_EQ(steps.back().count_at_or_below, 1000u);
  // Levels: 0, 10, 20, ... 50, then 55, 60, ... as the distance halves.
  EXPECT_EQ(steps[1].percentile, 10.0);
  EXPECT_EQ(steps[5].percentile, 50.0);
  EXPECT_EQ(steps[6].percentile, 55.0);
  for (std::size_t i = 1; i < steps.size(); ++i) {
    EXPECT_GE(steps[i].percentile, steps[i - 1].percentile);
    EXPECT_GE(steps[i].value, steps[i - 1].value);
    EXPECT_GE(steps[i].reached, steps[i].percentile);
    EXPECT_GE(steps[i].value, h.value_at_percentile(steps[i].percentile));
  }
  std::string out;
  velk::Formatter f{out};
  h.print_percentiles(f);
  EXPECT_EQ(out.substr(0, out.find('\n')), "       Value     Percentile TotalCount 1/(1-Percentile)");
  // The step of 500000 ns ends at 500223 ns, and the table rounds that up to a whole 501 μs. The
  // last column is 1 / (1 - 0.5).
  EXPECT_NE(out.find("       501μs 0.500000000000        500           2.00\n"), std::string::npos) << out;
  // The closing line leaves out the last column, since 1 / (1 - 1) has no value.
  EXPECT_NE(out.find("         1ms 1.000000000000       1000\n"), std::string::npos) << out;
  EXPECT_NE(out.find("#[Max     =          1ms, Total count    =         1000]"), std::string::npos) << out;
}

TEST(Histogram, SummaryUsesThePercentiles) {
  Histogram h;
  for (std::uint64_t v = 1; v <= 100; ++v) h.record(Span{v});
  const auto s = h.summary();
  EXPECT_EQ(s.count, 100u);
  EXPECT_EQ(s.min, Span{1});
  EXPECT_EQ(s.max, Span{100});
  // The quantiles stand in the order of the printed line, p50, p90, p99 and p99.9, so index 2 is
  // p99.
  EXPECT_EQ(s.quantiles[0].value, Span{50});
  EXPECT_EQ(s.quantiles[2].value, Span{99});
}

TEST(Histogram, PrintsAsItsSummaryLineWithTheRefusals) {
  Histogram h{Span{1}, Span::second, 3};
  EXPECT_EQ(velk::to_string(h), "n=0 min=0ns p50=0ns p90=0ns p99=0ns p99.9=0ns max=0ns mean=0ns sd=0ns");
  for (const std::uint64_t v : {100u, 200u, 1000u}) h.record(Span{v});
  const std::string line = "n=3 min=100ns p50=200ns p90=1μs p99=1μs p99.9=1μs max=1μs mean=434ns sd=403ns";
  EXPECT_EQ(velk::to_string(h), line);
  EXPECT_EQ(velk::to_string(h.summary()), line);
  h.record(Span::minute);
  h.record(Span::minute);
  // The refusals come from the histogram and not from its summary. They follow the line only when
  // there are some, and leave its figures as they were.
  EXPECT_EQ(velk::to_string(h), line + " out_of_range=2");
}

TEST(Histogram, ResetKeepsTheLayout) {
  Histogram h{Span{10}, Span::second, 2};
  h.record(Span{500});
  // A refused value, so that the comparison with a fresh histogram also shows that reset clears
  // the refusal count.
  h.record(Span::longest);
  h.reset();
  EXPECT_EQ(h, (Histogram{Span{10}, Span::second, 2}));
  // Both are empty here, so it is the layout alone that makes them unequal.
  EXPECT_NE(h, Histogram{});
}

}  // namespace
