// The statistics against values computed independently (by pair counting
// and sorting every pairwise ratio, in Python): quartiles, the rank test,
// the ratio and its interval, normal quantiles, outliers, and which series
// are long enough to decide.
#include <velk/statistics.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace known_series_test {

using velk::Span;
using Counts = std::vector<std::uint64_t>;

std::vector<Span> spans(const Counts& ns) {
  std::vector<Span> out;
  for (const std::uint64_t n : ns) out.emplace_back(n);
  return out;
}

TEST(KnownSeries, QuantilesOfKnownSeries) {
  struct Case {
    Counts counts;
    double q1, median, q3;
  };
  const Case cases[] = {
      {{7}, 7, 7, 7},
      {{1, 2, 3, 4}, 1.75, 2.5, 3.25},
      {{5, 1, 9}, 3, 5, 7},
      {{10, 20, 30, 40, 50}, 20, 30, 40},
      {{3, 1, 4, 1, 5, 9, 2, 6}, 1.75, 3.5, 5.25},
      {{100, 100, 100, 101}, 100, 100, 100.25},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.counts));
    const std::vector<Span> sorted = velk::sorted_copy(spans(c.counts));
    const auto rule = velk::Quantile_rule::interpolated;
    EXPECT_DOUBLE_EQ(velk::quantile_ns(sorted, 0.25, rule), c.q1);
    EXPECT_DOUBLE_EQ(velk::quantile_ns(sorted, 0.5, rule), c.median);
    EXPECT_DOUBLE_EQ(velk::quantile_ns(sorted, 0.75, rule), c.q3);
    EXPECT_DOUBLE_EQ(velk::quantile_ns(sorted, 0, rule), static_cast<double>(*std::min_element(c.counts.begin(), c.counts.end())));
    EXPECT_DOUBLE_EQ(velk::quantile_ns(sorted, 1, rule), static_cast<double>(*std::max_element(c.counts.begin(), c.counts.end())));
  }
}

TEST(KnownSeries, MannWhitneyOfKnownSeries) {
  struct Case {
    Counts a, b;
    double u, z, p;
  };
  const Case cases[] = {
      {{1, 2, 3, 4, 5}, {6, 7, 8, 9, 10}, 0, -2.506718246, 0.01218578036},
      {{19, 22, 16, 29, 24}, {20, 11, 17, 12}, 17, 1.592168333, 0.1113468865},
      {{1, 2, 2, 3}, {2, 3, 3, 4, 5}, 3, -1.648050797, 0.09934224785},  // ties
      {{10, 20, 30}, {10, 20, 30}, 4.5, 0, 1},
      {{12, 15, 11, 18, 14, 13, 16, 17}, {22, 19, 25, 21, 20, 24, 23}, 0, -3.182506593, 0.001460061916},
      {{5, 5, 5}, {5, 5}, 3, 0, 1},  // all equal: no variance
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.a) + " " + testing::PrintToString(c.b));
    const velk::Rank_test t = velk::rank_test(spans(c.a), spans(c.b));
    EXPECT_DOUBLE_EQ(t.u, c.u);
    EXPECT_NEAR(t.z, c.z, 1e-8);
    EXPECT_NEAR(t.p, c.p, 1e-9);
    // The test is symmetric: the other series' U is the rest of the pairs.
    const velk::Rank_test back = velk::rank_test(spans(c.b), spans(c.a));
    EXPECT_DOUBLE_EQ(back.u, static_cast<double>(c.a.size() * c.b.size()) - c.u);
    EXPECT_NEAR(back.z, -c.z, 1e-8);
    EXPECT_NEAR(back.p, c.p, 1e-9);
  }
}

TEST(KnownSeries, RatioOfKnownSeries) {
  struct Case {
    Counts a, b;
    double estimate, low, high;
  };
  const Case cases[] = {
      {{20, 22, 24, 26, 28, 30, 32, 34, 36, 38}, {10, 11, 12, 13, 14, 15, 16, 17, 18, 19}, 2, 1.6, 2.5},
      {{10, 11, 12}, {10, 11, 12}, 1, 10.0 / 12, 1.2},  // too few runs: the whole range
      {{100, 200}, {50}, 2.828427125, 2, 4},           // the mean of the two middle logs
      {{0}, {1}, 1, 1, 1},                              // 0 ns counts as 1 ns
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.a) + " " + testing::PrintToString(c.b));
    const velk::Ratio r = velk::ratio(spans(c.a), spans(c.b));
    EXPECT_NEAR(r.estimate, c.estimate, 1e-9 * c.estimate);
    EXPECT_NEAR(r.low, c.low, 1e-9 * c.low);
    EXPECT_NEAR(r.high, c.high, 1e-9 * c.high);
    // The other way round, the ratio and its interval turn over.
    const velk::Ratio back = velk::ratio(spans(c.b), spans(c.a));
    EXPECT_NEAR(back.estimate, 1 / c.estimate, 1e-9 / c.estimate);
    EXPECT_NEAR(back.low, 1 / c.high, 1e-9 / c.high);
    EXPECT_NEAR(back.high, 1 / c.low, 1e-9 / c.low);
  }
}

TEST(KnownSeries, NormalQuantiles) {
  EXPECT_NEAR(velk::normal_quantile(0.975), 1.9599639845400536, 1e-12);
  EXPECT_NEAR(velk::normal_quantile(0.025), -1.9599639845400536, 1e-12);
  EXPECT_NEAR(velk::normal_quantile(0.5), 0, 1e-12);
  EXPECT_NEAR(velk::normal_quantile(0.9), 1.2815515655446008, 1e-12);
}

TEST(KnownSeries, OutliersByModifiedZScore) {
  struct Case {
    Counts counts;
    std::vector<std::size_t> outliers;
  };
  const Case cases[] = {
      {{10, 11, 12, 13, 14, 100}, {5}},
      {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, {}},
      {{5, 5, 5, 5, 5, 6}, {5}},  // MAD 0: the mean absolute deviation's scale
      {{10, 10, 10, 11, 12, 50, 10}, {5}},
      {{5, 5, 5, 5, 5}, {}},
      {{100, 101, 102, 103, 104, 105, 1, 200}, {6, 7}},  // below as well as above
      {{1, 1000}, {}},                                     // too few to tell
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.counts));
    EXPECT_EQ(velk::outliers(spans(c.counts)), c.outliers);
  }
}

TEST(KnownSeries, DecidableOnlyWhereTheIntervalCanExcludeAValue) {
  struct Case {
    std::size_t n, m;
    bool decidable;
  };
  // 2 / C(n + m, n) <= 5%: C(n + m, n) >= 40.
  const Case cases[] = {
      {1, 1, false}, {2, 1, false}, {3, 3, false}, {3, 4, false}, {4, 4, true},  {3, 5, true}, {2, 7, false},
      {2, 8, true},  {1, 38, false}, {1, 39, true}, {0, 100, false}, {10, 10, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.n << " " << c.m);
    EXPECT_EQ(velk::decidable(c.n, c.m), c.decidable);
    EXPECT_EQ(velk::decidable(c.m, c.n), c.decidable);
  }
  EXPECT_EQ(velk::least_runs_each(), 4U);
}

}  // namespace known_series_test
