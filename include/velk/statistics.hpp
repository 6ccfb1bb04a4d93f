// velk/statistics.hpp: exact statistics of series of spans, and the
// comparison of two series.
//
//   velk::summarize(spans)        count, min, max, mean, standard deviation
//                                 and the quantiles asked for, by the
//                                 conventions the caller names.
//   velk::quantile(sorted, q, r)  one quantile by a named rule.
//   velk::outliers(spans)         which values stand apart from the rest.
//   velk::compare_series(a, b)    whether two series differ (a rank test),
//                                 and how many times longer a's values are
//                                 than b's, with a confidence interval.
//
// Two quantile rules, each named where it is used:
// - nearest rank (Quantile_rule::nearest_rank, the default, and what
//   histograms use): the q-quantile of n values (q in [0, 1], percentile
//   p = 100 q) is the value of rank r = max(1, ceil(q n)) in ascending
//   order: the smallest value that at least q n of the values do not exceed.
//   It is always one of the values: the p50 of {1, 2, 3, 4} is 2.  q is
//   read as a decimal, two ways, and the lower rank taken: its shortest
//   decimal (2.0 / 3 reads 0.6666666666666666: rank 2 of 3), and its decimal
//   of 15 significant digits, which every such decimal survives as a double
//   (99.9 / 100 reads 0.999: rank 999 of 1000); a short decimal reads the
//   same both ways.  The rank is then computed exactly, in integers, for
//   every n up to 2^64 - 1.
//   Printed as "p50", "p99.9".
// - interpolated (Quantile_rule::interpolated, what statistics packages
//   default to): the value at position h = q (n - 1) counted from 0, between
//   the order statistics x[floor h] and x[floor h + 1], linearly: the median
//   of {1, 2, 3, 4} is 2.5, its first quartile 1.75.  An h within one part
//   in 10^12 of a whole number counts as that number.  As a span it is
//   rounded up to a whole nanosecond (never shown below its value); printed
//   as "median" for q = 0.5 and "q0.25" otherwise.
// A q below 0 counts as 0, above 1 (or NaN) as 1, under both rules.
//
// Two deviation divisors: Deviation::population divides the sum of squared
// deviations from the mean by n (the default, what histograms give),
// Deviation::sample by n - 1 (the estimate of a population's deviation
// from a sample of it; 0 for one value).
//
// Sums, means and deviations from the mean are exact in integers for any
// count and any span; only the squares are summed in long double, far finer
// than the three digits a deviation is shown with.
//
// Nothing here needs the clock: spans come from wherever the caller has them.
#pragma once

#include <velk/detail/require_cxx20.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <ranges>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include <velk/export.h>
#include <velk/formatter.hpp>
#include <velk/velk.hpp>

namespace velk {

// ---------------------------------------------------------------------------
// Conventions

enum class Quantile_rule : unsigned char {
  nearest_rank,  // always one of the values; "p50"
  interpolated,  // linear between the two values around q (n - 1); "median"
};

enum class Deviation : unsigned char {
  population,  // divided by n
  sample,      // divided by n - 1
};

// The conventions of a summary, chosen by its caller.
struct Conventions {
  Quantile_rule quantile = Quantile_rule::nearest_rank;
  Deviation deviation = Deviation::population;
  friend constexpr bool operator==(const Conventions&, const Conventions&) = default;
};

// Histograms' conventions, and the default: nearest rank, divided by n.
inline constexpr Conventions nearest_rank_conventions{};
// Statistics packages' conventions, and velk time's: interpolated
// quantiles (so its median is the midpoint of an even series), divided by
// n - 1.
inline constexpr Conventions sample_conventions{Quantile_rule::interpolated, Deviation::sample};

// ---------------------------------------------------------------------------
// Summaries

// One quantile of a summary: q in [0, 1] and its value.
struct Quantile {
  double q = 0;
  Span value;
  friend bool operator==(const Quantile&, const Quantile&) = default;
};

// count, min, max, mean, standard deviation and quantiles of a set of spans,
// by `conventions`.  mean is the exact mean rounded up to a whole
// nanosecond; stddev is the deviation by the conventions' divisor, rounded
// up.  An empty set has every span zero.
struct Summary {
  std::uint64_t count = 0;
  Span min;
  Span max;
  Span mean;
  Span stddev;
  std::vector<Quantile> quantiles;  // in the order asked for
  Conventions conventions;

  // The value of the quantile q if it was asked for.
  [[nodiscard]] VELK_EXPORT std::optional<Span> quantile(double q) const noexcept;

