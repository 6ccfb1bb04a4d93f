// velk time's reports, one exporter a format, each writing the same Report.
#pragma once

#include "report.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velk_cli {

// For people: each command's statistics, then the verdict, the baseline
// comparison and the warnings.  Histograms are drawn `columns` wide.
[[nodiscard]] std::string text_report(const Report& r, std::size_t columns);

// One JSON object on one line, every time a count of nanoseconds, with every
// run of every command; a baseline is one of these.
[[nodiscard]] std::string json_report(const Report& r);

// The results as hyperfine's --export-json writes them, so that the tools
// that read its files read velk's: for each command its name, mean,
// standard deviation (of a sample; null below two runs), median, mean user
// and system times, min, max, every time, in seconds, every exit status
// (null for a run that a signal ended) and the parameters' values.
[[nodiscard]] std::string hyperfine_json_report(const Report& r);

// A Markdown table, one row a command, then the verdict and the warnings.
[[nodiscard]] std::string markdown_report(const Report& r);
// The same table and words in AsciiDoc and in Org mode.
[[nodiscard]] std::string asciidoc_report(const Report& r);
[[nodiscard]] std::string orgmode_report(const Report& r);

// CSV (RFC 4180), a header line and one line a command, times in
// nanoseconds.
[[nodiscard]] std::string csv_report(const Report& r);

// One HTML page that needs nothing else (no script, no file or font
// fetched): the verdict, the baseline and the warnings as tables and
// lists, and for each command its statistics, a box plot of its real times
// on an axis that every command shares, their histogram and the runs in
// the order they ran; a parameter scan's time against the parameter.
// Elements carry classes for tests and style: section.command[data-command],
// svg.box-plot, svg.histogram, svg.series, table.verdict, table.baseline,
// svg.scan with path.band.  Statistics read as in the text report
// (--time-unit, --ascii); axis labels are exact.
[[nodiscard]] std::string html_report(const Report& r);

// The parts of the page that a browser would not show wrong:
// text with & < > " ' as HTML's character references, safe in an element
// and in an attribute's quotes;
[[nodiscard]] std::string html_escaped(std::string_view text);
// a command's name as the reports quote it ('sleep 1'), shown safely and
// escaped;
[[nodiscard]] std::string quoted_esc(const Measured& m);
// the ticks of a time axis over [low, high]: at most `most` + 1 round
// multiples of one step (bins' widths: 1, 2, 2.5 or 5 times a power of ten
// nanoseconds, or a round span above a second), the first at or below low
// and the last above high; a range too narrow to read is widened first;
[[nodiscard]] std::vector<std::uint64_t> axis_ticks(std::uint64_t low, std::uint64_t high, std::size_t most);
// and an edge's label, which reads back to the very edge: velk's text
// where it is exact ("10.2μs"), else the exact text ("10.24μs", never
// "10.3μs").
[[nodiscard]] std::string edge_text(std::uint64_t ns);

// Columns of the terminal that `fd` is, else $COLUMNS, else 80.
[[nodiscard]] std::size_t columns_of(int fd);

}  // namespace velk_cli
