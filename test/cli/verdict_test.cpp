// verdict.cpp: which command is fastest and whether the others differ, and
// each command against its baseline, on recorded and drawn series.
#include "time_test_support.hpp"
#include "verdict.hpp"
#include "wording.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace verdict_test {

using namespace time_test;

TEST(CliVerdictTest, SameDistributionIsNoSignificantDifference) {
  Draws draws{20261217};
  int significant = 0;
  for (int i = 0; i < 20; ++i) {
    const std::vector<velk_cli::Measured> commands{measured("a", draws.series(30, 10e6)),
                                                   measured("b", draws.series(30, 10e6))};
    const auto v = velk_cli::verdict_of(commands);
    ASSERT_TRUE(v);
    ASSERT_EQ(v->others.size(), 1U);
    significant += v->others[0].significant();
    const velk_cli::Ratio& r = v->others[0].ratio;
    EXPECT_GE(r.estimate, 1);  // against the one with the least median
    EXPECT_LT(r.estimate, 1.1);
  }
  EXPECT_LE(significant, 1);
}

TEST(CliVerdictTest, TwiceAsLongIsSignificantEveryTime) {
  Draws draws{42};
  for (int i = 0; i < 20; ++i) {
    SCOPED_TRACE(i);
    // The slower one first: the verdict still finds the faster.
    const std::vector<velk_cli::Measured> commands{measured("slow", draws.series(10, 20e6)),
                                                   measured("fast", draws.series(10, 10e6))};
    const auto v = velk_cli::verdict_of(commands);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->fastest, 1U);
    ASSERT_EQ(v->others.size(), 1U);
    const velk_cli::Comparison& c = v->others[0];
    EXPECT_EQ(c.command, 0U);
    EXPECT_TRUE(c.significant()) << c.test.p;
    EXPECT_LE(c.ratio.low, 2);
    EXPECT_GE(c.ratio.high, 2);
    EXPECT_NEAR(c.ratio.estimate, 2, 0.25);
  }
}

TEST(CliVerdictTest, CommandsThatNeverRanAreLeftOut) {
  const std::vector<velk_cli::Measured> one{measured("a", {10, 11}), measured("b", {})};
  EXPECT_FALSE(velk_cli::verdict_of(one));
  const std::vector<velk_cli::Measured> three{measured("a", {30, 31, 32}), measured("b", {}),
                                              measured("c", {10, 11, 12})};
  const auto v = velk_cli::verdict_of(three);
  ASSERT_TRUE(v);
  EXPECT_EQ(v->fastest, 2U);
  ASSERT_EQ(v->others.size(), 1U);
  EXPECT_EQ(v->others[0].command, 0U);
}

TEST(CliBaselineTest, SlowerBeyondTheThresholdIsARegression) {
  Draws draws{7};
  const Counts base = draws.series(12, 10e6);
  const std::vector<velk_cli::Baseline_entry> baseline{{"sleep 0.01", base}};
  struct Case {
    double median;
    double threshold;
    velk_cli::Baseline_comparison::Change change;
    bool regression;
  };
  using Change = velk_cli::Baseline_comparison::Change;
  const Case cases[] = {
      {10e6, 0.05, Change::same, false},
      {20e6, 0.05, Change::slower, true},
      {20e6, 2.0, Change::slower, false},  // slower, but within a threshold of 200%
      {5e6, 0.05, Change::faster, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.median << " " << c.threshold);
    const std::vector<velk_cli::Measured> commands{measured("sleep 0.01", draws.series(12, c.median))};
    const auto r = velk_cli::compare_with_baseline(commands, baseline, c.threshold);
    ASSERT_EQ(r.comparisons.size(), 1U);
    EXPECT_EQ(r.comparisons[0].baseline_name, "sleep 0.01");
    EXPECT_EQ(r.comparisons[0].change, c.change);
    EXPECT_EQ(r.comparisons[0].regression, c.regression);
    EXPECT_TRUE(r.unmatched.empty());
  }
}

