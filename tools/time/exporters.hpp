// velk time's reports, one exporter a format, each writing the same Report.
#pragma once

#include "report.hpp"

#include <cstddef>
#include <string>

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

// Columns of the terminal that `fd` is, else $COLUMNS, else 80.
[[nodiscard]] std::size_t columns_of(int fd);

}  // namespace velk_cli
