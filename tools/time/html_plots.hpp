// The HTML report's plots, each an <svg> drawn from the figures the report
// holds: a command's box plot on the axis every command shares, its
// histogram, its runs in order, and a parameter scan's time against the
// parameter.
#pragma once

#include "report.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace velk_cli::html {

struct Range {
  std::uint64_t low = 0, high = 0;
};

// Every real time on the page, baselines' too: the box plots' shared axis.
[[nodiscard]] std::optional<Range> range_of(const Report& r);

// The box plot of command `index` (beside its baseline's, if it has one).
[[nodiscard]] std::string box_plot(const Report& r, std::size_t index, const Range& range);
// The histogram of a command's real times, in the report's bins.
[[nodiscard]] std::string histogram_plot(const Measured& m);
// The runs in the order they ran: warm-up that did not wear off, drift,
// and the outliers (rings) show here as nowhere else.
[[nodiscard]] std::string series_plot(const Measured& m);

// A scan: every command has the last parameter of the first, and it takes
// more than one value.
[[nodiscard]] bool scanned(const Report& r);
// Time against the parameter that varies fastest (the last one given):
// one line a group of commands that share the others, the median drawn and
// the middle half of the runs (first to third quartile) as a band.
[[nodiscard]] std::string scan_plot(const Report& r);

}  // namespace velk_cli::html