TEST(CliBaselineTest, MatchedByNameOnly) {
  // Never by place: x, y and z have no entry of their names, whatever
  // stands where they stand.
  const std::vector<velk_cli::Baseline_entry> baseline{{"a", {1, 2, 3}}, {"b", {4, 5, 6}}, {"c", {7, 8, 9}}};
  const std::vector<velk_cli::Measured> commands{measured("x", {1}), measured("c", {7}), measured("y", {2}),
                                                 measured("z", {3})};
  const auto r = velk_cli::compare_with_baseline(commands, baseline, 0.05);
  ASSERT_EQ(r.comparisons.size(), 1U);
  EXPECT_EQ(r.comparisons[0].baseline_name, "c");
  EXPECT_EQ(r.comparisons[0].comparison.command, 1U);
  EXPECT_EQ(r.unmatched, (std::vector<std::string>{"x", "y", "z"}));
}

TEST(CliVerdictTest, TheFastestIsSoByTheRatiosItShows) {
  // Series of one distribution, where the least median and the ratios'
  // estimate often disagree on which is faster: whichever is named the
  // fastest, no ratio to it is below 1.
  Draws draws{2026};
  int circles = 0;
  for (int i = 0; i < 300; ++i) {
    std::vector<velk_cli::Measured> commands;
    for (int k = 0; k < 3; ++k) commands.push_back(measured(std::to_string(k), draws.series(6, 10e6)));
    const auto v = velk_cli::verdict_of(commands);
    ASSERT_TRUE(v);
    // Unless the ratios go round in a circle, when none is named fastest.
    if (!v->ordered) {
      ++circles;
      continue;
    }
    for (const auto& c : v->others) EXPECT_GE(c.ratio.estimate, 1.0) << i;
  }
  EXPECT_LT(circles, 15);
  // The case where they disagree, by hand: b has the lesser median, a the
  // lesser ratio estimate.
  const std::vector<velk_cli::Measured> two{measured("a", {10, 11, 30, 31, 32}), measured("b", {20, 21, 22, 23, 24})};
  const auto v = velk_cli::verdict_of(two);
  ASSERT_TRUE(v);
  ASSERT_EQ(v->others.size(), 1U);
  EXPECT_GE(v->others[0].ratio.estimate, 1.0);
}

TEST(CliVerdictTest, TooFewRunsClaimNothing) {
  const std::vector<velk_cli::Measured> commands{measured("a", {10, 11, 12}), measured("b", {100, 110, 120})};
  const auto v = velk_cli::verdict_of(commands);
  ASSERT_TRUE(v);
  EXPECT_FALSE(v->others[0].decidable);
  EXPECT_FALSE(v->others[0].significant());
  EXPECT_EQ(velk_cli::claim_text(v->others[0]), ": too few runs to decide (4 or more on each side)");
}

TEST(CliBaselineTest, ARegressionIsSlowerAndPastTheThresholdByItsEstimate) {
  // About 10% slower: slower beyond doubt, the spread between sessions
  // (the floor, with one session) included, and past 5% by the estimate.
  const Counts base{100, 101, 102, 103, 104, 105, 106, 107, 108, 109};
  const Counts now{108, 109, 110, 111, 112, 113, 114, 115, 116, 117};
  const std::vector<velk_cli::Measured> commands{measured("x", now)};
  const auto r = velk_cli::compare_with_baseline(commands, {{"x", base}}, 0.05);
  ASSERT_EQ(r.comparisons.size(), 1U);
  const auto& c = r.comparisons[0];
  EXPECT_GT(c.comparison.ratio.estimate, 1.05);
  EXPECT_GT(c.comparison.ratio.low, 1.0);
  EXPECT_EQ(c.change, velk_cli::Baseline_comparison::Change::slower);
  EXPECT_TRUE(c.regression);
  EXPECT_EQ(c.sessions, 1U);
  EXPECT_TRUE(c.spread_is_floor);
  EXPECT_DOUBLE_EQ(c.session_spread, velk_cli::session_spread_floor);
  // Slower, but not past a threshold above its estimate.
  EXPECT_FALSE(velk_cli::compare_with_baseline(commands, {{"x", base}}, c.comparison.ratio.estimate - 1 + 0.001)
                   .comparisons[0]
                   .regression);
}

