// velk hist's text outputs: what the library's summaries and tables say,
// set out for a terminal; nothing here computes a statistic.
#include "hist_text.hpp"

#include "bars.hpp"
#include "shown.hpp"

#include <velk/formatter.hpp>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <vector>

namespace velk_cli {

namespace {

constexpr std::size_t bar_width = 50;

std::string fixed3(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.3f", v);
  return buf;
}

// The row of the doublings 2^k to 2^(k+1) - 1 that holds v (0 and 1: row 0).
int row_of(std::uint64_t v) { return v <= 1 ? 0 : static_cast<int>(std::bit_width(v)) - 1; }

std::uint64_t row_highest(int row) { return row >= 63 ? ~std::uint64_t{0} : (std::uint64_t{2} << row) - 1; }

}  // namespace

void print_bars(std::string& out, const velk::Histogram& h) {
  if (h.empty()) {
    out += "no values\n";
    return;
  }
  std::vector<std::uint64_t> rows(64, 0);
  int first = 64, last = -1;
  for (const auto b : h.recorded()) {
    const int r = row_of(velk::Span::to_uint64_ns(b.highest));
    rows[static_cast<std::size_t>(r)] += b.count;
    first = std::min(first, r);
    last = std::max(last, r);
  }
  std::uint64_t most = 0;
  std::size_t width = 0;
  for (int r = first; r <= last; ++r) {
    most = std::max(most, rows[static_cast<std::size_t>(r)]);
    width = std::max(width, velk::render(velk::Span{row_highest(r)}).columns());
  }
  velk::Formatter f{out};
  for (int r = first; r <= last; ++r) {
    const std::uint64_t count = rows[static_cast<std::size_t>(r)];
    // "up to" the row's highest value, as the printer shows it: never less.
    const velk::Span_text t = velk::render(velk::Span{row_highest(r)});
    f.write("≤ ");
    for (std::size_t i = t.columns(); i < width; ++i) f.write(" ");
    f.write(t.view());
    f.write(" ");
    // The command's one bar drawer: never empty for a row with values.
    const Bar b = bar(count, most, bar_width, false);
    f.write(b.text);
    if (b.columns > 0) f.write(" ");
    f.printf("%Lu\n", count);
  }
}

void print_histogram(std::string& out, const velk::Histogram& h, Hist_text kind, int ticks) {
  velk::Formatter f{out};
  switch (kind) {
    case Hist_text::summary:
      velk::Summary::pp(f, h.summary());
      f.write("\n");
      break;
    case Hist_text::bars: print_bars(out, h); break;
    case Hist_text::table: h.print_percentiles(f, ticks); break;
  }
  if (h.out_of_range_count() != 0 && kind != Hist_text::table)
    f.printf("%Lu values above %s not counted\n", h.out_of_range_count(), velk::render(h.highest_recordable()).view());
}

void print_interval(std::string& out, const Interval& i) {
  out += fixed3(i.start);
  out += ' ';
  out += fixed3(i.length);
  out += ' ';
  // The tag is the log's text: escaped, whole, so that a log cannot write
  // control sequences to the terminal.
  if (!i.tag.empty()) out += "tag=" + shown(i.tag, i.tag.size()) + ' ';
  velk::Formatter f{out};
  velk::Summary::pp(f, i.histogram.summary());
  out += '\n';
}

}  // namespace velk_cli
