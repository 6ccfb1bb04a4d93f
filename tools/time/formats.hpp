// The formats velk time writes its report in, and the one table of them:
// each format's name for --format, its --export-… option and the exporter
// that writes it.  The command line and the writing of files both read it.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace velk_cli {

struct Report;

enum class Format { text, json, hyperfine_json, markdown, asciidoc, orgmode, csv, html };
inline constexpr std::size_t format_count = 8;

struct Exporter {
  Format format;
  std::string_view name;           // --format's word; "" where only an export writes it
  std::string_view export_option;  // "--export-markdown"
  std::string_view export_help;
  // The report in this format; `columns` is the terminal's width, for the
  // text report's histograms.
  std::string (*write)(const Report& r, std::size_t columns);
};

// Every format, in the order the options are listed and files written.
[[nodiscard]] std::span<const Exporter> exporters() noexcept;
[[nodiscard]] const Exporter& exporter(Format f) noexcept;

}  // namespace velk_cli
