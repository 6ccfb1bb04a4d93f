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

// A Markdown table, one row a command, then the verdict and the warnings.
[[nodiscard]] std::string markdown_report(const Report& r);

// CSV (RFC 4180), a header line and one line a command, times in
// nanoseconds.
[[nodiscard]] std::string csv_report(const Report& r);

// Columns of the terminal that `fd` is, else $COLUMNS, else 80.
[[nodiscard]] std::size_t columns_of(int fd);

}  // namespace velk_cli
