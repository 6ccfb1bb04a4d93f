/*
 * Checks summaries of small series against figures worked out by hand: the nearest-rank quantile,
 * the extremes, and the mean and deviation in whole nanoseconds. Series are built from plain
 * integers, handed to summarize, and the returned fields compared one by one. The later tests
 * cover empty input, sums wider than 64 bits, other containers and the two printed forms.
 */
#include <velk/histogram.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <list>
#include <sstream>
#include <string>
#include <vector>

namespace {

using velk::Span;

std::vector<Span> spans(std::initializer_list<std::uint64_t> ns) {
  std::vector<Span> out;
  for (auto n : ns) out.emplace_back(n);
  return out;
}

TEST(Summary, QuantileRankIsNearestRank) {
  struct Case {
    double q;
    std::uint64_t n;
    std::uint64_t rank;
  };
  // The rank counts from 1 and is q times n rounded up, then held within 1 to n: 0.91 of 10 is
  // 9.1, so rank 10, while 0.1 of 3 is 0.3, so rank 1. NaN takes the last rank, and n = 0 gives
  // rank 0.
  const Case cases[] = {
      {0.5, 4, 2},      {0.5, 5, 3},       {0.0, 10, 1},      {-1.0, 10, 1},    {1.0, 10, 10},
      {2.0, 10, 10},    {NAN, 10, 10},     {0.999, 1000, 999}, {0.99, 100, 99},  {0.9, 10, 9},
      {0.91, 10, 10},   {0.001, 1000, 1},  {0.0011, 1000, 2},  {0.5, 1, 1},      {0.5, 0, 0},
      {0.999999, 1000000, 999999},        {0.1, 3, 1},       {0.34, 3, 2},     {1e-300, 5, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.q << " of " << c.n);
    EXPECT_EQ(velk::quantile_rank(c.q, c.n), c.rank);
  }
}

TEST(Summary, ExactStatistics) {
  const double qs[] = {0.0, 0.25, 0.5, 0.75, 1.0};
  // Unsorted on purpose, with a repeated value.
  const auto s = velk::summarize(spans({5000, 1000, 4000, 2000, 3000, 3000}), qs);
  EXPECT_EQ(s.count, 6u);
  EXPECT_EQ(s.min, Span{1000});
  EXPECT_EQ(s.max, Span{5000});
  EXPECT_EQ(s.mean, Span{3000});
  // Population deviation: sqrt(10^7 / 6) = 1290.99..., shown whole and up.
  EXPECT_EQ(s.stddev, Span{1291});
  // Stops the test on a wrong size, since the loop below indexes five entries.
  ASSERT_EQ(s.quantiles.size(), 5u);
  // Of six sorted values, q = 0.25 gives 1.5, so the second, 2000; 0.75 gives 4.5, so the fifth,
  // 4000.
  const std::uint64_t expected[] = {1000, 2000, 3000, 4000, 5000};
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(s.quantiles[i].q, qs[i]);
    EXPECT_EQ(s.quantiles[i].value, Span{expected[i]}) << qs[i];
  }
}

TEST(Summary, MeanRoundsUpAndSurvivesHugeValues) {
  const auto s = velk::summarize(spans({1, 2}));
  EXPECT_EQ(s.mean, Span{2});  // 1.5 shown as 2, never less
  EXPECT_EQ(s.stddev, Span{1});
  // A sum past 2^64 must not wrap.
  const auto big = velk::summarize(std::vector<Span>{Span::longest, Span::longest, Span::longest});
  EXPECT_EQ(big.mean, Span::longest);
  EXPECT_EQ(big.stddev, Span{});
  EXPECT_EQ(big.quantiles[0].value, Span::longest);
  // Sums past 2^64, divided exactly and rounded up.
  const std::uint64_t top = ~std::uint64_t{0};
  // The first sum is 2^65 - 2, which 3 divides exactly; the next is 2^65, which leaves a remainder
  // and goes up by one. The last is 2^64, which would wrap to 0.
  EXPECT_EQ(velk::summarize(spans({top, top - 1, 1})).mean, Span{12297829382473034410u});
  EXPECT_EQ(velk::summarize(spans({top, top, 2})).mean, Span{12297829382473034411u});
  EXPECT_EQ(velk::summarize(spans({top, 1})).mean, Span{std::uint64_t{1} << 63});
}

TEST(Summary, EmptyAndOneValue) {
  const auto e = velk::summarize(std::vector<Span>{});
  EXPECT_EQ(e.count, 0u);
  EXPECT_EQ(e.min, Span{});
  EXPECT_EQ(e.max, Span{});
  ASSERT_EQ(e.quantiles.size(), 4u);
  for (const auto& q : e.quantiles) EXPECT_EQ(q.value, Span{});
  const auto one = velk::summarize(spans({777}));
  EXPECT_EQ(one.min, Span{777});
  EXPECT_EQ(one.max, Span{777});
  EXPECT_EQ(one.mean, Span{777});
  EXPECT_EQ(one.stddev, Span{});
  for (const auto& q : one.quantiles) EXPECT_EQ(q.value, Span{777});
}

TEST(Summary, AnyRangeOfSpans) {
  // A list is neither contiguous nor sorted here, yet must give the same summary.
  const std::list<Span> l{Span{3}, Span{1}, Span{2}};
  EXPECT_EQ(velk::summarize(l), velk::summarize(spans({1, 2, 3})));
  const Span a[] = {Span{9}, Span{8}};
  EXPECT_EQ(velk::summarize(a).min, Span{8});
  const std::vector<Span> sorted = spans({1, 2, 3, 4});
  EXPECT_EQ(velk::summarize_sorted(sorted), velk::summarize(sorted));
}

TEST(Summary, PrintsOneLineAndATable) {
  const double qs[] = {0.5, 0.999};
  const auto s = velk::summarize(spans({1000, 2000, 3000, 4000, 1500000}), qs);
  std::ostringstream line;
  line << s;
  // The deviation is just over 599μs, and three digits rounded up make it 600μs.
  EXPECT_EQ(line.str(), "n=5 min=1μs p50=3μs p99.9=1.5ms max=1.5ms mean=302μs sd=600μs");
  std::string table;
  velk::Formatter f{table};
  velk::Summary::pp_table(f, s);
  // Columns align by character, not byte: μ takes two bytes in UTF-8.
  EXPECT_EQ(table,
            "count       5\n"
            "min       1μs\n"
            "p50       3μs\n"
            "p99.9   1.5ms\n"
            "max     1.5ms\n"
            "mean    302μs\n"
            "stddev  600μs\n");
}

}  // namespace
