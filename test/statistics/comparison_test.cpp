// The comparison of two series (the rank test, the ratio and its interval,
// whether the series are long enough to tell) and outliers: worked cases,
// and the rank test and ratio against brute force over every pair.
#include <velk/statistics.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

namespace comparison_test {

using velk::Span;

std::vector<Span> spans(std::initializer_list<std::uint64_t> ns) {
  std::vector<Span> out;
  for (auto n : ns) out.emplace_back(n);
  return out;
}

TEST(RankTest, WorkedCases) {
  struct Case {
    std::vector<Span> a, b;
    double u, z, p;
  };
  const Case cases[] = {
      // No overlap: U = 0, variance 9/12 7 = 5.25, z = -(4.5 - 0.5) / sqrt(5.25).
      {spans({1, 2, 3}), spans({4, 5, 6}), 0, -1.7457431218879391, 0.0808555983700523},
      {spans({4, 5, 6}), spans({1, 2, 3}), 9, 1.7457431218879391, 0.0808555983700523},
      // Ties share their mean rank (2 and 5): U = 3; the tie term 48 / 30
      // takes the variance to 0.75 5.4 = 4.05.
      {spans({1, 1, 2}), spans({1, 2, 2}), 3, -0.4969039949999533, 0.6192567541768621},
      // Everything equal: no variance, no evidence.
      {spans({5, 5}), spans({5, 5, 5}), 3, 0, 1},
      {spans({}), spans({1, 2}), 0, 0, 1},
      {spans({7}), spans({}), 0, 0, 1},
      // One against one: U is 0, 1/2 or 1, never significant.
      {spans({1}), spans({2}), 0, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.a.size() << " against " << c.b.size() << ", u " << c.u);
    const velk::Rank_test t = velk::rank_test(c.a, c.b);
    EXPECT_DOUBLE_EQ(t.u, c.u);
    EXPECT_NEAR(t.z, c.z, 1e-12);
    EXPECT_NEAR(t.p, c.p, 1e-12);
  }
}

// U counts the pairs with a_i > b_j, ties a half; U(a, b) + U(b, a) = n m;
// the same p either way round.
TEST(RankTest, CountsPairs) {
  std::mt19937_64 random{35};
  for (int round = 0; round < 200; ++round) {
    std::vector<Span> a(static_cast<std::size_t>(1 + random() % 12)), b(static_cast<std::size_t>(1 + random() % 12));
    const std::uint64_t spread = 1 + random() % 6;  // small, for ties
    for (Span& x : a) x = Span{random() % spread};
    for (Span& x : b) x = Span{random() % spread};
    double pairs = 0;
    for (const Span x : a) {
      for (const Span y : b) pairs += x > y ? 1 : x == y ? 0.5 : 0;
    }
    SCOPED_TRACE(round);
    const velk::Rank_test ab = velk::rank_test(a, b), ba = velk::rank_test(b, a);
    EXPECT_DOUBLE_EQ(ab.u, pairs);
    EXPECT_DOUBLE_EQ(ab.u + ba.u, static_cast<double>(a.size() * b.size()));
    EXPECT_NEAR(ab.p, ba.p, 1e-12);
    EXPECT_NEAR(ab.z, -ba.z, 1e-12);
  }
}

// The estimate is the median of the pairwise ratios and the interval lies
// between the k-th smallest and k-th largest, k = floor(nm/2 - z sqrt(nm(n + m + 1)/12)).
TEST(Ratio, AgainstEveryPair) {
  std::mt19937_64 random{2027};
  for (int round = 0; round < 100; ++round) {
    std::vector<Span> a(static_cast<std::size_t>(1 + random() % 15)), b(static_cast<std::size_t>(1 + random() % 15));
    for (Span& x : a) x = Span{1000 + random() % 5000};
    for (Span& x : b) x = Span{random() % 4000};  // a zero counts as 1 ns
    std::vector<double> logs;
    for (const Span x : a) {
      for (const Span y : b) {
        logs.push_back(std::log(static_cast<double>(std::max<std::uint64_t>(Span::to_uint64_ns(x), 1))) -
                       std::log(static_cast<double>(std::max<std::uint64_t>(Span::to_uint64_ns(y), 1))));
      }
    }
    std::sort(logs.begin(), logs.end());
    const std::size_t pairs = logs.size();
    const double median = pairs % 2 == 1 ? logs[pairs / 2] : (logs[pairs / 2 - 1] + logs[pairs / 2]) / 2;
    const auto n = static_cast<double>(a.size()), m = static_cast<double>(b.size());
    const double c = n * m / 2 - 1.959963984540054 * std::sqrt(n * m * (n + m + 1) / 12);
    const std::size_t k = c < 1 ? 1 : static_cast<std::size_t>(std::floor(c));
    SCOPED_TRACE(testing::Message() << "round " << round << ": " << a.size() << " against " << b.size());
    const velk::Ratio r = velk::ratio(a, b);
    EXPECT_NEAR(std::log(r.estimate), median, 1e-9);
    EXPECT_NEAR(std::log(r.low), logs[k - 1], 1e-9);
    EXPECT_NEAR(std::log(r.high), logs[pairs - k], 1e-9);
  }
}

TEST(Ratio, EdgeCases) {
  struct Case {
    std::vector<Span> a, b;
    double estimate, low, high;
  };
  const double top = 18446744073709551615.0;
  const Case cases[] = {
      {spans({}), spans({1}), 1, 1, 1},
      {spans({5, 5, 5}), spans({5, 5}), 1, 1, 1},
      {spans({2000, 2000}), spans({1000}), 2, 2, 2},
      {spans({0}), spans({1}), 1, 1, 1},  // 0 counts as 1 ns
      {spans({~std::uint64_t{0}}), spans({1}), top, top, top},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.a.size() << " against " << c.b.size());
    const velk::Ratio r = velk::ratio(c.a, c.b);
    EXPECT_NEAR(r.estimate, c.estimate, c.estimate * 1e-12);
    EXPECT_NEAR(r.low, c.low, c.low * 1e-12);
    EXPECT_NEAR(r.high, c.high, c.high * 1e-12);
  }
}

