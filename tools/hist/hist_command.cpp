#include "hist_command.hpp"

#include "messages.hpp"
#include "shown.hpp"

#include <velk/histogram.hpp>
#include <velk/histogram_io.hpp>

#include <CLI/CLI.hpp>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

namespace velk_cli {

namespace {

namespace io = velk::histogram_io;

// The inputs are peers' files, not to be trusted: a layout or payload past
// these is refused rather than allocated.
io::Decode_limits limits() {
  io::Decode_limits l;
  l.max_counts = std::size_t{1} << 22;
  l.max_encoded_bytes = std::size_t{32} << 20;
  return l;
}

std::optional<std::string> read_all(const std::string& name) {
  if (name == "-") {
    std::ostringstream s;
    s << std::cin.rdbuf();
    return std::move(s).str();
  }
  std::ifstream in{name, std::ios::binary};
  if (!in) return std::nullopt;
  std::ostringstream s;
  s << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return std::move(s).str();
}

// Every histogram of a text, added together: a log's intervals, or lines
// that each hold one base64 histogram.
struct Read {
  std::optional<velk::Histogram> histogram;
  std::size_t intervals = 0;
  std::string error;
};

void add(std::optional<velk::Histogram>& into, const velk::Histogram& h) {
  if (into) {
    into->merge(h);
  } else {
    into = h;
  }
}

Read read_text(std::string_view text) {
  Read r;
  const bool log = text.find(',') != std::string_view::npos;
  if (log) {
    io::Log l = io::read_log(text, limits());
    if (!l) {
      r.error = l.error;
      return r;
    }
    for (const auto& i : l.intervals) add(r.histogram, i.histogram);
    r.intervals = l.intervals.size();
    return r;
  }
  std::size_t number = 0;
  while (!text.empty()) {
    const auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
    ++number;
    if (line.find_first_not_of(" \t\r") == std::string_view::npos || line.front() == '#') continue;
    io::Decoded d = io::from_base64(line, limits());
    if (!d) {
      r.error = "line " + std::to_string(number) + ": " + d.error;
      return r;
    }
    add(r.histogram, *d.histogram);
    ++r.intervals;
  }
  return r;
}

void write(std::string_view s) { std::fwrite(s.data(), 1, s.size(), stdout); }

// One row per doubling from the smallest value to the largest, its bar
// scaled to the fullest row.
void print_bars(const velk::Histogram& h) {
  if (h.empty()) {
    write("no values\n");
    return;
  }
  struct Row {
    std::uint64_t low, high, count;
  };
  std::vector<Row> rows;
  for (const auto b : h.recorded()) {
    const std::uint64_t low = velk::Span::to_uint64_ns(b.lowest);
    const int power = low == 0 ? 0 : static_cast<int>(std::bit_width(low)) - 1;
    const std::uint64_t row_low = low == 0 ? 0 : std::uint64_t{1} << power;
    const std::uint64_t row_high = power >= 63 ? ~std::uint64_t{0} : (std::uint64_t{2} << power) - 1;
    if (rows.empty() || rows.back().low != row_low) rows.push_back({row_low, row_high, 0});
    rows.back().count += b.count;
  }
  std::uint64_t most = 0;
  std::size_t width = 0;
  for (const Row& r : rows) {
    most = std::max(most, r.count);
    width = std::max(width, velk::render(velk::Span{r.high}).columns());
  }
  constexpr std::size_t bar = 50;
  velk::Formatter f{stdout, [](void* file, const char* data, std::size_t size) {
                      std::fwrite(data, 1, size, static_cast<std::FILE*>(file));
                    }};
  for (const Row& r : rows) {
    // "up to" the row's highest value, as the printer shows it: never less.
    const velk::Span_text t = velk::render(velk::Span{r.high});
    f.write("≤ ");
    for (std::size_t i = t.columns(); i < width; ++i) f.write(" ");
    f.write(t.view());
    f.write(" ");
    const auto n = static_cast<std::size_t>((static_cast<long double>(r.count) * bar + most - 1) / most);
    for (std::size_t i = 0; i < n; ++i) f.write("█");
    f.printf(" %Lu\n", r.count);
  }
}

void print(const velk::Histogram& h, const Hist_options& o) {
  velk::Formatter f{stdout, [](void* file, const char* data, std::size_t size) {
                      std::fwrite(data, 1, size, static_cast<std::FILE*>(file));
                    }};
  if (o.summary) {
    velk::Summary::pp(f, h.summary());
    f.write("\n");
  } else if (o.histogram) {
    print_bars(h);
  } else {
    h.print_percentiles(f, o.ticks);
  }
  if (h.out_of_range_count() != 0 && (o.summary || o.histogram))
    f.printf("%Lu values above %s not counted\n", h.out_of_range_count(), velk::render(h.highest_recordable()).view());
}

}  // namespace

CLI::App* add_hist_command(CLI::App& app, Hist_options& o) {
  CLI::App* hist = app.add_subcommand(
      "hist", "Print the percentiles of HdrHistogram logs or encoded histograms, in spans");
  hist->add_option("FILE", o.files, "Histogram logs, or files of base64 histograms one a line (default: standard input)")
      ->type_name("");
  hist->add_flag("--merge", o.merge, "One histogram of every input, rather than one each");
  CLI::Option* summary = hist->add_flag("--summary", o.summary, "One line each: count, min, percentiles, max, mean");
  hist->add_flag("--histogram", o.histogram, "A terminal histogram, one row per doubling of the value")
      ->excludes(summary);
  hist->add_option("--ticks", o.ticks, "Percentile table levels per halving of the distance to 100% (default 5)")
      ->check(CLI::Range(1, 1000))
      ->type_name("N");
  return hist;
}

int run_hist(const Hist_options& o) {
  std::vector<std::string> files = o.files;
  if (files.empty()) files.push_back("-");
  std::optional<velk::Histogram> merged;
  for (const std::string& name : files) {
    const std::string label = name == "-" ? "standard input" : shown(name);
    const std::optional<std::string> text = read_all(name);
    if (!text) {
      error(label + ": cannot read: " + std::strerror(errno));
      return exit_bad_input;
    }
    Read r = read_text(*text);
    if (!r.error.empty()) {
      error(label + ": " + r.error);
      return exit_bad_input;
    }
    if (!r.histogram) {
      error(label + ": no histogram in it");
      return exit_bad_input;
    }
    if (o.merge) {
      add(merged, *r.histogram);
      continue;
    }
    if (files.size() > 1) write("# " + label + "\n");
    print(*r.histogram, o);
  }
  if (merged) print(*merged, o);
  std::fflush(stdout);
  return std::ferror(stdout) ? exit_bad_input : 0;
}

}  // namespace velk_cli
