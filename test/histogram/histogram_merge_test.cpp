// Merging any layout into any other: no percentile below the exact one of
// the values merged, none outside [min, max], and same-looking layouts told
// apart.
#include <velk/histogram.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace histogram_merge_test {

using velk::Histogram;
using velk::Span;

// 2^63 - 1, the largest highest value used for the layouts here.
constexpr std::uint64_t top63 = (std::uint64_t{1} << 63) - 1;

TEST(HistogramMerge, ACoarseStepNeverAnswersBelowItsValues) {
  Histogram coarse{Span{1}, Span::hour, 1}, fine{Span{1}, Span::hour, 3};
  // With one digit 1087 is the top of a step that begins at 1024. Merging the count in at the
  // bottom or middle of that step would make the finer histogram answer below the value.
  coarse.record(Span{1087});
  ASSERT_TRUE(fine.merge(coarse));
  EXPECT_EQ(fine.min(), Span{1087});
  EXPECT_EQ(fine.max(), Span{1087});
  EXPECT_EQ(fine.mean(), Span{1087});
  for (double p : {0.0, 50.0, 100.0}) {
    SCOPED_TRACE(p);
    EXPECT_EQ(fine.value_at_percentile(p), Span{1087});
  }
}

// 300 merges of random layouts and values, against the exact quantiles.
TEST(HistogramMerge, AnyLayoutIntoAnyOtherKeepsThePromise) {
  // The seed is fixed, so a failing round comes back on every run with the same standard library.
  std::mt19937_64 g{2027};
  const std::uint64_t lowests[] = {1, 1, 3, 1000, 4096};
  const std::uint64_t highests[] = {1000000, 3600000000000, top63};
  const double ps[] = {0, 1, 10, 25, 50, 75, 90, 99, 99.9, 100};
  for (int round = 0; round < 300; ++round) {
    // Every pairing is a valid layout: the smallest highest value, 1000000, is far more than twice
    // the largest lowest one, 4096.
    const auto layout = [&] {
      std::uint64_t lo = lowests[g() % 5];
      std::uint64_t hi = highests[g() % 3];
      return Histogram{Span{lo}, Span{hi}, static_cast<int>(g() % 5) + 1};
    };
    Histogram from = layout(), into = layout();
    SCOPED_TRACE(testing::Message() << "round " << round << ": " << from.significant_digits() << " digits "
                                    << from.lowest_discernible() << " into " << into.significant_digits()
                                    << " digits " << into.lowest_discernible());
    std::lognormal_distribution<double> d{std::uniform_real_distribution<double>{2, 14}(g), 1.5};
    std::vector<std::uint64_t> kept;
    const int n = 1 + static_cast<int>(g() % 200);
    for (int i = 0; i < n; ++i) {
      // The cap of 900000 lies below every highest value above, so no record is refused. Small
      // draws are cut to whole numbers and may become 0.
      const auto v = static_cast<std::uint64_t>(std::min(d(g), 9.0e5));
      ASSERT_TRUE(from.record(Span{v}));
      kept.push_back(v);
    }
    ASSERT_TRUE(into.merge(from));
    ASSERT_EQ(into.total_count(), kept.size());
    std::ranges::sort(kept);
    EXPECT_EQ(into.min(), Span{kept.front()});
    EXPECT_EQ(into.max(), Span{kept.back()});
    EXPECT_TRUE(into.sum_is_exact());
    for (double p : ps) {
      // quantile_rank counts from 1, hence the - 1 for the index into the sorted values. The
      // answer may lie above the exact value, because it is a step's top, but not below it.
      const Span exact{kept[static_cast<std::size_t>(velk::quantile_rank(p / 100, kept.size()) - 1)]};
      const Span got = into.value_at_percentile(p);
      ASSERT_GE(got, exact) << "p" << p;
      ASSERT_GE(got, into.min()) << "p" << p;
      ASSERT_LE(got, into.max()) << "p" << p;
    }
  }
}

// Layouts with as many steps but another smallest step are not the same.
TEST(HistogramMerge, SameSizeIsNotTheSameLayout) {
  // Both ends are doubled, so the two have equally many steps, each twice as wide in the first.
  // Adding the counts index by index would halve the values, 1000 becoming 500; the minimum and
  // maximum below would not show it if they are carried over apart, but the percentile and the
  // counts would.
  Histogram twice{Span{2}, 2 * Span::hour, 3}, once{Span{1}, Span::hour, 3};
  ASSERT_EQ(twice.counts().size(), once.counts().size());
  for (std::uint64_t v : {std::uint64_t{1000}, std::uint64_t{5000000}, std::uint64_t{3000000000}}) twice.record(Span{v});
  ASSERT_TRUE(once.merge(twice));
  EXPECT_EQ(once.min(), Span{1000});
  EXPECT_EQ(once.max(), Span{3000000000});
  EXPECT_GE(once.value_at_percentile(50), Span{5000000});
  // Three digits allow an answer up to a thousandth above the value, here 5005000.
  EXPECT_LE(once.value_at_percentile(50), Span{5000000 + 5000000 / 1000});
  // 1000 was in the step [1000, 1001]: now at its top.
  EXPECT_EQ(once.count_at_or_below(Span{1001}), 1u);
  // Together with the check before it, this places the count above 999 and no higher than 1001.
  EXPECT_EQ(once.count_at_or_below(Span{999}), 0u);
}

}  // namespace histogram_merge_test