TEST(Comparison, DecidableTable) {
  struct Case {
    std::size_t n, m;
    bool decidable;
  };
  // 2 / C(n + m, n) <= 0.05 at 95%, that is C(n + m, n) >= 40.
  const Case cases[] = {{4, 4, true},  {3, 4, false}, {3, 5, true},  {5, 3, true},  {2, 8, true},
                        {2, 7, false}, {1, 39, true}, {1, 38, false}, {0, 100, false}, {100, 0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.n << " against " << c.m);
    EXPECT_EQ(velk::decidable(c.n, c.m), c.decidable);
  }
  EXPECT_EQ(velk::least_runs_each(), 4u);
  EXPECT_EQ(velk::least_runs_each(0.99), 5u);  // C(10, 5) = 252 >= 200
  EXPECT_EQ(velk::least_runs_each(1.0), std::numeric_limits<std::size_t>::max());
  EXPECT_EQ(velk::least_runs_each(NAN), std::numeric_limits<std::size_t>::max());
  EXPECT_FALSE(velk::decidable(1000, 1000, 1.0));
  EXPECT_FALSE(velk::compare_series(spans({1, 2, 3, 4}), spans({5, 6, 7, 8}), 1.0).differ());
  EXPECT_NEAR(velk::normal_quantile(0.975), 1.959963984540054, 1e-12);
}

