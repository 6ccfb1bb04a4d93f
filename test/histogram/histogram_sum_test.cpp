// The histogram's exact sum and mean, and the limit on its counts: what it
// holds is exact at every count, or refused and counted.
#include <velk/histogram.hpp>

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace histogram_sum_test {

using velk::Histogram;
using velk::Span;
using velk::Span_sum;

constexpr std::uint64_t all = std::numeric_limits<std::uint64_t>::max();
constexpr std::uint64_t top63 = (std::uint64_t{1} << 63) - 1;

TEST(SpanSum, PrintsEveryDigit) {
  struct Case {
    Span_sum sum;
    std::string_view text;
  };
  const Case cases[] = {
      {{0, 0}, "0"},
      {{0, 1}, "1"},
      {{0, 9999999999999999999u}, "9999999999999999999"},
      {{0, 10000000000000000000u}, "10000000000000000000"},
      {{0, all}, "18446744073709551615"},
      {{1, 0}, "18446744073709551616"},
      // 10^38: a chunk of zeros in the middle and at the end.
      {{0x4b3b4ca85a86c47au, 0x098a224000000000u}, "100000000000000000000000000000000000000"},
      {{all, all}, "340282366920938463463374607431768211455"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(velk::to_string(c.sum), c.text);
  }
  Span_sum s{0, all};
  s.add(1);
  EXPECT_EQ(s, (Span_sum{1, 0}));
  s.add(Span_sum{2, all});
  EXPECT_EQ(s, (Span_sum{3, all}));
  EXPECT_LT((Span_sum{0, all}), (Span_sum{1, 0}));
}

// The sum and mean are those of the values, not of the steps' middles.
TEST(HistogramSum, ExactAtEveryScale) {
  struct Record {
    std::uint64_t ns, count;
  };
  struct Case {
    const char* name;
    int digits;
    std::vector<Record> records;
    std::string_view sum;
    std::uint64_t mean;
  };
  const Case cases[] = {
      {"one step, two values", 3, {{999936, 1}, {1000447, 1}}, "2000383", 1000192},
      {"a coarse step", 1, {{1087, 1}}, "1087", 1087},
      {"half a nanosecond rounds up", 3, {{1, 1}, {2, 1}}, "3", 2},
      {"a trillion each side of the median", 3, {{1, 999999999999}, {1000, 1000000000001}}, "1001000000000999", 501},
      {"the largest sum there is", 3, {{top63, all}}, "170141183460469231704017187605319778305", top63},
      {"past 2^64 by one", 3, {{1, all - 1}, {3, 1}}, "18446744073709551617", 2},
      {"zeros", 2, {{0, 5}}, "0", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Histogram h{Span{1}, Span{top63}, c.digits};
    for (const Record& r : c.records) ASSERT_TRUE(h.record(Span{r.ns}, r.count));
    EXPECT_TRUE(h.sum_is_exact());
    EXPECT_FALSE(h.mean_is_estimated());
    EXPECT_EQ(velk::to_string(h.sum()), c.sum);
    EXPECT_EQ(h.mean(), Span{c.mean});
    EXPECT_GE(h.mean(), h.min());
    EXPECT_LE(h.mean(), h.max());
  }
}

TEST(HistogramSum, CorrectedRecordingAddsTheMissedValues) {
  // An hour's stall at 1 ns: 1 + 2 + ... + 3.6 * 10^12.
  Histogram h;
  ASSERT_TRUE(h.record_corrected(Span::hour, Span{1}));
  EXPECT_EQ(velk::to_string(h.sum()), "6480000000001800000000000");
  EXPECT_EQ(h.mean(), Span{1800000000001});
  // 1 ms every 300 μs: 1000, 700, 400 μs.
  h.reset();
  ASSERT_TRUE(h.record_corrected(Span::millisecond, 300 * Span::microsecond));
  EXPECT_EQ(velk::to_string(h.sum()), "2100000");
  EXPECT_EQ(h.total_count(), 3u);
}

TEST(HistogramSum, MergesExactlyAcrossLayouts) {
  std::mt19937_64 g{11};
  std::lognormal_distribution<double> d{12.0, 2.0};
  Histogram fine{Span{1}, Span::hour, 4}, coarse{Span{1000}, Span::hour, 1}, all_values{Span{1}, Span{top63}, 2};
  Span_sum expected;
  for (int i = 0; i < 5000; ++i) {
    const auto v = static_cast<std::uint64_t>(std::min(d(g), 3.0e12));
    expected.add(v);
    ASSERT_TRUE((i % 2 == 0 ? fine : coarse).record(Span{v}));
  }
  ASSERT_TRUE(all_values.merge(fine));
  ASSERT_TRUE(all_values.merge(coarse));
  EXPECT_TRUE(all_values.sum_is_exact());
  EXPECT_EQ(all_values.sum(), expected);
  EXPECT_EQ(all_values.total_count(), 5000u);
}

// Counts that came as steps carry no values: the sum is then estimated,
// and says so, and the mean stays within the extremes.
TEST(HistogramSum, StepsMakeTheSumAnEstimate) {
  Histogram h{Span{1}, Span::hour, 1};
  h.record(Span{1087});
  Histogram steps{Span{1}, Span::hour, 1};
  ASSERT_TRUE(steps.add_to_step(h.counts().size() / 2, 3));
  EXPECT_TRUE(steps.mean_is_estimated());
  EXPECT_FALSE(steps.sum_is_exact());
  EXPECT_GE(steps.mean(), steps.min());
  EXPECT_LE(steps.mean(), steps.max());
  // Merged into an exact histogram, the estimate spreads.
  ASSERT_TRUE(h.merge(steps));
  EXPECT_TRUE(h.mean_is_estimated());
  // A merge that leaves values out (beyond this layout) loses their sum.
  Histogram narrow{Span{1}, Span{10000}, 3}, wide{Span{1}, Span::hour, 3};
  wide.record(Span{5});
  wide.record(Span::second);
  ASSERT_TRUE(narrow.merge(wide));
  EXPECT_EQ(narrow.out_of_range_count(), 1u);
  EXPECT_TRUE(narrow.mean_is_estimated());
  EXPECT_EQ(narrow.mean(), Span{5});
  // Reset makes it exact again.
  narrow.reset();
  EXPECT_TRUE(narrow.sum_is_exact());
}

// A run of steps added at once is the steps added one by one.
TEST(HistogramSteps, ARunIsItsStepsOneByOne) {
  const std::vector<std::uint64_t> run{0, 3, 0, 0, 7, 1, 0};
  for (const std::size_t first : {std::size_t{0}, std::size_t{5}, std::size_t{2040}}) {
    SCOPED_TRACE(first);
    Histogram at_once, one_by_one;
    ASSERT_TRUE(at_once.add_to_steps(first, run));
    for (std::size_t j = 0; j < run.size(); ++j) ASSERT_TRUE(one_by_one.add_to_step(first + j, run[j]));
    EXPECT_EQ(at_once, one_by_one);
    EXPECT_EQ(at_once.min(), at_once.step_lowest(first + 1));
    EXPECT_EQ(at_once.max(), at_once.step_highest(first + 5));
  }
  Histogram h;
  const std::size_t steps = h.counts().size();
  EXPECT_FALSE(h.add_to_steps(steps - 6, run));  // passes the last step
  EXPECT_TRUE(h.add_to_steps(steps - 7, run));
  EXPECT_TRUE(h.add_to_steps(3, std::vector<std::uint64_t>(4, 0)));
  EXPECT_EQ(h.total_count(), 11u);
  // Counts whose own sum passes 2^64 - 1, or the total's: refused whole.
  EXPECT_FALSE(h.add_to_steps(0, std::vector<std::uint64_t>{all, 1}));
  EXPECT_FALSE(h.add_to_steps(0, std::vector<std::uint64_t>{all - 5, 0}));
  EXPECT_EQ(h.total_count(), 11u);
  EXPECT_EQ(h.overflow_count(), all);
}

// A recorder's shards keep counts only: its intervals say their mean is
// estimated, and keep it within the extremes.
TEST(HistogramSum, ARecordersIntervalsSayTheirMeanIsEstimated) {
  velk::Recorder r;
  auto w = r.writer();
  w.record(Span{1000});
  w.record(Span{3000});
  const Histogram i = r.interval();
  EXPECT_TRUE(i.mean_is_estimated());
  EXPECT_GE(i.mean(), i.min());
  EXPECT_LE(i.mean(), i.max());
  Histogram t;
  r.total(t);
  EXPECT_TRUE(t.mean_is_estimated());
}

// A total past 2^64 - 1 is refused and counted; what is held stays exact.
TEST(HistogramCounts, ATotalThatWouldOverflowIsRefused) {
  Histogram h;
  ASSERT_TRUE(h.record(Span{1}, all));
  EXPECT_FALSE(h.record(Span{2}));
  EXPECT_FALSE(h.record(Span{3}, 7));
  EXPECT_TRUE(h.record(Span{3}, 0));
  EXPECT_EQ(h.total_count(), all);
  EXPECT_EQ(h.overflow_count(), 8u);
  EXPECT_EQ(h.out_of_range_count(), 0u);
  EXPECT_EQ(h.max(), Span{1});
  EXPECT_EQ(h.value_at_percentile(100), Span{1});
  EXPECT_EQ(h.mean(), Span{1});
  EXPECT_FALSE(h.record_corrected(Span{1000}, Span{10}));
  EXPECT_EQ(h.overflow_count(), 8u + 100u);
  EXPECT_FALSE(h.add_to_step(5, 1));
  EXPECT_EQ(h.overflow_count(), 109u);
  EXPECT_EQ(velk::to_string(h).substr(velk::to_string(h).rfind(' ')), " overflow=109");

  // A merge that would overflow is refused whole.
  Histogram a, b;
  a.record(Span::microsecond, all - 1);
  b.record(Span::millisecond, 2);
  b.record(Span::millisecond, 0);
  EXPECT_FALSE(a.merge(b));
  EXPECT_EQ(a.total_count(), all - 1);
  EXPECT_EQ(a.overflow_count(), 2u);
  EXPECT_EQ(a.max(), Span::microsecond);
  EXPECT_EQ(a.mean(), Span::microsecond);
  EXPECT_EQ(a.value_at_percentile(100), Span::microsecond);
  // One that just fits is taken.
  Histogram c;
  c.record(Span::millisecond);
  EXPECT_TRUE(a.merge(c));
  EXPECT_EQ(a.total_count(), all);
  EXPECT_EQ(a.max(), Span::millisecond);
  // The refusal counters stop at 2^64 - 1.
  EXPECT_FALSE(a.record(Span{1}, all));
  EXPECT_FALSE(a.record(Span{1}, all));
  EXPECT_EQ(a.overflow_count(), all);
}

// The deviation's stated bound: within max(rms / 2^m, lowest step / 2) of
// the exact one, plus the rounding up.
TEST(HistogramDeviation, WithinTheStatedBound) {
  std::mt19937_64 g{99};
  for (int round = 0; round < 80; ++round) {
    const int digits = 1 + round % 5;
    const std::uint64_t lowest = round % 3 == 0 ? 1000 : 1;
    Histogram h{Span{lowest}, Span::hour, digits};
    std::vector<Span> values;
    std::lognormal_distribution<double> d{std::uniform_real_distribution<double>{3, 20}(g),
                                          std::uniform_real_distribution<double>{0.0001, 2}(g)};
    for (int i = 0; i < 300; ++i) {
      const Span v{static_cast<std::uint64_t>(std::min(d(g), 3.0e12))};
      h.record(v);
      values.push_back(v);
    }
    SCOPED_TRACE(testing::Message() << "round " << round << ", " << digits << " digits");
    const velk::Summary exact = velk::summarize(values);
    long double squares = 0;
    for (Span v : values) squares += static_cast<long double>(Span::to_uint64_ns(v)) * static_cast<long double>(Span::to_uint64_ns(v));
    const double rms = static_cast<double>(std::sqrt(squares / static_cast<long double>(values.size())));
    const int m = static_cast<int>(std::bit_width(2 * static_cast<std::uint64_t>(std::pow(10, digits)) - 1));
    const double lowest_step = static_cast<double>(Span::to_uint64_ns(h.step_highest(0)) + 1);
    const double bound = std::max(rms / std::exp2(m), lowest_step / 2) + 1;
    const double want = static_cast<double>(Span::to_uint64_ns(exact.stddev));
    // Around the exact mean, and (the same counts as steps) around the
    // middles' mean.
    Histogram steps{Span{lowest}, Span::hour, digits};
    ASSERT_TRUE(steps.add_to_steps(0, h.counts()));
    ASSERT_TRUE(steps.mean_is_estimated());
    for (const Histogram* which : {&h, &steps}) {
      const double got = static_cast<double>(Span::to_uint64_ns(which->stddev()));
      ASSERT_LE(std::abs(got - want), bound + 1) << got << " vs " << want;
    }
  }
  // The header's example: two values in one step keep only the distance of
  // its middle from their mean (255.5 ns exactly).
  Histogram two{Span{1}, Span::hour, 3};
  two.record(Span{999936});
  two.record(Span{1000447});
  EXPECT_EQ(two.stddev(), Span{1});
}

}  // namespace histogram_sum_test
