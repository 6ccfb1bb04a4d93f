// The quantile rules and deviation divisors a caller names: tables of
// series at the edges (no values, one, two, all equal, near 2^64), and the
// interpolated quantile against its definition computed apart.
#include <velk/statistics.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace conventions_test {

using velk::Quantile_rule;
using velk::Span;

constexpr std::uint64_t top = ~std::uint64_t{0};

std::vector<Span> spans(std::initializer_list<std::uint64_t> ns) {
  std::vector<Span> out;
  for (auto n : ns) out.emplace_back(n);
  return out;
}

TEST(Quantile, InterpolatedTable) {
  struct Case {
    std::vector<Span> sorted;
    double q;
    std::uint64_t rounded_up;  // quantile()
    double exact;              // quantile_ns()
  };
  std::vector<Span> zero_to_hundred;
  std::vector<Span> wide_steps;  // 2^56 apart, where a hair of a share is a microsecond
  for (std::uint64_t i = 0; i <= 100; ++i) {
    zero_to_hundred.emplace_back(i * 1000);
    wide_steps.emplace_back(i << 56);
  }
  const Case cases[] = {
      {spans({1, 2, 3, 4}), 0.5, 3, 2.5},
      {spans({1, 2, 3, 4}), 0.25, 2, 1.75},
      {spans({1, 2, 3, 4}), 0.75, 4, 3.25},
      {spans({1, 2, 3, 4}), 0.0, 1, 1},
      {spans({1, 2, 3, 4}), 1.0, 4, 4},
      {spans({1, 2, 3, 4}), -1.0, 1, 1},
      {spans({1, 2, 3, 4}), 2.0, 4, 4},
      {spans({1, 2, 3, 4}), NAN, 4, 4},
      {spans({1, 2, 3, 4, 5}), 0.5, 3, 3},
      {spans({10, 20, 30, 40, 50}), 0.9, 46, 46},
      {spans({10, 20, 30, 40, 50}), 0.1, 14, 14},
      {spans({777}), 0.5, 777, 777},
      {spans({777}), 0.0, 777, 777},
      {spans({1, 4}), 0.5, 3, 2.5},
      {spans({1, 4}), 1.0 / 3, 2, 2},
      {spans({5, 5, 5}), 0.3, 5, 5},
      {spans({top - 1, top}), 0.5, top, static_cast<double>(top)},
      {spans({0, top}), 0.5, std::uint64_t{1} << 63, 9223372036854775808.0},
      {spans({0, top}), 0.25, 4611686018427387904u, 4611686018427387904.0},
      {spans({0, top}), 1e-300, 0, 1.8446744073709552e-281},  // a share too small to matter
      {spans({0, top}), 1e-20, 1, 0.18446744073709552},
      // Shares below 2^-11 put the product's whole part in its high word
      // alone (2^-12 to 2^-11 exactly in it).
      {spans({0, top}), 3e-4, 5534023222112865, 5534023222112865.0},
      {spans({0, top}), 1e-4, 1844674407370956, 1844674407370955.16},
      {spans({top, top}), 0.5, top, static_cast<double>(top)},
      // 0.07 times 100 is a hair above 7 in binary: still the eighth value,
      // not the nanosecond after it.
      {zero_to_hundred, 0.07, 7000, 7000},
      {zero_to_hundred, 0.999, 99900, 99900},
      {wide_steps, 0.07, std::uint64_t{7} << 56, 504403158265495552.0},
      // 0.29 times 100 is a hair below 29: still the thirtieth value, not
      // hundreds of nanoseconds below it where the steps are wide.
      {zero_to_hundred, 0.29, 29000, 29000},
      {wide_steps, 0.29, std::uint64_t{29} << 56, 2089670227099910144.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "q=" << c.q << " of " << c.sorted.size() << " values from "
                                    << Span::to_uint64_ns(c.sorted.front()));
    EXPECT_EQ(velk::quantile(c.sorted, c.q, Quantile_rule::interpolated), Span{c.rounded_up});
    EXPECT_DOUBLE_EQ(velk::quantile_ns(c.sorted, c.q, Quantile_rule::interpolated), c.exact);
  }
  EXPECT_EQ(velk::quantile({}, 0.5, Quantile_rule::interpolated), Span{});
  EXPECT_EQ(velk::quantile_ns({}, 0.5, Quantile_rule::interpolated), 0.0);
}

TEST(Quantile, NearestRankIsAlwaysOneOfTheValues) {
  const std::vector<Span> v = spans({1, 2, 3, 4});
  EXPECT_EQ(velk::quantile(v, 0.5), Span{2});
  EXPECT_EQ(velk::quantile(v, 0.25), Span{1});
  EXPECT_EQ(velk::quantile(v, 0.26), Span{2});
  EXPECT_EQ(velk::quantile(v, 1.0), Span{4});
  EXPECT_EQ(velk::quantile_ns(v, 0.75), 3.0);
  EXPECT_EQ(velk::quantile({}, 0.5), Span{});
}

