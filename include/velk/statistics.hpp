// velk/statistics.hpp: exact statistics of a series of spans.
//
//   velk::summarize(spans)      count, min, max, mean, standard deviation and
//                               the quantiles asked for, from the sorted
//                               values.
//
// Quantiles, one rule everywhere (nearest rank): the q-quantile of n values
// (q in [0, 1], percentile p = 100 q) is the value of rank
// r = max(1, ceil(q n)) in ascending order: the smallest recorded value that
// at least q n of the values do not exceed.  No interpolation, so it is
// always one of the values, and the median of {1, 2, 3, 4} is 2.  A q n
// within one part in 10^12 of a whole number counts as that number, so that
// 99.9 % of 1000 values is rank 999 although 0.999 is not exact in binary.
// A q below 0 counts as 0, above 1 (or NaN) as 1.
//
// Nothing here needs the clock: spans come from wherever the caller has them.
#pragma once

#include <velk/detail/require_cxx20.hpp>

#include <algorithm>
#include <cstdint>
#include <iosfwd>
#include <ranges>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include <velk/export.h>
#include <velk/formatter.hpp>
#include <velk/velk.hpp>

namespace velk {


// One quantile of a summary: q in [0, 1] and its value.
struct Quantile {
  double q = 0;
  Span value;
  friend bool operator==(const Quantile&, const Quantile&) = default;
};

// count, min, max, mean, standard deviation and quantiles of a set of spans.
// mean is the exact mean rounded up to a whole nanosecond; stddev is the
// population standard deviation (divided by n, not n - 1), rounded up.  An
// empty set has every span zero.
struct Summary {
  std::uint64_t count = 0;
  Span min;
  Span max;
  Span mean;
  Span stddev;
  std::vector<Quantile> quantiles;  // in the order asked for

  // One line, every span by the span printer (which never shows less than
  // the span):  "n=5 min=1μs p50=3μs p99=5μs max=5μs mean=3μs sd=1.42μs"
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

// The rank (1 to n) of the q-quantile of n values, by the rule at the top of
// this header; 0 when n is 0.
[[nodiscard]] VELK_EXPORT std::uint64_t quantile_rank(double q, std::uint64_t n) noexcept;

// The summary of values already in ascending order (not checked): no copy.
[[nodiscard]] VELK_EXPORT Summary summarize_sorted(std::span<const Span> sorted,
                                                   std::span<const double> quantiles = default_quantiles);

// The summary of any range of spans; the values are copied and sorted.
//   std::vector<velk::Span> times = ...;
//   std::cout << velk::summarize(times) << '\n';
template <std::ranges::input_range R>
  requires std::same_as<std::remove_cvref_t<std::ranges::range_reference_t<R>>, Span>
[[nodiscard]] Summary summarize(R&& values, std::span<const double> quantiles = default_quantiles) {
  std::vector<Span> sorted;
  if constexpr (std::ranges::sized_range<R>) sorted.reserve(std::ranges::size(values));
  for (auto&& v : values) sorted.push_back(v);
  std::ranges::sort(sorted);
  return summarize_sorted(sorted, quantiles);
}

// Summary::pp's line.
VELK_EXPORT std::ostream& operator<<(std::ostream& os, const Summary& s);
[[nodiscard]] VELK_EXPORT std::string to_string(const Summary& s);

}  // namespace velk
