// The HTML report: one page that carries all it shows (CSS and SVG inline,
// no script, nothing fetched), so that it can be mailed, archived as a CI
// artefact or printed as it is.  Pictures are drawn from the same figures
// as the text report, and its sentences come from the same wording.
#include "exporters.hpp"
#include "shown.hpp"
#include "wording.hpp"

#include <velk/velk.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <string_view>
#include <utility>

namespace velk_cli {
namespace {

// Outside text (a command line can be a few kilobytes) is shown whole in
// the page, up to a length no reader wants to scroll past.
constexpr std::size_t most_chars = 2000;

// A series drawn run by run up to most_points runs, and at most most_rings
// outliers ringed: a page of a million runs stays a page.
constexpr std::size_t most_points = 2000, most_rings = 1000;

// What a plot's title says of its rings.
std::string rings_text(std::size_t outliers) {
  if (outliers == 0) return "";
  if (outliers <= most_rings) return ", outliers ringed";
  return ", the first " + std::to_string(most_rings) + " of its " + std::to_string(outliers) + " outliers ringed";
}

std::string esc(std::string_view text) { return html_escaped(text); }
std::string shown_esc(std::string_view text) { return html_escaped(shown(text, most_chars)); }

// A coordinate in the SVG's units, to a tenth.
std::string num(double x) {
  char buf[32];
  const int n = std::snprintf(buf, sizeof buf, "%.1f", x);
  return std::string(buf, static_cast<std::size_t>(n));
}

std::string span_of(std::uint64_t ns) { return velk::to_string(velk::Span{ns}); }
// A quantile, which can fall between two counts, as the printer shows a
// span: rounded up, so never less.
std::string span_of(double ns) { return span_of(static_cast<std::uint64_t>(std::ceil(ns))); }

std::string command_name(const Measured& m) {
  const std::string parameters = parameters_text(m);
  return shown_esc(m.command.name) + (parameters.empty() ? "" : " <span class=\"parameters\">(" + esc(parameters) + ")</span>");
}

constexpr std::string_view style = R"(
:root { color-scheme: light dark; --fg: #1b1d21; --bg: #ffffff; --muted: #5d636b; --grid: #d8dce1;
  --box: #2f64ad; --box-fill: #cfe0f6; --base: #8f6a1e; --base-fill: #f1e3c2; --outlier: #c23a2b;
  --line0: #2f64ad; --line1: #c0631b; --line2: #2e8a4e; --line3: #8a3fa8; }
@media (prefers-color-scheme: dark) {
  :root { --fg: #e4e6ea; --bg: #17191d; --muted: #a3a9b2; --grid: #3a3f47;
    --box: #86b4f2; --box-fill: #24415f; --base: #dcb56a; --base-fill: #4b3d20; --outlier: #ff7d6b;
    --line0: #86b4f2; --line1: #f0a05e; --line2: #72cc8f; --line3: #cf92ea; }
}
@media print {
  :root { color-scheme: light; --fg: #000000; --bg: #ffffff; --muted: #444444; --grid: #bbbbbb;
    --box: #1f4f95; --box-fill: #d6e4f7; --base: #7a5a14; --base-fill: #f0e4c6; --outlier: #b02a1c; }
  section { break-inside: avoid; }
}
body { font: 14px/1.45 system-ui, sans-serif; color: var(--fg); background: var(--bg);
  max-width: 62rem; margin: 1.5rem auto; padding: 0 1rem; }
h1 { font-size: 1.5rem; margin-bottom: .2rem; } h2 { font-size: 1.15rem; margin: 1.6rem 0 .4rem; }
h3 { font-size: 1rem; margin: .8rem 0 .2rem; }
code, .command-line { font-family: ui-monospace, monospace; overflow-wrap: anywhere; }
.parameters, .note, caption { color: var(--muted); }
caption { text-align: left; padding-bottom: .3rem; }
.interrupted { font-weight: bold; color: var(--outlier); }
table { border-collapse: collapse; margin: .4rem 0; }
th, td { padding: .2rem .7rem .2rem 0; border-bottom: 1px solid var(--grid); text-align: left; vertical-align: top; }
td.n { text-align: right; font-variant-numeric: tabular-nums; white-space: nowrap; }
section.command { border-top: 1px solid var(--grid); margin-top: 1.2rem; }
svg { display: block; width: 100%; max-width: 760px; height: auto; margin: .3rem 0; }
svg text { fill: var(--fg); font: 11px system-ui, sans-serif; }
svg .label { fill: var(--muted); }
.grid { stroke: var(--grid); stroke-width: 1; }
.axis { stroke: var(--muted); stroke-width: 1; }
.box { fill: var(--box-fill); stroke: var(--box); stroke-width: 1.5; }
.whisker, .median { stroke: var(--box); stroke-width: 1.5; fill: none; }
.baseline .box { fill: var(--base-fill); stroke: var(--base); }
.baseline .whisker, .baseline .median { stroke: var(--base); }
.bar { fill: var(--box-fill); stroke: var(--box); }
.trace { fill: none; stroke: var(--box); stroke-width: 1; stroke-opacity: .6; }
.run { fill: var(--box); }
.outlier { fill: none; stroke: var(--outlier); stroke-width: 2; }
.middle { stroke: var(--muted); stroke-dasharray: 4 3; }
.line0 { --c: var(--line0); } .line1 { --c: var(--line1); } .line2 { --c: var(--line2); } .line3 { --c: var(--line3); }
.scan .band { fill: var(--c); fill-opacity: .2; stroke: none; }
.scan .median { stroke: var(--c); stroke-width: 2; }
.scan .point { fill: var(--c); }
ul.legend li::before { content: ""; display: inline-block; width: .8em; height: .8em; margin-right: .4em; background: var(--c); }
ul.legend { list-style: none; padding: 0; }
)";

// The drawing area of a plot, in the SVG's units.
struct Frame {
  double width = 760, height = 200;
  double left = 70, right = 728, top = 12, bottom = 170;
};

// Where a value goes between the first and last tick of an axis.
struct Scale {
  double from = 0, to = 1;    // values
  double start = 0, end = 1;  // positions
  [[nodiscard]] double at(double v) const { return to == from ? (start + end) / 2 : start + (v - from) / (to - from) * (end - start); }
};

std::string svg_open(std::string_view cls, const Frame& f, const std::string& title) {
  const std::string w = std::to_string(std::lround(f.width)), h = std::to_string(std::lround(f.height));
  return "<svg class=\"" + std::string{cls} + "\" role=\"img\" viewBox=\"0 0 " + w + " " + h + "\" width=\"" + w +
         "\" height=\"" + h + "\" xmlns=\"http://www.w3.org/2000/svg\">\n<title>" +
         title + "</title>\n";
}

std::string text_at(double x, double y, std::string_view anchor, const std::string& text, std::string_view cls = "") {
  return "<text x=\"" + num(x) + "\" y=\"" + num(y) + "\" text-anchor=\"" + std::string{anchor} + "\"" +
         (cls.empty() ? "" : " class=\"" + std::string{cls} + "\"") + ">" + text + "</text>\n";
}

std::string line(double x1, double y1, double x2, double y2, std::string_view cls) {
  return "<line class=\"" + std::string{cls} + "\" x1=\"" + num(x1) + "\" y1=\"" + num(y1) + "\" x2=\"" + num(x2) +
         "\" y2=\"" + num(y2) + "\"/>\n";
}

// A time axis along the bottom of f: a grid line and an exact label at each
// tick.
std::string time_axis_x(const Frame& f, const Scale& s, const std::vector<std::uint64_t>& ticks) {
  std::string out;
  for (const std::uint64_t t : ticks) {
    const double x = s.at(static_cast<double>(t));
    out += line(x, f.top, x, f.bottom, "grid");
    out += text_at(x, f.bottom + 14, "middle", esc(edge_text(t)), "label");
  }
  return out + line(f.left, f.bottom, f.right, f.bottom, "axis");
}

// The same up the left side.
std::string time_axis_y(const Frame& f, const Scale& s, const std::vector<std::uint64_t>& ticks) {
  std::string out;
  for (const std::uint64_t t : ticks) {
    const double y = s.at(static_cast<double>(t));
    out += line(f.left, y, f.right, y, "grid");
    out += text_at(f.left - 6, y + 4, "end", esc(edge_text(t)), "label");
  }
  return out + line(f.left, f.top, f.left, f.bottom, "axis");
}

// Every k-th of n places labelled, k the least of 1, 2, 5, 10, 20 ... that
// leaves at most `most` labels.
std::size_t label_step(std::size_t n, std::size_t most) {
  for (std::size_t power = 1;; power *= 10) {
    for (const std::size_t k : {power, 2 * power, 5 * power}) {
      if ((n + k - 1) / k <= most) return k;
    }
  }
}

// One row of a box plot at height y: the box from the first to the third
// quartile with the median across it; whiskers to the least and greatest
// runs that are not outliers, by the rule the warnings count them with, and
// each outlier a ring.
std::string box_row(const std::vector<std::uint64_t>& real, const Figures& q, const std::vector<std::size_t>& odd,
                    const Scale& s, double y, std::string_view cls, const std::string& label) {
  std::vector<bool> is_odd(real.size());
  for (const std::size_t i : odd) is_odd[i] = true;
  std::optional<std::uint64_t> low, high;
  for (std::size_t i = 0; i < real.size(); ++i) {
    if (is_odd[i]) continue;
    low = std::min(low.value_or(real[i]), real[i]);
    high = std::max(high.value_or(real[i]), real[i]);
  }
  std::string out = "<g class=\"" + std::string{cls} + "\">\n";
  out += text_at(4, y + 4, "start", label, "label");
  if (low && high) {
    const double lo = s.at(static_cast<double>(*low)), hi = s.at(static_cast<double>(*high));
    out += line(lo, y, s.at(q.q1_ns), y, "whisker") + line(s.at(q.q3_ns), y, hi, y, "whisker");
    out += line(lo, y - 6, lo, y + 6, "whisker") + line(hi, y - 6, hi, y + 6, "whisker");
  }
  const double x1 = s.at(q.q1_ns), x3 = s.at(q.q3_ns);
  out += "<rect class=\"box\" x=\"" + num(x1) + "\" y=\"" + num(y - 11) + "\" width=\"" + num(std::max(x3 - x1, 1.0)) +
         "\" height=\"22\"><title>" + label + ": median " + span_of(q.median_ns) + ", middle half " + span_of(q.q1_ns) +
         " to " + span_of(q.q3_ns) + "</title></rect>\n";
  out += line(s.at(q.median_ns), y - 11, s.at(q.median_ns), y + 11, "median");
  for (std::size_t k = 0; k < odd.size() && k < most_rings; ++k) {
    const std::size_t i = odd[k];
    out += "<circle class=\"outlier\" cx=\"" + num(s.at(static_cast<double>(real[i]))) + "\" cy=\"" + num(y) +
           "\" r=\"" + (odd.size() > 50 ? "3" : "4") + "\"><title>run " + std::to_string(i + 1) + ": " + span_of(real[i]) + ", an outlier</title></circle>\n";
  }
  return out + "</g>\n";
}

struct Range {
  std::uint64_t low = 0, high = 0;
};

// Every real time on the page, baselines' too: the box plots' shared axis.
std::optional<Range> range_of(const Report& r) {
  std::optional<Range> out;
  const auto take = [&](const std::vector<std::uint64_t>& v) {
    if (v.empty()) return;
    const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
    out = out ? Range{std::min(out->low, *lo), std::max(out->high, *hi)} : Range{*lo, *hi};
  };
  for (const Measured& m : r.commands) take(m.real());
  if (r.baseline) {
    for (const Baseline_comparison& c : r.baseline->comparisons) take(c.baseline_real);
  }
  return out;
}

const Baseline_comparison* baseline_of(const Report& r, std::size_t command) {
  if (!r.baseline) return nullptr;
  for (const Baseline_comparison& c : r.baseline->comparisons) {
    if (c.comparison.command == command && !c.baseline_real.empty()) return &c;
  }
  return nullptr;
}

std::string box_plot(const Report& r, std::size_t index, const Range& range) {
  const Measured& m = r.commands[index];
  const Baseline_comparison* base = baseline_of(r, index);
  Frame f;
  f.left = 90;
  f.height = base ? 104 : 74;
  f.bottom = f.height - 22;
  const auto ticks = axis_ticks(range.low, range.high, 6);
  const Scale s{static_cast<double>(ticks.front()), static_cast<double>(ticks.back()), f.left, f.right};
  const auto real = m.real();
  std::string out = svg_open("box-plot", f,
                             "Box plot of the real times of " + quoted_esc(m) + " on the axis of every command" +
                                 (base ? ", beside its baseline" : "") + rings_text(m.statistics.outliers.size()));
  out += time_axis_x(f, s, ticks);
  if (base) {
    out += box_row(base->baseline_real, base->baseline_figures, base->baseline_outliers, s, f.top + 18, "baseline",
                   "baseline");
  }
  out += box_row(real, m.statistics.real, m.statistics.outliers, s, f.bottom - 22, "this-series",
                 base ? "this series" : "real time");
  return out + "</svg>\n";
}

std::string histogram(const Measured& m) {
  const std::vector<Bin>& b = m.statistics.bins;
  std::size_t most = 0;
  for (const Bin& x : b) most = std::max(most, x.runs);
  Frame f;
  const Scale s{static_cast<double>(b.front().low), static_cast<double>(b.back().high), f.left, f.right};
  const Scale up{0, static_cast<double>(most), f.bottom, f.top};
  std::string out = svg_open("histogram", f,
                             "Histogram of the real times of " + quoted_esc(m) + ": " + std::to_string(b.size()) +
                                 (b.size() == 1 ? " bin" : " bins") + " of " + esc(edge_text(b.front().high - b.front().low)));
  // Counts up the side: 0, the greatest, and a step between when it fits.
  const std::size_t step = label_step(most, 4);
  for (std::size_t c = 0; c <= most; c += step) {
    out += line(f.left, up.at(static_cast<double>(c)), f.right, up.at(static_cast<double>(c)), "grid");
    out += text_at(f.left - 6, up.at(static_cast<double>(c)) + 4, "end", std::to_string(c), "label");
  }
  out += text_at(14, (f.top + f.bottom) / 2, "middle", "runs", "label");
  for (const Bin& x : b) {
    const double x0 = s.at(static_cast<double>(x.low)), x1 = s.at(static_cast<double>(x.high));
    // Never nothing for a bin that holds a run, however many the others hold.
    const double y = std::min(up.at(static_cast<double>(x.runs)), x.runs > 0 ? f.bottom - 1.5 : f.bottom);
    out += "<rect class=\"bar\" x=\"" + num(x0) + "\" y=\"" + num(y) + "\" width=\"" + num(std::max(x1 - x0 - 1, 0.5)) +
           "\" height=\"" + num(f.bottom - y) + "\"><title>" + esc(edge_text(x.low)) + " to " + esc(edge_text(x.high)) +
           ": " + runs_text(x.runs) + "</title></rect>\n";
  }
  const std::size_t k = label_step(b.size() + 1, 8);
  for (std::size_t i = 0; i <= b.size(); i += k) {
    const std::uint64_t edge = i < b.size() ? b[i].low : b.back().high;
    out += text_at(s.at(static_cast<double>(edge)), f.bottom + 14, "middle", esc(edge_text(edge)), "label");
  }
  out += line(f.left, f.bottom, f.right, f.bottom, "axis");
  return out + "</svg>\n";
}

// The runs in the order they ran: warm-up that did not wear off, drift,
// and the outliers (rings) show here as nowhere else.
std::string series_plot(const Measured& m) {
  const auto real = m.real();
  const auto [lo, hi] = std::minmax_element(real.begin(), real.end());
  const auto ticks = axis_ticks(*lo, *hi, 5);
  Frame f;
  const Scale x{1, static_cast<double>(real.size()), f.left + 8, f.right - 8};
  const Scale y{static_cast<double>(ticks.front()), static_cast<double>(ticks.back()), f.bottom, f.top};
  const std::vector<std::size_t>& odd = m.statistics.outliers;
  std::string out = svg_open("series", f,
                             "The real time of each run of " + quoted_esc(m) + " in the order they ran" +
                                 rings_text(odd.size()));
  out += time_axis_y(f, y, ticks);
  out += line(f.left, f.bottom, f.right, f.bottom, "axis");
  const std::size_t step = label_step(real.size(), 10);
  // 1, 3, 5 ... or 1, 5, 10 ...: the first run and then round numbers.
  for (std::size_t i = 1; i <= real.size(); i = step <= 2 ? i + step : (i / step + 1) * step) {
    out += text_at(x.at(static_cast<double>(i)), f.bottom + 14, "middle", std::to_string(i), "label");
  }
  out += text_at((f.left + f.right) / 2, f.bottom + 27, "middle", "run", "label");
  const double median = m.statistics.real.median_ns;
  out += line(f.left, y.at(median), f.right, y.at(median), "middle");
  if (real.size() <= most_points) {
    std::string points;
    for (std::size_t i = 0; i < real.size(); ++i) {
      points += (i == 0 ? "" : " ") + num(x.at(static_cast<double>(i + 1))) + "," + num(y.at(static_cast<double>(real[i])));
    }
    out += "<polyline class=\"trace\" points=\"" + points + "\"/>\n";
  } else {
    // More runs than the plot has room for: each column of it a stroke from
    // the least to the greatest of its runs, so that the page stays small
    // and no run is left out of the picture.
    const std::size_t columns = most_points / 2;
    std::string d;
    for (std::size_t c = 0; c < columns; ++c) {
      const std::size_t from = c * real.size() / columns, to = (c + 1) * real.size() / columns;
      const auto [least, most] = std::minmax_element(real.begin() + static_cast<std::ptrdiff_t>(from),
                                                     real.begin() + static_cast<std::ptrdiff_t>(to));
      const double at = x.at(static_cast<double>(from + to + 1) / 2);
      d += "M" + num(at) + "," + num(y.at(static_cast<double>(*most))) + "V" + num(y.at(static_cast<double>(*least)) + 0.5);
    }
    out += "<path class=\"trace\" d=\"" + d + "\"/>\n";
  }
  // A dot a run while they stay apart; beyond that the trace says it.
  if (real.size() <= 400) {
    for (std::size_t i = 0; i < real.size(); ++i) {
      out += "<circle class=\"run\" cx=\"" + num(x.at(static_cast<double>(i + 1))) + "\" cy=\"" +
             num(y.at(static_cast<double>(real[i]))) + "\" r=\"2.5\"><title>run " + std::to_string(i + 1) + ": " +
             span_of(real[i]) + "</title></circle>\n";
    }
  }
  for (std::size_t k = 0; k < odd.size() && k < most_rings; ++k) {
    const std::size_t i = odd[k];
    out += "<circle class=\"outlier\" cx=\"" + num(x.at(static_cast<double>(i + 1))) + "\" cy=\"" +
           num(y.at(static_cast<double>(real[i]))) + "\" r=\"" + (odd.size() > 50 ? "3" : "5") + "\"><title>run " + std::to_string(i + 1) + ": " +
           span_of(real[i]) + ", an outlier</title></circle>\n";
  }
  return out + "</svg>\n";
}

std::string statistics_table(const Report& r, const Measured& m) {
  std::string out =
      "<table class=\"statistics\">\n<thead><tr><th></th><th>min</th><th>median</th><th>mean ± σ</th><th>max</th></tr></thead>\n<tbody>\n";
  const auto row = [&](std::string_view name, const Figures& s) {
    out += "<tr><th scope=\"row\">" + std::string{name} + "</th><td class=\"n\">" + esc(time_text(s.min, r)) +
           "</td><td class=\"n\">" + esc(time_text(s.median, r)) + "</td><td class=\"n\">" + esc(time_text(s.mean, r)) +
           esc(plus_minus(r.ascii)) + esc(time_text(s.stddev, r)) + "</td><td class=\"n\">" + esc(time_text(s.max, r)) +
           "</td></tr>\n";
  };
  row("real", m.statistics.real);
  row("user", m.statistics.user);
  row("sys", m.statistics.sys);
  out += "<tr><th scope=\"row\">maxrss</th><td class=\"n\" colspan=\"4\">" + memory_text(m.max_rss_bytes()) +
         " <span class=\"note\">(the most any run held)</span></td></tr>\n";
  return out + "</tbody>\n</table>\n";
}

std::string command_section(const Report& r, std::size_t index, const std::optional<Range>& range) {
  const Measured& m = r.commands[index];
  std::string out = "<section class=\"command\" data-command=\"" + std::to_string(index) + "\">\n<h2 class=\"command-line\">" +
                    command_name(m) + "</h2>\n<p>" + esc(series_text(r, index)) + "</p>\n";
  if (!m.error.empty()) out += "<p>" + shown_esc(m.error) + "</p>\n";
  if (m.runs.empty() || !range) return out + "</section>\n";
  out += statistics_table(r, m);
  out += "<h3>Real time, on the axis of every command</h3>\n" + box_plot(r, index, *range);
  out += "<h3>Histogram</h3>\n" + histogram(m);
  out += "<h3>Run by run</h3>\n" + series_plot(m);
  return out + "</section>\n";
}

std::string verdict_table(const Report& r) {
  const Verdict& v = *r.verdict;
  const std::string relation{verdict_relation(v)};
  std::string out = "<section class=\"verdict\">\n<h2>Verdict</h2>\n<table class=\"verdict\">\n<caption>" +
                    esc(verdict_heading(r)) + ":</caption>\n<thead><tr><th>ratio</th><th>command</th><th>95% interval</th><th>" +
                    esc(test_name(false)) + "</th><th>finding</th></tr></thead>\n<tbody>\n";
  for (const Comparison& c : v.others) {
    out += "<tr data-command=\"" + std::to_string(c.command) + "\"><td class=\"n\">" + fixed_ratio(c.ratio.estimate) +
           " " + esc(relation) + "</td><td class=\"command-line\">" + quoted_esc(r.commands[c.command]) +
           "</td><td class=\"n\">" + esc(c.decidable ? interval_text(c.ratio) : interval_part(c)) + "</td><td class=\"n\">" +
           esc(p_text(c.test.p)) + "</td><td>" + esc(finding_text(c)) + "</td></tr>\n";
  }
  return out + "</tbody>\n</table>\n</section>\n";
}

std::string baseline_table(const Report& r) {
  const Baseline_report& b = *r.baseline;
  std::string out = "<section class=\"baseline\">\n<h2>Baseline</h2>\n<table class=\"baseline\">\n<caption>" +
                    esc(baseline_heading(b)) + ":</caption>\n<thead><tr><th>command</th><th>change</th><th>times the "
                    "baseline's time</th><th>runs</th><th>95% interval</th><th>" + esc(test_name(false)) +
                    "</th><th>regression</th></tr></thead>\n<tbody>\n";
  for (const Baseline_comparison& c : b.comparisons) {
    const Comparison& k = c.comparison;
    out += "<tr data-command=\"" + std::to_string(k.command) + "\"><td class=\"command-line\">" +
           quoted_esc(r.commands[k.command]) + "</td><td>" + esc(change_text(c.change)) + "</td><td class=\"n\">" +
           fixed_ratio(k.ratio.estimate) + " of '" + shown_esc(c.baseline_name) + "'</td><td class=\"n\">" +
           runs_text(r.commands[k.command].runs.size()) + " against " + std::to_string(c.baseline_runs) +
           "</td><td class=\"n\">" + esc(k.decidable ? interval_text(k.ratio) : interval_part(k)) + "</td><td class=\"n\">" +
           esc(p_text(k.test.p)) + "</td><td>" +
           (c.regression ? "<strong>" + esc(regression_text()) + "</strong>" : std::string{}) + "</td></tr>\n";
  }
  for (const std::string& name : b.unmatched) {
    out += "<tr><td class=\"command-line\">'" + shown_esc(name) + "'</td><td colspan=\"6\">" + esc(unmatched_text()) +
           "</td></tr>\n";
  }
  return out + "</tbody>\n</table>\n</section>\n";
}

// Time against the parameter that varies fastest (the last one given):
// one line a group of commands that share the others, the median drawn and
// the middle half of the runs (first to third quartile) as a band.
std::string scan_plot(const Report& r) {
  const std::string& name = r.commands.front().command.parameters.back().name;
  struct Point {
    std::size_t command;
    std::string value;
    Figures q;
  };
  std::vector<std::vector<Point>> lines;
  std::vector<std::string> values;  // every value, in order of first appearance
  std::vector<double> numbers;      // and what each is as a number, while every one is one
  bool numeric = true;
  std::optional<std::vector<Parameter>> others;
  for (std::size_t i = 0; i < r.commands.size(); ++i) {
    const Measured& m = r.commands[i];
    const auto& ps = m.command.parameters;
    const std::string& value = ps.back().value;
    std::vector<Parameter> rest(ps.begin(), ps.end() - 1);
    // A new line where the other parameters change or this one starts over
    // (the next group of words).
    const bool again = !lines.empty() && std::any_of(lines.back().begin(), lines.back().end(),
                                                     [&](const Point& p) { return p.value == value; });
    if (lines.empty() || again || others != rest) lines.emplace_back();
    others = std::move(rest);
    if (std::find(values.begin(), values.end(), value) == values.end()) {
      values.push_back(value);
      numeric = numeric && ps.back().number;
      numbers.push_back(ps.back().number.value_or(0));
    }
    if (!m.runs.empty()) lines.back().push_back(Point{i, value, m.statistics.real});
  }
  double most = 0;
  for (const auto& l : lines) {
    for (const Point& p : l) most = std::max(most, p.q.q3_ns);
  }
  const auto ticks = axis_ticks(0, static_cast<std::uint64_t>(std::ceil(most)), 5);
  Frame f;
  f.height = 280;
  f.bottom = 240;
  const Scale y{0, static_cast<double>(ticks.back()), f.bottom, f.top};
  double lo = 0, hi = static_cast<double>(values.size() - 1);
  if (numeric) {
    lo = *std::min_element(numbers.begin(), numbers.end());
    hi = *std::max_element(numbers.begin(), numbers.end());
  }
  const Scale x{lo, hi, f.left + 20, f.right - 20};
  const auto x_of = [&](const std::string& value) {
    const auto at = static_cast<std::size_t>(std::find(values.begin(), values.end(), value) - values.begin());
    return x.at(numeric ? numbers[at] : static_cast<double>(at));
  };
  std::string out = "<section class=\"scan\">\n<h2>Real time against " + shown_esc(name) + "</h2>\n";
  out += svg_open("scan", f,
                  "The median real time against " + shown_esc(name) +
                      ", the band from the first to the third quartile of the runs");
  out += time_axis_y(f, y, ticks);
  out += line(f.left, f.bottom, f.right, f.bottom, "axis");
  const std::size_t k = label_step(values.size(), 12);
  for (std::size_t i = 0; i < values.size(); i += k) {
    out += text_at(x_of(values[i]), f.bottom + 14, "middle", shown_esc(values[i]), "label");
  }
  out += text_at((f.left + f.right) / 2, f.bottom + 30, "middle", shown_esc(name), "label");
  std::string legend = "<ul class=\"legend\">\n";
  for (std::size_t n = 0; n < lines.size(); ++n) {
    const auto& l = lines[n];
    if (l.empty()) continue;
    const std::string cls = "line" + std::to_string(n % 4);
    out += "<g class=\"" + cls + "\">\n";
    std::string band = "M";
    for (std::size_t i = 0; i < l.size(); ++i) band += (i == 0 ? "" : " L") + num(x_of(l[i].value)) + "," + num(y.at(l[i].q.q3_ns));
    for (std::size_t i = l.size(); i-- > 0;) band += " L" + num(x_of(l[i].value)) + "," + num(y.at(l[i].q.q1_ns));
    out += "<path class=\"band\" d=\"" + band + " Z\"/>\n";
    std::string points;
    for (const Point& p : l) points += (points.empty() ? "" : " ") + num(x_of(p.value)) + "," + num(y.at(p.q.median_ns));
    out += "<polyline class=\"median\" points=\"" + points + "\"/>\n";
    for (const Point& p : l) {
      out += "<circle class=\"point\" cx=\"" + num(x_of(p.value)) + "\" cy=\"" + num(y.at(p.q.median_ns)) +
             "\" r=\"3.5\"><title>" + quoted_esc(r.commands[p.command]) + ": median " + span_of(p.q.median_ns) +
             ", middle half " + span_of(p.q.q1_ns) + " to " + span_of(p.q.q3_ns) + "</title></circle>\n";
    }
    out += "</g>\n";
    const Measured& first = r.commands[l.front().command];
    const Measured& last = r.commands[l.back().command];
    legend += "<li class=\"" + cls + "\"><span class=\"command-line\">" +
              quoted_esc(first) + (l.size() > 1 ? " … " + quoted_esc(last) : "") + "</span></li>\n";
  }
  out += "</svg>\n" + legend + "</ul>\n";
  out += "<p class=\"note\">The line joins the medians; the band holds the middle half of the runs, from the first "
         "to the third quartile.</p>\n";
  return out + "</section>\n";
}

// A scan: every command has the last parameter of the first, and it takes
// more than one value.
bool scanned(const Report& r) {
  if (r.commands.size() < 2) return false;
  const auto& first = r.commands.front().command.parameters;
  if (first.empty()) return false;
  const Parameter& last = first.back();
  bool varies = false;
  for (const Measured& m : r.commands) {
    const auto& ps = m.command.parameters;
    if (ps.empty() || ps.back().name != last.name) return false;
    varies |= ps.back().value != last.value;
  }
  return varies;
}

}  // namespace

std::string html_escaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string quoted_esc(const Measured& m) { return "'" + shown_esc(m.command.name) + "'"; }

std::vector<std::uint64_t> axis_ticks(std::uint64_t low, std::uint64_t high, std::size_t most) {
  if (high < low) std::swap(low, high);
  // A range too narrow to read (one time, or times a few nanoseconds apart)
  // is widened to a fiftieth of its top, so that the ticks are round.
  const std::uint64_t least = std::max<std::uint64_t>(high / 50, 1);
  if (high - low < least) {
    const std::uint64_t pad = (least - (high - low) + 1) / 2;
    low = low > pad ? low - pad : 0;
    high = high < std::numeric_limits<std::uint64_t>::max() - pad ? high + pad : std::numeric_limits<std::uint64_t>::max();
  }
  // bins' edges are what an axis needs: round multiples of one width that
  // velk prints exactly.
  const std::array<std::uint64_t, 2> ends{low, high};
  const auto b = bins(ends, std::max<std::size_t>(most, 1));
  std::vector<std::uint64_t> out;
  for (const Bin& x : b) out.push_back(x.low);
  out.push_back(b.back().high);
  return out;
}

std::string edge_text(std::uint64_t ns) {
  const velk::Span e{ns};
  std::string text = velk::to_string(e);
  if (const auto back = velk::Span::of_string(text); back && *back == e) return text;
  return std::string{velk::render(e, velk::Style::exact).view()};
}

std::string html_report(const Report& r) {
  std::string title = "velk time";
  for (std::size_t i = 0; i < r.commands.size() && i < 3; ++i) title += (i == 0 ? ": " : ", ") + quoted_esc(r.commands[i]);
  if (r.commands.size() > 3) title += " and " + std::to_string(r.commands.size() - 3) + " more";

  std::string out = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                    "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
                    "<meta name=\"color-scheme\" content=\"light dark\">\n<meta name=\"generator\" content=\"velk time\">\n<title>" +
                    title + "</title>\n<style>" + std::string{style} + "</style>\n</head>\n<body>\n";
  out += "<header>\n<h1>velk time</h1>\n<p>";
  out += std::to_string(r.commands.size()) + (r.commands.size() == 1 ? " command" : " commands");
  if (r.runs) out += ", " + runs_text(*r.runs) + " each" + (r.chosen_by_time ? " (as many as fill the time)" : "");
  if (r.warmup > 0) out += ", after " + std::to_string(r.warmup) + (r.warmup == 1 ? " warm-up run" : " warm-up runs");
  if (r.shuffled) out += ", in shuffled order" + (r.seed ? " (seed " + std::to_string(*r.seed) + ")" : std::string{});
  if (r.timeout_ns) out += ", --timeout " + esc(edge_text(*r.timeout_ns));
  if (r.max_time_ns) out += ", --max-time " + esc(edge_text(*r.max_time_ns));
  out += ".</p>\n";
  if (r.shell_startup) out += "<p>" + esc(shell_startup_text(r)) + ".</p>\n";
  if (r.interrupted_by != 0) out += "<p class=\"interrupted\">" + esc(incomplete_text(r)) + ".</p>\n";
  out += "</header>\n<main>\n";
  if (r.verdict) out += verdict_table(r);
  if (r.baseline) out += baseline_table(r);
  if (!r.warnings.empty()) {
    out += "<section class=\"warnings\">\n<h2>Warnings</h2>\n<ul class=\"warnings\">\n";
    for (const std::string& w : r.warnings) out += "<li>" + esc(w) + "</li>\n";
    out += "</ul>\n</section>\n";
  }
  if (scanned(r)) out += scan_plot(r);
  const auto range = range_of(r);
  for (std::size_t i = 0; i < r.commands.size(); ++i) out += command_section(r, i, range);
  out += "</main>\n</body>\n</html>\n";
  return out;
}

}  // namespace velk_cli