// Against the definition computed apart, in long double, on random series
// of every scale: the rounded-up span is never below the exact value and
// less than a nanosecond above it.
TEST(Quantile, InterpolatedMatchesItsDefinition) {
  std::mt19937_64 random{20270103};
  for (int round = 0; round < 400; ++round) {
    const auto n = static_cast<std::size_t>(1 + random() % 40);
    const int bits = 1 + static_cast<int>(random() % 64);
    std::vector<Span> v;
    for (std::size_t i = 0; i < n; ++i) v.emplace_back(bits == 64 ? random() : random() % (std::uint64_t{1} << bits));
    std::sort(v.begin(), v.end());
    const double q = static_cast<double>(random() % 1001) / 1000;
    const double at = q * static_cast<double>(n - 1);
    const auto below = static_cast<std::size_t>(std::floor(at));
    const long double lo = static_cast<long double>(Span::to_uint64_ns(v[below]));
    const long double hi = below + 1 < n ? static_cast<long double>(Span::to_uint64_ns(v[below + 1])) : lo;
    const long double want = lo + (hi - lo) * static_cast<long double>(at - std::floor(at));
    SCOPED_TRACE(testing::Message() << "round " << round << " q=" << q << " n=" << n);
    const auto got = static_cast<long double>(Span::to_uint64_ns(velk::quantile(v, q, Quantile_rule::interpolated)));
    const long double slack = want * 1e-15L + 1e-3L;  // long double's rounding, and the snap
    EXPECT_GE(got, want - slack);
    EXPECT_LT(got, want + 1 + slack);
    EXPECT_NEAR(velk::quantile_ns(v, q, Quantile_rule::interpolated), static_cast<double>(want),
                static_cast<double>(want) * 1e-15 + 1e-3);
  }
}

TEST(Deviation, DivisorTable) {
  struct Case {
    std::vector<Span> values;
    std::uint64_t population;  // divided by n, rounded up
    std::uint64_t sample;      // divided by n - 1, rounded up
  };
  const Case cases[] = {
      {{}, 0, 0},
      {spans({777}), 0, 0},
      {spans({0, 2}), 1, 2},  // sqrt(2) = 1.41...
      {spans({1, 2}), 1, 1},  // 0.5 and 0.707...
      {spans({5000, 1000, 4000, 2000, 3000, 3000}), 1291, 1415},  // sqrt(10^7 / 6), sqrt(10^7 / 5)
      {spans({2, 4, 4, 4, 5, 5, 7, 9}), 2, 3},                    // 2 exactly; sqrt(32 / 7) = 2.14
      {spans({top, top, top}), 0, 0},
      {spans({top - 1, top}), 1, 1},  // 0.5 and 0.707..., exact beside 2^64
      {spans({0, top}), std::uint64_t{1} << 63, 13043817825332782212u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.values.size() << " values, population sd " << c.population);
    EXPECT_EQ(velk::summarize(c.values, velk::Conventions{}).stddev, Span{c.population});
    EXPECT_EQ(velk::summarize(c.values, velk::Conventions{Quantile_rule::nearest_rank, velk::Deviation::sample}).stddev,
              Span{c.sample});
    // Not rounded: below the rounded figure by less than a nanosecond (and
    // a double's rounding, near 2^64).
    for (const auto& [deviation, rounded] :
         {std::pair{velk::Deviation::population, c.population}, std::pair{velk::Deviation::sample, c.sample}}) {
      const double d = velk::stddev_ns(c.values, deviation), up = static_cast<double>(rounded);
      EXPECT_LE(d, up);
      EXPECT_GT(d + 1 + up * 1e-15, up);
    }
  }
}

TEST(Summary, MeanNotRounded) {
  EXPECT_EQ(velk::mean_ns(spans({})), 0.0);
  EXPECT_EQ(velk::mean_ns(spans({1, 2})), 1.5);
  EXPECT_EQ(velk::mean_ns(spans({1, 2, 2})), 5.0 / 3);
  EXPECT_EQ(velk::mean_ns(spans({top, top, top})), 18446744073709551615.0);  // the sum past 2^64
  EXPECT_EQ(velk::stddev_ns(spans({2, 4, 4, 4, 5, 5, 7, 9}), velk::Deviation::population), 2.0);
  EXPECT_DOUBLE_EQ(velk::stddev_ns(spans({2, 4, 4, 4, 5, 5, 7, 9}), velk::Deviation::sample), std::sqrt(32.0 / 7));
}

TEST(Summary, ConventionsChooseTheFigures) {
  const std::vector<Span> v = spans({4000, 1000, 3000, 2000});
  const double qs[] = {0.25, 0.5, 0.9};
  const velk::Summary near = velk::summarize(v, qs);
  const velk::Summary sample = velk::summarize(v, velk::sample_conventions, qs);
  EXPECT_EQ(near.conventions, velk::nearest_rank_conventions);
  EXPECT_EQ(sample.conventions, velk::sample_conventions);
  EXPECT_EQ(near.quantile(0.5), std::optional<Span>{Span{2000}});
  EXPECT_EQ(sample.quantile(0.5), std::optional<Span>{Span{2500}});
  EXPECT_EQ(sample.quantile(0.25), std::optional<Span>{Span{1750}});
  EXPECT_EQ(sample.quantile(0.9), std::optional<Span>{Span{3700}});
  EXPECT_EQ(sample.quantile(0.75), std::nullopt);
  EXPECT_EQ(near.mean, sample.mean);
  EXPECT_EQ(near.stddev, Span{1119});    // sqrt(1.25 10^6) = 1118.03
  EXPECT_EQ(sample.stddev, Span{1291});  // sqrt(5 10^6 / 3) = 1290.99
  std::ostringstream line;
  line << sample;
  EXPECT_EQ(line.str(), "n=4 min=1μs q0.25=1.75μs median=2.5μs q0.9=3.7μs max=4μs mean=2.5μs sd=1.3μs");
  EXPECT_EQ(velk::to_string(near), "n=4 min=1μs p25=1μs p50=2μs p90=4μs max=4μs mean=2.5μs sd=1.12μs");
  std::string table;
  velk::Formatter f{table};
  velk::Summary::pp_table(f, sample);
  EXPECT_EQ(table,
            "count        4\n"
            "min        1μs\n"
            "q0.25   1.75μs\n"
            "median   2.5μs\n"
            "q0.9     3.7μs\n"
            "max        4μs\n"
            "mean     2.5μs\n"
            "stddev   1.3μs\n");
}

}  // namespace conventions_test
