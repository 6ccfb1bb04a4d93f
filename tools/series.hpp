// The statistics of a series of timed runs, and the histogram of its times.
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
