// The statistics of velk time's series, worked out once for a report from
// the library's functions (<velk/statistics.hpp>): nothing is computed
// here that the library does not compute.  velk time's conventions are the
// library's sample_conventions: interpolated quantiles (the median of an
// even series is the midpoint of its two middle runs) and the deviation of
// a sample (divided by n - 1).
#pragma once

#include "bars.hpp"
#include "outcome.hpp"

#include <velk/statistics.hpp>

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace velk_cli {

inline constexpr velk::Conventions time_conventions = velk::sample_conventions;

// The figures of one series of times (real, user or system).  The spans are
// rounded up to whole nanoseconds, as the printer shows them; the doubles
// are the same figures not rounded, for the formats that write fractions
// (quartiles to the quarter nanosecond, hyperfine's seconds).
struct Figures {
  velk::Span min, median, mean, stddev, max;
  double q1_ns = 0, median_ns = 0, q3_ns = 0;
  double mean_ns = 0, stddev_ns = 0;
};
[[nodiscard]] Figures figures_of(std::span<const std::uint64_t> times);
// The interpolated median of counts (instructions, sessions' medians),
// rounded up as the spans are; 0 for none.
[[nodiscard]] std::uint64_t median_of(std::span<const std::uint64_t> values);

// What a report says of one command's runs, worked out once.
struct Statistics {
  Figures real, user, sys;
  std::vector<std::size_t> outliers;  // of the real times, indices in the order run
  std::vector<Bin> bins;              // of the real times, as many as bin_count gives
};
[[nodiscard]] Statistics statistics_of(const std::vector<Run>& runs);

// The interpolated median of times, rounded up: the scheduler's one figure
// of a shell's start-up.
[[nodiscard]] std::uint64_t median_ns(std::span<const std::uint64_t> times);

// Counts of nanoseconds as spans, for the library's functions.
[[nodiscard]] std::vector<velk::Span> spans_of(std::span<const std::uint64_t> times);

}  // namespace velk_cli