TEST(Comparison, SaysWhetherTwoSeriesDiffer) {
  std::vector<Span> fast, slow, same;
  for (std::uint64_t i = 0; i < 10; ++i) {
    fast.emplace_back(1000 + i * 7);
    slow.emplace_back(2000 + i * 13);
    same.emplace_back(1003 + i * 7);
  }
  const velk::Series_comparison c = velk::compare_series(slow, fast);
  EXPECT_TRUE(c.decidable);
  EXPECT_TRUE(c.differ());
  EXPECT_GT(c.ratio.low, 1.0);
  EXPECT_NEAR(c.ratio.estimate, velk::ratio(slow, fast).estimate, 0);
  EXPECT_EQ(c.test.p, velk::rank_test(slow, fast).p);
  EXPECT_FALSE(velk::compare_series(same, fast).differ());
  // Three runs each can never tell, however far apart.
  const velk::Series_comparison few = velk::compare_series(spans({1, 2, 3}), spans({1000, 2000, 3000}));
  EXPECT_FALSE(few.decidable);
  EXPECT_FALSE(few.differ());
}

TEST(Outliers, Table) {
  struct Case {
    std::vector<Span> values;
    std::vector<std::size_t> outliers;
  };
  const Case cases[] = {
      {spans({}), {}},
      {spans({1, 1000000}), {}},  // fewer than three
      {spans({5, 5, 5, 5}), {}},
      {spans({100, 101, 102, 103, 104, 105, 5000}), {6}},
      {spans({5000, 100, 101, 102, 103, 104, 105}), {0}},  // indices in the order given
      // MAD 0: the mean absolute deviation's scale, 1.2533 990 / 5.
      {spans({10, 10, 1000, 10, 10}), {2}},
      {spans({1, 2, 3, 4, 5, 6}), {}},
      {spans({0, 1000, 1001, 1002, 1003, 1004, 1005, 1006, 9000}), {0, 8}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.values.size() << " values");
    EXPECT_EQ(velk::outliers(c.values), c.outliers);
  }
}

// A baseline over sessions (values from an independent computation, in
// Python, Student's t by numerical integration of its density): one
// session leaves the estimate where it was and widens the interval by the
// floor; two sessions a factor 2 apart move it to their centre, sqrt 2 from
// the latest, with their spread and the t of 1 degree of freedom (p = 1 -
// 2/pi atan z); three sessions 1000, 1050, 980 with the t of 2 (p = 1 - z /
// sqrt(2 + z^2)).
TEST(AcrossSessions, WorkedCases) {
  struct Case {
    velk::Ratio within;
    std::vector<Span> sessions;
    double floor;
    velk::Ratio ratio;
    double z, p, spread;
    bool spread_is_floor;
    std::size_t count, degrees;
  };
  const Case cases[] = {
      {{2, 1.9, 2.1}, spans({1000}), 0.02, {2, 1.856077849458248, 2.1550820194139595}, 18.191140355854966,
       6.066475050723512e-74, 0.02, true, 1, 0},
      {{2, 1.9, 2.1}, spans({}), 0.02, {2, 1.856077849458248, 2.1550820194139595}, 18.191140355854966,
       6.066475050723512e-74, 0.02, true, 1, 0},
      {{1, 0.95, 1.05}, spans({1000, 2000}), 0.02, {1.4142135623730951, 0.0006839388590187175, 2924.2379982174193},
       0.5768287421111198, 0.6669157337377443, 0.49012907173427367, false, 2, 1},
      {{1.1, 1.08, 1.12}, spans({1000, 1050, 980}), 0.02, {1.0677763624999774, 0.8912680021886896, 1.279240764297408},
       1.5615872041554952, 0.2587828513005992, 0.0354698130308307, false, 3, 2},
      // The same sessions under a floor above their spread: the floor's
      // normal, not the t.
      {{1.1, 1.08, 1.12}, spans({1000, 1050, 980}), 0.04, {1.0677763624999774, 0.9735980491601515, 1.1710647543893502},
       1.3920080197176214, 0.16391996945396733, 0.04, true, 3, 0},
      {{1, 1, 1}, spans({1000, 1000, 1000}), 0.05, {1, 1, 1}, 0, 1, 0.05, true, 3, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.sessions.size() << " sessions, within " << c.within.estimate);
    const velk::Session_comparison k = velk::across_sessions(c.within, c.sessions, c.floor);
    EXPECT_NEAR(k.ratio.estimate, c.ratio.estimate, 1e-12 * c.ratio.estimate);
    if (c.z != 0) {
      EXPECT_NEAR(k.ratio.low, c.ratio.low, 1e-9 * c.ratio.low);
      EXPECT_NEAR(k.ratio.high, c.ratio.high, 1e-9 * c.ratio.high);
      EXPECT_NEAR(k.z, c.z, 1e-9 * c.z);
      EXPECT_NEAR(k.p, c.p, 1e-9 * c.p);
    } else {
      EXPECT_LT(k.ratio.low, 1.0);  // the floor alone widens it
      EXPECT_GT(k.ratio.high, 1.0);
      EXPECT_EQ(k.z, 0.0);
      EXPECT_EQ(k.p, 1.0);
    }
    EXPECT_NEAR(k.spread, c.spread, 1e-12);
    EXPECT_EQ(k.spread_is_floor, c.spread_is_floor);
    EXPECT_EQ(k.sessions, c.count);
    EXPECT_EQ(k.degrees, c.degrees);
  }
}