  // One line, every span by the span printer (which never shows less than
  // the span), quantiles named by their rule:
  //   "n=5 min=1μs p50=3μs p99=5μs max=5μs mean=3μs sd=1.42μs"
  //   "n=4 min=1μs median=2.5μs q0.9=3.7μs max=4μs mean=2.5μs sd=1.3μs"
  VELK_EXPORT static void pp(Formatter& f, const Summary& s);
  // A table, one statistic a line, the spans aligned:
  //   count   5
  //   min     1μs
  //   p50     3μs
  //   ...
  VELK_EXPORT static void pp_table(Formatter& f, const Summary& s);
  friend bool operator==(const Summary&, const Summary&) = default;
};

// The quantiles a summary gives when not told: median, p90, p99, p99.9.
inline constexpr double default_quantiles[] = {0.5, 0.9, 0.99, 0.999};

// The rank (1 to n) of the nearest-rank q-quantile of n values, by the rule
// at the top of this header; 0 when n is 0.
[[nodiscard]] VELK_EXPORT std::uint64_t quantile_rank(double q, std::uint64_t n) noexcept;

// The q-quantile of values already in ascending order (not checked) by
// `rule`; an interpolated one rounded up.  Zero for no values.
//   velk::quantile(sorted, 0.5, velk::Quantile_rule::interpolated)
[[nodiscard]] VELK_EXPORT Span quantile(std::span<const Span> sorted, double q,
                                        Quantile_rule rule = Quantile_rule::nearest_rank) noexcept;

// The same quantile in nanoseconds, not rounded: an interpolated one can
// fall between two nanoseconds (the first quartile of {1, 2, 3, 4} ns is
// 1.75).  Exact up to a double's 53 bits.  0 for no values.
[[nodiscard]] VELK_EXPORT double quantile_ns(std::span<const Span> sorted, double q,
                                             Quantile_rule rule = Quantile_rule::nearest_rank) noexcept;

// The summary of values already in ascending order (not checked): no copy.
[[nodiscard]] VELK_EXPORT Summary summarize_sorted(std::span<const Span> sorted, Conventions conventions,
                                                   std::span<const double> quantiles = default_quantiles);
[[nodiscard]] inline Summary summarize_sorted(std::span<const Span> sorted,
                                              std::span<const double> quantiles = default_quantiles) {
  return summarize_sorted(sorted, Conventions{}, quantiles);
}

// The values of any range of spans, in ascending order.
template <std::ranges::input_range R>
  requires std::same_as<std::remove_cvref_t<std::ranges::range_reference_t<R>>, Span>
[[nodiscard]] std::vector<Span> sorted_copy(R&& values) {
  std::vector<Span> sorted;
  if constexpr (std::ranges::sized_range<R>) sorted.reserve(std::ranges::size(values));
  for (auto&& v : values) sorted.push_back(v);
  std::ranges::sort(sorted);
  return sorted;
}

// The summary of any range of spans; the values are copied and sorted.
//   std::vector<velk::Span> times = ...;
//   std::cout << velk::summarize(times) << '\n';
//   std::cout << velk::summarize(times, velk::sample_conventions) << '\n';
template <std::ranges::input_range R>
  requires std::same_as<std::remove_cvref_t<std::ranges::range_reference_t<R>>, Span>
[[nodiscard]] Summary summarize(R&& values, Conventions conventions,
                                std::span<const double> quantiles = default_quantiles) {
  return summarize_sorted(sorted_copy(std::forward<R>(values)), conventions, quantiles);
}
template <std::ranges::input_range R>
  requires std::same_as<std::remove_cvref_t<std::ranges::range_reference_t<R>>, Span>
[[nodiscard]] Summary summarize(R&& values, std::span<const double> quantiles = default_quantiles) {
  return summarize_sorted(sorted_copy(std::forward<R>(values)), Conventions{}, quantiles);
}

// The mean and the standard deviation (by `deviation`'s divisor) of any
// values, not rounded: nanoseconds as a double, for formats that write
// fractions of them (seconds with every digit).  0 for no values, and the
// sample deviation of one value.
[[nodiscard]] VELK_EXPORT double mean_ns(std::span<const Span> values) noexcept;
[[nodiscard]] VELK_EXPORT double stddev_ns(std::span<const Span> values, Deviation deviation) noexcept;

// Summary::pp's line.
VELK_EXPORT std::ostream& operator<<(std::ostream& os, const Summary& s);
[[nodiscard]] VELK_EXPORT std::string to_string(const Summary& s);

// The values of a series that are outliers: those whose modified z-score
// 0.6745 |x - median| / MAD exceeds 3.5 (Iglewicz and Hoaglin), the median
// interpolated and MAD the median absolute deviation from it.  Where half
// the values or more share one, so that MAD is 0, the score is
// |x - median| / (1.2533 MeanAD) with the mean absolute deviation from the
// median (the same scale for a normal distribution); a series whose values
// are all equal, or of fewer than three values, has none.  Indices into
// `values` (in any order), ascending.
[[nodiscard]] VELK_EXPORT std::vector<std::size_t> outliers(std::span<const Span> values);

// ---------------------------------------------------------------------------
// The comparison of two series

// The two-sided Mann–Whitney U (Wilcoxon rank-sum) test of two series: u is
// the U of the first (how many of the pairs (a_i, b_j) have a_i > b_j, ties
// counting half); z and p come from the normal approximation with the tie
// correction of the variance and a continuity correction of 0.5.  Timing
// series are skewed and carry outliers, which a rank test shrugs off where
// a t-test on the means does not.  An empty series, or all values equal,
// give p = 1.
struct Rank_test {
  double u = 0;
  double z = 0;
  double p = 1;
};
[[nodiscard]] VELK_EXPORT Rank_test rank_test(std::span<const Span> a, std::span<const Span> b);

// How many times longer the values of `a` are than those of `b`, with its
// confidence interval: the Hodges–Lehmann estimate of the shift between the
// logarithms of the values (the median of every pairwise log(a_i / b_j)),
// and the interval that inverts the rank test above, between the k-th
// smallest and the k-th largest of those pairwise logs.  So the interval
// leaves out 1 exactly when the test, without its continuity correction,
// finds a difference at the level 1 - confidence.  A value of 0 counts as
// 1 ns.  An empty series gives 1, 1, 1.
struct Ratio {
  double estimate = 1, low = 1, high = 1;
};
[[nodiscard]] VELK_EXPORT Ratio ratio(std::span<const Span> a, std::span<const Span> b, double confidence = 0.95);

// Whether series of n and m values are long enough for a confidence
// interval of ratio's kind to leave out any value at all.  The widest such
// interval, from the least to the greatest pairwise ratio, leaves out a
// value only when every pair lies on one side of it, which two series of
// one distribution do with probability 2 / C(n + m, n): the interval can
// claim a difference only when that is at most 1 - confidence.  At 95%:
// 4 values against 4, 3 against 5, 2 against 8, 1 against 39.
[[nodiscard]] VELK_EXPORT bool decidable(std::size_t n, std::size_t m, double confidence = 0.95) noexcept;

// The least n for which decidable(n, n): 4 at 95%; the largest size_t
// where none is (a confidence of 1 or NaN).
[[nodiscard]] VELK_EXPORT std::size_t least_runs_each(double confidence = 0.95) noexcept;

// Everything the comparison of `a` with `b` says, at one confidence.
//   const auto c = velk::compare_series(new_times, old_times);
//   if (c.differ()) std::cout << c.ratio.estimate << " times as long\n";
struct Series_comparison {
  Ratio ratio;
  Rank_test test;
  double confidence = 0.95;
  bool decidable = false;  // decidable(a.size(), b.size(), confidence)
  // The series differ: long enough to tell, and the test's p below
  // 1 - confidence.
  [[nodiscard]] bool differ() const noexcept { return decidable && test.p < 1 - confidence; }
};
[[nodiscard]] VELK_EXPORT Series_comparison compare_series(std::span<const Span> a, std::span<const Span> b,
                                                           double confidence = 0.95);

// A comparison with a baseline kept over several sessions: `within` is the
// ratio of a new series to the latest session's (as ratio gives it), and
// session_medians the median of each session, oldest first, the latest last.
// The sessions' spread is the sample deviation of their log medians (at
// least `floor`, a share such as 0.02 standing in for what one session
// cannot show); the estimate moves from the latest session to the sessions'
// centre (their mean log median), and its uncertainty adds the spread, for
// the new session's own offset and the centre's, to the runs' own (read
// back from within's interval): sd = sqrt(w^2 + spread^2 (1 + 1/s)).  z is
// that log ratio over sd; the interval and p (two-sided) are the normal's
// while the floor stands (one session, or sessions that show less), and
// Student's t's with s - 1 degrees of freedom where the sessions' own
// spread is used, an estimate from s of them.  So a difference inside
// session-to-session noise is no difference.
struct Session_comparison {
  Ratio ratio;
  double z = 0;
  double p = 1;
  double spread = 0;             // the spread used: the sessions', or the floor
  bool spread_is_floor = true;   // the floor stood in for a smaller spread, or for one session
  std::size_t sessions = 0;      // how many the spread came from (1 for none given)
  std::size_t degrees = 0;       // Student's t's degrees of freedom (sessions - 1); 0: the floor's normal
};
[[nodiscard]] VELK_EXPORT Session_comparison across_sessions(const Ratio& within, std::span<const Span> session_medians,
                                                             double floor, double confidence = 0.95);

// The z of the standard normal distribution below which a share p of it
// lies, 0 < p < 1: normal_quantile(0.975) == 1.95996...
[[nodiscard]] VELK_EXPORT double normal_quantile(double p) noexcept;

// The t of Student's distribution with `degrees` (>= 1) degrees of freedom
// below which a share p of it lies, 0 < p < 1 (NaN otherwise):
// student_quantile(0.975, 2) == 4.30265...; and the two-sided tail
// P(|T| >= |t|), NaN for 0 degrees.  Exact sums for each whole number of
// degrees; past 2^20 of them, the normal's.
[[nodiscard]] VELK_EXPORT double student_quantile(double p, std::size_t degrees) noexcept;
[[nodiscard]] VELK_EXPORT double student_two_sided_p(double t, std::size_t degrees) noexcept;

}  // namespace velk