TEST(CliBaselineTest, ADifferenceInsideTheSpreadBetweenSessionsIsNone) {
  // 1% apart with runs so steady that one sitting calls it certain: inside
  // the floor of the spread between sessions, no difference and no claim.
  Counts base, now;
  for (std::uint64_t i = 0; i < 200; ++i) {
    base.push_back(1'000'000 + i % 7);
    now.push_back(1'010'000 + i % 7);
  }
  const std::vector<velk_cli::Measured> commands{measured("x", now)};
  const auto same = velk_cli::compare_with_baseline(commands, {{"x", base}}, 0.0);
  ASSERT_EQ(same.comparisons.size(), 1U);
  EXPECT_EQ(same.comparisons[0].change, velk_cli::Baseline_comparison::Change::same);
  EXPECT_FALSE(same.comparisons[0].regression);
  EXPECT_GT(same.comparisons[0].comparison.test.p, 0.05);
  EXPECT_LT(same.comparisons[0].comparison.ratio.low, 1.0);
  EXPECT_GT(same.comparisons[0].comparison.ratio.high, 1.0);
  // 10% slower against sessions 20% apart: their spread, estimated, is
  // wider than the floor, and still no difference.
  const Counts slower(200, 1'100'000);
  const std::vector<velk_cli::Measured> later{measured("x", slower)};
  velk_cli::Baseline_entry spread{"x", base};
  spread.sessions = {800'000, 1'200'000, 1'000'000};
  const auto wide = velk_cli::compare_with_baseline(later, {spread}, 0.05);
  ASSERT_EQ(wide.comparisons.size(), 1U);
  EXPECT_EQ(wide.comparisons[0].sessions, 3U);
  EXPECT_FALSE(wide.comparisons[0].spread_is_floor);
  EXPECT_GT(wide.comparisons[0].session_spread, 0.15);
  EXPECT_EQ(wide.comparisons[0].change, velk_cli::Baseline_comparison::Change::same);
  // The same 10% against steady sessions is a regression.
  spread.sessions = {1'000'100, 999'900, 1'000'000};
  const auto steady = velk_cli::compare_with_baseline(later, {spread}, 0.05);
  EXPECT_TRUE(steady.comparisons[0].spread_is_floor);
  EXPECT_TRUE(steady.comparisons[0].regression);
}

// Each metric's floor against one session, with runs as steady within a
// session as the calibration's (20 runs spread over +-1%, +-0.01% for
// instruction counts): a regression of the size the calibration plants is
// caught, and a difference that sessions make by themselves is none.
TEST(CliBaselineTest, EachMetricsFloorCatchesARegressionAndNotTheSessionsOwnDrift) {
  const auto series = [](double median, double half_width, std::uint64_t step) {
    Counts out;
    for (std::uint64_t i = 0; i < 20; ++i) {
      const double offset = static_cast<double>(i * step % 21) - 10;  // -10 ... 10, each once
      out.push_back(static_cast<std::uint64_t>(median * (1 + half_width * offset / 10)));
    }
    return out;
  };
  struct Case {
    velk_cli::Metric metric;
    double half_width, factor, threshold;
    velk_cli::Baseline_comparison::Change change;
    bool regression;
  };
  using Change = velk_cli::Baseline_comparison::Change;
  const Case cases[] = {
      {velk_cli::Metric::real, 0.01, 1.10, 0.05, Change::slower, true},
      {velk_cli::Metric::cpu, 0.01, 1.10, 0.05, Change::slower, true},
      {velk_cli::Metric::real, 0.01, 1.04, 0.05, Change::same, false},
      {velk_cli::Metric::cpu, 0.01, 0.96, 0.05, Change::same, false},
      {velk_cli::Metric::instructions, 0.0001, 1.02, 0.01, Change::slower, true},
      {velk_cli::Metric::instructions, 0.0001, 1.003, 0.01, Change::same, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << velk_cli::metric_name(c.metric) << " times " << c.factor);
    const double floor = velk_cli::session_spread_floor_of(c.metric);
    const std::vector<velk_cli::Measured> commands{measured("x", series(20e6 * c.factor, c.half_width, 13))};
    const auto r = velk_cli::compare_with_baseline(commands, {{"x", series(20e6, c.half_width, 8)}}, c.threshold, floor);
    ASSERT_EQ(r.comparisons.size(), 1U);
    EXPECT_EQ(r.comparisons[0].change, c.change);
    EXPECT_EQ(r.comparisons[0].regression, c.regression);
    EXPECT_DOUBLE_EQ(r.comparisons[0].session_spread, floor);
  }
}

// A spread that a few sessions show above the floor is an estimate from
// those few: 10% slower, against three sessions 3% apart, is slower by the
// normal (and would exit 3), not by Student's t of 2 degrees of freedom.
TEST(CliBaselineTest, ASpreadFromFewSessionsCountsItsOwnUncertainty) {
  Counts base, slower;
  for (std::uint64_t i = 0; i < 30; ++i) {
    base.push_back(1'000'000 + i % 5);
    slower.push_back(1'100'000 + i % 5);
  }
  velk_cli::Baseline_entry b{"x", base};
  b.sessions = {1'030'000, 970'000, 1'000'000};
  const std::vector<velk_cli::Measured> commands{measured("x", slower)};
  const auto r = velk_cli::compare_with_baseline(commands, {b}, 0.05);
  ASSERT_EQ(r.comparisons.size(), 1U);
  const auto& c = r.comparisons[0];
  EXPECT_FALSE(c.spread_is_floor);
  EXPECT_NEAR(c.session_spread, 0.03, 0.001);
  EXPECT_NEAR(c.comparison.ratio.estimate, 1.1, 0.002);
  EXPECT_EQ(c.change, velk_cli::Baseline_comparison::Change::same);
  EXPECT_FALSE(c.regression);
  EXPECT_NE(c.comparison.across_sessions.find("from 3 sessions; Student's t, 2 degrees of freedom"), std::string::npos)
      << c.comparison.across_sessions;
  // Ten sessions that far apart tell their spread well enough to call it.
  b.sessions = {1'030'000, 970'000, 1'030'000, 970'000, 1'030'000, 970'000, 1'030'000, 970'000, 1'000'000, 1'000'000};
  const auto ten = velk_cli::compare_with_baseline(commands, {b}, 0.05);
  EXPECT_EQ(ten.comparisons[0].change, velk_cli::Baseline_comparison::Change::slower);
  EXPECT_TRUE(ten.comparisons[0].regression);
}

TEST(CliBaselineTest, TooFewRunsOnEitherSideAreUndecided) {
  struct Case {
    Counts now, base;
  };
  const Case cases[] = {
      {{2000}, {1000}},                    // one against one: no interval at all
      {{2000, 2001}, {1000}},              // two against one
      {{2000, 2001, 2002}, {1000, 1001, 1002}},  // three against three: 90% at best
      {{2000, 2001}, {1000, 1001, 1002, 1003, 1004, 1005, 1006}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.now));
    const std::vector<velk_cli::Measured> commands{measured("x", c.now)};
    const auto r = velk_cli::compare_with_baseline(commands, {{"x", c.base}}, 0.05);
    ASSERT_EQ(r.comparisons.size(), 1U);
    EXPECT_EQ(r.comparisons[0].change, velk_cli::Baseline_comparison::Change::undecided);
    EXPECT_FALSE(r.comparisons[0].regression);
  }
  // Four against four, every one twice as long: decided, a regression.
  const std::vector<velk_cli::Measured> four{measured("x", {2000, 2001, 2002, 2003})};
  const auto r = velk_cli::compare_with_baseline(four, {{"x", {1000, 1001, 1002, 1003}}}, 0.05);
  EXPECT_EQ(r.comparisons[0].change, velk_cli::Baseline_comparison::Change::slower);
  EXPECT_TRUE(r.comparisons[0].regression);
}

}  // namespace verdict_test