// Student's t against published quantiles (two-sided 95%, and 99% for 4
// degrees), its tails in closed form for 1 and 2 degrees, the normal's
// past 2^20 degrees, and no answer where there is none.
TEST(StudentsT, QuantilesAndTails) {
  struct Case {
    double p;
    std::size_t degrees;
    double t;
  };
  const Case cases[] = {{0.975, 1, 12.706204736174707}, {0.975, 2, 4.302652729749464}, {0.975, 3, 3.182446305284263},
                        {0.975, 9, 2.262157162798205},  {0.975, 30, 2.042272456301238}, {0.995, 4, 4.604094871415897},
                        {0.5, 5, 0},                     {0.025, 2, -4.302652729749464}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.p << ", " << c.degrees << " degrees");
    EXPECT_NEAR(velk::student_quantile(c.p, c.degrees), c.t, 1e-9 * (1 + std::abs(c.t)));
    if (c.t > 0) {
      EXPECT_NEAR(velk::student_two_sided_p(c.t, c.degrees), 2 * (1 - c.p), 1e-9);
    }
    EXPECT_NEAR(velk::student_two_sided_p(-c.t, c.degrees), velk::student_two_sided_p(c.t, c.degrees), 1e-15);
  }
  for (const double t : {0.0, 0.3, 1.0, 2.5, 40.0}) {
    SCOPED_TRACE(t);
    EXPECT_NEAR(velk::student_two_sided_p(t, 1), 1 - 2 / std::numbers::pi * std::atan(t), 1e-12);
    EXPECT_NEAR(velk::student_two_sided_p(t, 2), 1 - t / std::sqrt(2 + t * t), 1e-12);
  }
  EXPECT_NEAR(velk::student_quantile(0.975, std::size_t{1} << 21), velk::normal_quantile(0.975), 1e-12);
  // t of 4096 degrees, a hair wider than the normal: by its expansion in
  // 1 / degrees, z + (z^3 + z) / (4 n) + (5 z^5 + 16 z^3 + 3 z) / (96 n^2).
  EXPECT_NEAR(velk::student_quantile(0.975, 4096), 1.960543320554916, 1e-8);
  EXPECT_TRUE(std::isnan(velk::student_quantile(0.975, 0)));
  EXPECT_TRUE(std::isnan(velk::student_quantile(1.0, 3)));
  EXPECT_TRUE(std::isnan(velk::student_quantile(0.0, 3)));
  EXPECT_TRUE(std::isnan(velk::student_quantile(NAN, 3)));
  EXPECT_TRUE(std::isnan(velk::student_two_sided_p(1.0, 0)));
  EXPECT_EQ(velk::student_two_sided_p(0.0, 7), 1.0);
}

}  // namespace comparison_test
