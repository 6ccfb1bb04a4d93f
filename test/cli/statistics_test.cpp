// velk time's figures of a series (statistics.cpp), by the library's
// sample conventions: known series, and long series of huge counts.
#include "statistics.hpp"

#include <velk/velk.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace statistics_test {

constexpr std::uint64_t max64 = std::numeric_limits<std::uint64_t>::max();

TEST(CliStatisticsTest, SummaryOfKnownSeries) {
  struct Case {
    std::vector<std::uint64_t> counts;
    std::uint64_t min, median, mean, stddev, max;
  };
  const Case cases[] = {
      {{7}, 7, 7, 7, 0, 7},
      {{5, 5, 5, 5}, 5, 5, 5, 0, 5},
      {{3, 1, 2}, 1, 2, 2, 1, 3},
      {{4, 1, 3, 2}, 1, 3, 3, 2, 4},  // median 2.5 and mean 2.5 rounded up; σ = 1.29 rounded up
      {{10, 20}, 10, 15, 15, 8, 20},  // σ = 7.07
      {{0, 1'000'000}, 0, 500'000, 500'000, 707'107, 1'000'000},
      {{2, 4, 4, 4, 5, 5, 7, 9}, 2, 5, 5, 3, 9},  // median 4.5 rounded up; σ = 2.14
      {{max64, max64}, max64, max64, max64, 0, max64},
      {{max64, max64 - 1}, max64 - 1, max64, max64, 1, max64},
      // Sums far past 2^64; σ = 2^63·√2 ≈ 1.3e19.
      {{0, max64}, 0, 9223372036854775808ULL, 9223372036854775808ULL, 13043817825332782213ULL, max64},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.counts));
    const velk_cli::Figures s = velk_cli::figures_of(c.counts);
    EXPECT_EQ(velk::Span::to_uint64_ns(s.min), c.min);
    EXPECT_EQ(velk::Span::to_uint64_ns(s.median), c.median);
    EXPECT_EQ(velk::Span::to_uint64_ns(s.mean), c.mean);
    // The deviation is computed in floating point: exact to the nanosecond
    // for these, within a part in 10^15 in general.
    const std::uint64_t sd = velk::Span::to_uint64_ns(s.stddev);
    if (c.stddev > 1'000'000'000'000ULL) {
      EXPECT_NEAR(static_cast<double>(sd), static_cast<double>(c.stddev), static_cast<double>(c.stddev) * 1e-15);
    } else {
      EXPECT_EQ(sd, c.stddev);
    }
    EXPECT_EQ(velk::Span::to_uint64_ns(s.max), c.max);
  }
}

TEST(CliStatisticsTest, LongSeriesOfHugeCountsDoNotOverflow) {
  // 10^6 runs near 2^64: a sum of about 2^84, squares of about 2^168.
  std::vector<std::uint64_t> counts(1'000'000);
  for (std::size_t i = 0; i < counts.size(); ++i) counts[i] = max64 - (i % 2 == 0 ? 0 : 1000);
  const velk_cli::Figures s = velk_cli::figures_of(counts);
  EXPECT_EQ(velk::Span::to_uint64_ns(s.min), max64 - 1000);
  EXPECT_EQ(velk::Span::to_uint64_ns(s.max), max64);
  EXPECT_EQ(velk::Span::to_uint64_ns(s.median), max64 - 500);
  EXPECT_EQ(velk::Span::to_uint64_ns(s.mean), max64 - 500);
  EXPECT_EQ(velk::Span::to_uint64_ns(s.stddev), 501U);  // 500.00025

  // Random counts: the mean agrees with a sum done in pieces.
  std::mt19937_64 random{12345};
  std::uint64_t high = 0, low_sum = 0;
  for (auto& c : counts) {
    c = random();
    high += c >> 20;
    low_sum += c & 0xFFFFF;
  }
  const double mean = (static_cast<double>(high) * 1048576.0 + static_cast<double>(low_sum)) / 1e6;
  EXPECT_NEAR(static_cast<double>(velk::Span::to_uint64_ns(velk_cli::figures_of(counts).mean)), mean, mean * 1e-12);
}

// A median of counts (instructions, a baseline's sessions) is the
// library's interpolated one, rounded up as velk time's spans are.
TEST(CliStatisticsTest, MedianOfCountsIsTheLibrarysInterpolatedOne) {
  constexpr std::uint64_t top = std::numeric_limits<std::uint64_t>::max();
  struct Case {
    std::vector<std::uint64_t> values;
    std::uint64_t median;
  };
  const Case cases[] = {
      {{}, 0},         {{7}, 7},         {{3, 1, 2}, 2},       {{1, 2}, 2},
      {{4, 1, 3, 2}, 3}, {{10, 11}, 11}, {{top, top - 1}, top}, {{0, top}, std::uint64_t{1} << 63},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.values.size() << " values, median " << c.median);
    EXPECT_EQ(velk_cli::median_of(c.values), c.median);
    std::vector<velk::Span> sorted = velk_cli::spans_of(c.values);
    std::sort(sorted.begin(), sorted.end());
    if (!sorted.empty()) {
      EXPECT_EQ(velk::Span{velk_cli::median_of(c.values)}, velk::quantile(sorted, 0.5, velk::Quantile_rule::interpolated));
    }
  }
}

}  // namespace statistics_test
