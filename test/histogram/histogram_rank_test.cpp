// Ranks at every count: the nearest rank computed exactly, up to 2^64 - 1
// values, and histograms that answer it at counts a double cannot hold.
#include <velk/histogram.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace histogram_rank_test {

using velk::Histogram;
using velk::Span;

constexpr std::uint64_t all = std::numeric_limits<std::uint64_t>::max();
constexpr std::uint64_t two63 = std::uint64_t{1} << 63;

TEST(QuantileRank, ExactAtCountsPastADouble) {
  struct Case {
    double q;
    std::uint64_t n;
    std::uint64_t rank;
  };
  // Half of 2^64 - 2 is 2^63 - 1, but a double rounds that count to 2^64 and would answer 2^63.
  // The double nearest 0.1 lies slightly above a tenth, so its exact binary value times 10 would
  // round up to 2; the expected 1 needs q taken as the decimal it was written as.
  const Case cases[] = {
      {0.5, two63, two63 / 2},
      {0.5, all, two63},
      {0.5, all - 1, two63 - 1},
      {0.25, all, two63 / 2},
      {0.999, 1000, 999},
      {99.9 / 100, 1000, 999},
      {99.99 / 100, 10000, 9999},
      {0.3, 10, 3},
      {0.999, all, 18428297329635842064u},  // ceil(0.999 (2^64 - 1))
      {0.999999, 1000000000000000000, 999999000000000000},
      {0.5, 2000000000000, 1000000000000},
      {0.9, 10000000000001, 9000000000001},
      {1e-19, all, 2},
      {1e-20, all, 1},
      {1e-300, all, 1},
      {0.9999999999999999, all, 18446744073709549771u},  // as written, below 15 digits' 1
      {2.0 / 3, 3, 2},
      {1.0 / 3, 3, 1},
      {2.0 / 3, 3000000000, 2000000000},
      {0.7, 10, 7},
      {0.1, 10, 1},
      {0.1, all, 1844674407370955162u},
      {std::numeric_limits<double>::denorm_min(), all, 1},
      {0.5, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.q << " of " << c.n);
    EXPECT_EQ(velk::quantile_rank(c.q, c.n), c.rank);
  }
}

TEST(HistogramRank, AnswersTheExactRankAtATrillionValues) {
  // The total is 2 * 10^12, so the median's rank is 10^12, one past the 999999999999 ones. At
  // 49.99999999 % the rank is 999999999800, still among them.
  Histogram h;
  ASSERT_TRUE(h.record(Span{1}, 999999999999));
  ASSERT_TRUE(h.record(Span{1000}, 1000000000001));
  EXPECT_EQ(h.value_at_percentile(50), Span{1000});
  EXPECT_EQ(h.value_at_percentile(49.99999999), Span{1});
  // Half of 2^63 values each side.
  Histogram half;
  ASSERT_TRUE(half.record(Span{5}, two63 / 2));
  ASSERT_TRUE(half.record(Span{7}, two63 / 2));
  EXPECT_EQ(half.value_at_percentile(50), Span{5});
  // One more value makes the total 2^63 + 1 and the median's rank 2^62 + 1, the first of the
  // sevens. A double would round the total back to 2^63 and stay at 5.
  ASSERT_TRUE(half.record(Span{7}));
  EXPECT_EQ(half.value_at_percentile(50), Span{7});
}

}  // namespace histogram_rank_test
