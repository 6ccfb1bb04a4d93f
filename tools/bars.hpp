// Histograms of a series of times drawn as text: the bins (round widths
// whose edges velk prints exactly) and the one bar drawer of the velk
// command, which velk time's and velk hist's histograms both use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace velk_cli {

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

// A bar for `count` of `most`, `columns` long at most: in eighths of a
// column with Unicode blocks ("████▍"), or in whole columns of '#' when
// ascii; the length is the nearest step, and never nothing for a count
// above 0.  `columns` of the result is how many it takes.
struct Bar {
  std::string text;
  std::size_t columns = 0;
};
[[nodiscard]] Bar bar(std::uint64_t count, std::uint64_t most, std::size_t columns, bool ascii);

// The bins drawn one a line in `width` columns: "  10.1ms – 10.2ms  ████▍  12",
// bars in eighths of a column with Unicode blocks, or in whole columns of
// '#' when ascii (then the range reads "10.1us - 10.2us").  Labels are
// velk's texts of each bin's low and high ends, in ASCII when ascii.
[[nodiscard]] std::string draw(std::span<const Bin> bins, std::size_t width, bool ascii);

}  // namespace velk_cli
