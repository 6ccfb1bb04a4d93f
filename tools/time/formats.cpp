// The table of velk time's formats and their exporters.
#include "formats.hpp"

#include "exporters.hpp"

#include <array>

namespace velk_cli {
namespace {

// Fits an exporter that ignores the terminal's width to Exporter::write. F is a template argument,
// so each exporter yields a plain function whose address the constexpr table can hold.
template <std::string (*F)(const Report&)>
std::string without_columns(const Report& r, std::size_t) {
  return F(r);
}

// The order matters twice: options are listed and files written in it, and text must stay last
// because exporter falls back to the last entry. An empty name or option marks a format that
// cannot be chosen that way.
constexpr std::array table{
    Exporter{Format::hyperfine_json, "", "--export-json",
             "Also write the results to FILE as JSON in hyperfine's layout (seconds), for its tools",
             without_columns<hyperfine_json_report>},
    Exporter{Format::json, "json", "--export-velk-json",
             "Also write the whole report to FILE as velk's JSON (every run, in nanoseconds)",
             without_columns<json_report>},
    Exporter{Format::markdown, "markdown", "--export-markdown", "Also write the report as a Markdown table to FILE",
             without_columns<markdown_report>},
    Exporter{Format::asciidoc, "asciidoc", "--export-asciidoc", "Also write the report as an AsciiDoc table to FILE",
             without_columns<asciidoc_report>},
    Exporter{Format::orgmode, "orgmode", "--export-orgmode", "Also write the report as an Org mode table to FILE",
             without_columns<orgmode_report>},
    Exporter{Format::csv, "csv", "--export-csv", "Also write the report as CSV, one line a command, to FILE",
             without_columns<csv_report>},
    Exporter{Format::html, "", "--export-html",
             "Also write the report as one HTML page with plots (box plot, histogram, runs) to FILE",
             without_columns<html_report>},
    Exporter{Format::text, "text", "", "", text_report},
};

}  // namespace

// The span views the static table, so it stays valid for the whole run.
std::span<const Exporter> exporters() noexcept { return table; }

const Exporter& exporter(Format f) noexcept {
  for (const Exporter& e : table) {
    if (e.format == f) return e;
  }
  // Reached only for a Format without an entry, which then gets the text report.
  return table.back();
}

}  // namespace velk_cli
