// The statistics of a series of timed runs, and the histogram of its times:
// every figure velk time reports is computed here, from counts of
// nanoseconds.
#pragma once

#include <velk/velk.hpp>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace velk_cli {

struct Summary {
  velk::Span min, median, mean, stddev, max;
};

// min, median, mean, standard deviation and max of a non-empty series of
// counts of nanoseconds.  min, max and median are exact (an even series
// has the mean of its two middle counts as median, rounded up); the mean is
// exact and rounded up; the deviation is the sample's (n - 1 in the
// denominator; 0 for one run), rounded up.  Nothing overflows for any count
// and any length up to 2^32 runs.
[[nodiscard]] Summary summarize(std::span<const std::uint64_t> counts);

// The q-quantile (0 <= q <= 1) of a non-empty series, by linear
// interpolation between the order statistics around position q·(n - 1)
// (the "inclusive" definition most statistics packages default to):
// quantile({1, 2, 3, 4}, 0.25) == 1.75.
[[nodiscard]] double quantile(std::span<const std::uint64_t> counts, double q);

struct Quartiles {
  double q1 = 0, median = 0, q3 = 0;
};
[[nodiscard]] Quartiles quartiles(std::span<const std::uint64_t> counts);

// The runs of a series that are outliers: those whose modified z-score
// 0.6745·|x - median| / MAD exceeds 3.5 (Iglewicz and Hoaglin), MAD being
// the median absolute deviation.  Where half the runs or more share one
// time, so that MAD is 0, the score is |x - median| / (1.2533·MeanAD) with
// the mean absolute deviation from the median (the same scale for a normal
// distribution); a series whose times are all equal has none.  Indices,
// ascending.
[[nodiscard]] std::vector<std::size_t> outliers(std::span<const std::uint64_t> counts);

// The two-sided Mann–Whitney U (Wilcoxon rank-sum) test of two series: u is
// the U of the first (how many of the pairs (a_i, b_j) have a_i > b_j, ties
// counting half); z and p come from the normal approximation with the tie
// correction of the variance and a continuity correction of 0.5.  Timing
// series are skewed and carry outliers, which a rank test shrugs off where
// a t-test on the means does not.  Both series empty or all times equal
// give p = 1.
struct Rank_test {
  double u = 0;
  double z = 0;
  double p = 1;
};
[[nodiscard]] Rank_test mann_whitney(std::span<const std::uint64_t> a, std::span<const std::uint64_t> b);

// How many times longer the runs of `a` take than those of `b`, with its
// confidence interval: the Hodges–Lehmann estimate of the shift between the
// logarithms of the times (the median of every pairwise log(a_i / b_j)),
// and the interval that inverts the Mann–Whitney test above, between the
// k-th smallest and the k-th largest of those pairwise logs.  So the
// interval leaves out 1 exactly when the test, without its continuity
// correction, finds a difference at the level 1 - confidence.  A time of 0
// counts as 1 ns.  Non-empty series.
struct Ratio {
  double estimate = 1, low = 1, high = 1;
};
[[nodiscard]] Ratio ratio(std::span<const std::uint64_t> a, std::span<const std::uint64_t> b,
                          double confidence = 0.95);

// Whether series of n and m runs are long enough for a confidence
// interval of ratio's kind to leave out any value at all.  The widest such
// interval, from the least to the greatest pairwise ratio, leaves out a
// value only when every pair lies on one side of it, which two series of
// one distribution do with probability 2 / C(n + m, n): the interval can
// claim a difference only when that is at most 1 - confidence.  At 95%:
// 4 runs against 4, 3 against 5, 2 against 8, 1 against 39.
[[nodiscard]] bool decidable(std::size_t n, std::size_t m, double confidence = 0.95) noexcept;

// The least n for which decidable(n, n): 4 at 95%.
[[nodiscard]] std::size_t least_runs_each(double confidence = 0.95) noexcept;

// The z of the standard normal distribution below which a share p of it
// lies, 0 < p < 1: normal_quantile(0.975) == 1.95996...
[[nodiscard]] double normal_quantile(double p);

// One bar of a histogram: the counts from low up to high (low <= c < high;
// high is 2^64 - 1 and included only when a count is that long) and how
// many of the series fell there.
struct Bin {
  std::uint64_t low = 0, high = 0;
  std::size_t runs = 0;
};

// At most max_bins bins of one width covering a non-empty series, the first
// holding its least count and the last its greatest.  The width is the
// narrowest of 1, 2, 2.5 or 5 times a power of ten nanoseconds below a second,
// or a round span above (10s, 15s, 1min, 30min, 1h, 1d, 1a ...), whose
// edges velk prints exactly: bins finer than the printed texts would carry
// the same labels.  Edges are multiples of the width.
[[nodiscard]] std::vector<Bin> bins(std::span<const std::uint64_t> counts, std::size_t max_bins);

// As many bins as Sturges' rule gives for the series: 1 + log2(n) rounded
// up, at most 20.
[[nodiscard]] std::size_t bin_count(std::size_t runs) noexcept;

// The bins drawn one a line in `width` columns: "  10.1ms – 10.2ms  ████▍  12",
// bars in eighths of a column with Unicode blocks, or in whole columns of
// '#' when ascii (then the range reads "10.1us - 10.2us").  Labels are
// velk's texts of each bin's low and high ends, in ASCII when ascii.
[[nodiscard]] std::string draw(std::span<const Bin> bins, std::size_t width, bool ascii);

}  // namespace velk_cli
