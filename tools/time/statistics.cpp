// velk time's figures from the library's statistics.
#include "statistics.hpp"

#include <algorithm>

namespace velk_cli {

// Turns raw nanosecond counts into the library's spans, sorts them where order matters, and asks
// the library for the figures. statistics_of splits the runs into three series for figures_of,
// then takes outliers and bins from the real times alone. Sorting is done on copies, so the
// caller's series keep the order of the runs.
std::vector<velk::Span> spans_of(std::span<const std::uint64_t> times) {
  std::vector<velk::Span> out;
  out.reserve(times.size());
  for (const std::uint64_t t : times) out.emplace_back(t);
  return out;
}

std::uint64_t median_of(std::span<const std::uint64_t> values) {
  if (values.empty()) return 0;
  std::vector<velk::Span> sorted = spans_of(values);
  std::sort(sorted.begin(), sorted.end());
  return velk::Span::to_uint64_ns(velk::quantile(sorted, 0.5, velk::Quantile_rule::interpolated));
}

Figures figures_of(std::span<const std::uint64_t> times) {
  Figures f;
  if (times.empty()) return f;
  std::vector<velk::Span> sorted = spans_of(times);
  std::sort(sorted.begin(), sorted.end());
  constexpr double quartiles[] = {0.25, 0.5, 0.75};
  const velk::Summary s = velk::summarize_sorted(sorted, time_conventions, quartiles);
  f.min = s.min;
  f.max = s.max;
  f.mean = s.mean;
  f.stddev = s.stddev;
  // Index 1 is the 0.5 in quartiles above, so reordering that array would change the median.
  f.median = s.quantiles[1].value;
  const auto rule = time_conventions.quantile;
  // The same rule as the summary's, but not rounded: for 10 and 13 ns the median is 11.5 here and
  // 12 in f.median.
  f.q1_ns = velk::quantile_ns(sorted, 0.25, rule);
  f.median_ns = velk::quantile_ns(sorted, 0.5, rule);
  f.q3_ns = velk::quantile_ns(sorted, 0.75, rule);
  f.mean_ns = velk::mean_ns(sorted);
  f.stddev_ns = velk::stddev_ns(sorted, time_conventions.deviation);
  return f;
}

Statistics statistics_of(const std::vector<Run>& runs) {
  std::vector<std::uint64_t> real, user, sys;
  for (const Run& r : runs) {
    real.push_back(r.real);
    user.push_back(r.user);
    sys.push_back(r.sys);
  }
  Statistics s;
  s.real = figures_of(real);
  s.user = figures_of(user);
  s.sys = figures_of(sys);
  // Passed unsorted, because the indices that come back must be those of the runs.
  s.outliers = velk::outliers(spans_of(real));
  s.bins = bins(real, bin_count(real.size()));
  return s;
}

std::uint64_t median_ns(std::span<const std::uint64_t> times) {
  std::vector<velk::Span> sorted = spans_of(times);
  std::sort(sorted.begin(), sorted.end());
  return velk::Span::to_uint64_ns(velk::quantile(sorted, 0.5, time_conventions.quantile));
}

}  // namespace velk_cli
