// The HTML report's plots.
#include "html_plots.hpp"

#include "exporters.hpp"
#include "html_kit.hpp"
#include "wording.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>
#include <vector>

namespace velk_cli::html {
namespace {

// One row of a box plot at height y: the box from the first to the third
// quartile with the median across it; whiskers to the least and greatest
// runs that are not outliers, by the rule the warnings count them with, and
// each outlier a ring.
std::string box_row(const std::vector<std::uint64_t>& real, const Figures& q, const std::vector<std::size_t>& odd,
                    const Scale& s, double y, std::string_view cls, const std::string& label) {
  // Marks the outliers by run index, so one pass over the runs can skip them without searching odd
  // each time. Every index in odd must be below real.size().
  std::vector<bool> is_odd(real.size());
  for (const std::size_t i : odd) is_odd[i] = true;
  // Both stay empty when there is no run that is not an outlier; the row is then drawn without
  // whiskers.
  std::optional<std::uint64_t> low, high;
  for (std::size_t i = 0; i < real.size(); ++i) {
    if (is_odd[i]) continue;
    // The first run kept supplies its own value as the starting minimum and maximum, so no
    // sentinel is needed.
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
  // Equal quartiles would give a box of no width; it is drawn at least one unit wide so that it
  // can still be seen and pointed at.
  const double x1 = s.at(q.q1_ns), x3 = s.at(q.q3_ns);
  out += "<rect class=\"box\" x=\"" + num(x1) + "\" y=\"" + num(y - 11) + "\" width=\"" + num(std::max(x3 - x1, 1.0)) +
         "\" height=\"22\"><title>" + label + ": median " + span_of(q.median_ns) + ", middle half " + span_of(q.q1_ns) +
         " to " + span_of(q.q3_ns) + "</title></rect>\n";
  out += line(s.at(q.median_ns), y - 11, s.at(q.median_ns), y + 11, "median");
  // Stops at most_rings to bound the page's size; rings_text in the plot's title tells the reader
  // when that has happened. Runs are numbered from 1 in the tooltips, so index 0 is run 1.
  for (std::size_t k = 0; k < odd.size() && k < most_rings; ++k) {
    const std::size_t i = odd[k];
    out += "<circle class=\"outlier\" cx=\"" + num(s.at(static_cast<double>(real[i]))) + "\" cy=\"" + num(y) +
           "\" r=\"" + (odd.size() > 50 ? "3" : "4") + "\"><title>run " + std::to_string(i + 1) + ": " + span_of(real[i]) + ", an outlier</title></circle>\n";
  }
  return out + "</g>\n";
}

// Gives a pointer into r, to be used only while r lives, or null. A baseline that carries no
// single runs counts as none, since there would be nothing to draw a box from.
const Baseline_comparison* baseline_of(const Report& r, std::size_t command) {
  if (!r.baseline) return nullptr;
  for (const Baseline_comparison& c : r.baseline->comparisons) {
    if (c.comparison.command == command && !c.baseline_real.empty()) return &c;
  }
  return nullptr;
}

}  // namespace

// The least and greatest real time over all commands and their baselines, or nothing if there are
// no runs at all. Passing this one range to each box_plot is what puts the boxes on a common axis,
// so they can be compared by eye.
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

// Draws the command's box and, where baseline_of finds one, its baseline's above it. The range
// must cover both series, as range_of's does; a value outside it could be drawn beyond the frame.
std::string box_plot(const Report& r, std::size_t index, const Range& range) {
  const Measured& m = r.commands[index];
  const Baseline_comparison* base = baseline_of(r, index);
  Frame f;
  f.left = 90;
  // The extra 30 units hold the second row. With a baseline the bottom is at 82, which puts the
  // baseline at 30 and this series at 60; without one the bottom is at 52 and the only row is at
  // 30.
  f.height = base ? 104 : 74;
  f.bottom = f.height - 22;
  const auto ticks = axis_ticks(range.low, range.high, 6);
  // Scales to the outer ticks, not to the range itself: axis_ticks puts them around the range, so
  // the grid lines and the values share one mapping.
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

// Needs at least one bin, because the axis is taken from the first and the last.
std::string histogram_plot(const Measured& m) {
  const std::vector<Bin>& b = m.statistics.bins;
  std::size_t most = 0;
  for (const Bin& x : b) most = std::max(most, x.runs);
  Frame f;
  const Scale s{static_cast<double>(b.front().low), static_cast<double>(b.back().high), f.left, f.right};
  // Start is the bottom and end the top, because y grows downwards in SVG: a count of 0 lies on
  // the axis and the greatest at the top.
  const Scale up{0, static_cast<double>(most), f.bottom, f.top};
  std::string out = svg_open("histogram", f,
                             "Histogram of the real times of " + quoted_esc(m) + ": " + std::to_string(b.size()) +
                                 (b.size() == 1 ? " bin" : " bins") + " of " + esc(edge_text(b.front().high - b.front().low)));
  // Counts up the side: 0, the greatest, and a step between when it fits.
  const std::size_t step = label_step(most, 4);
  // At a greatest count of 10, label_step gives 5 and the lines stand at 0, 5 and 10; at 7 it
  // gives 2 and they stand at 0, 2, 4 and 6.
  for (std::size_t c = 0; c <= most; c += step) {
    out += line(f.left, up.at(static_cast<double>(c)), f.right, up.at(static_cast<double>(c)), "grid");
    out += text_at(f.left - 6, up.at(static_cast<double>(c)) + 4, "end", std::to_string(c), "label");
  }
  out += text_at(14, (f.top + f.bottom) / 2, "middle", "runs", "label");
  for (const Bin& x : b) {
    const double x0 = s.at(static_cast<double>(x.low)), x1 = s.at(static_cast<double>(x.high));
    // Never nothing for a bin that holds a run, however many the others hold.
    const double y = std::min(up.at(static_cast<double>(x.runs)), x.runs > 0 ? f.bottom - 1.5 : f.bottom);
    // One unit is taken off the width to leave a gap between neighbouring bars, but a very narrow
    // bin keeps half a unit.
    out += "<rect class=\"bar\" x=\"" + num(x0) + "\" y=\"" + num(y) + "\" width=\"" + num(std::max(x1 - x0 - 1, 0.5)) +
           "\" height=\"" + num(f.bottom - y) + "\"><title>" + esc(edge_text(x.low)) + " to " + esc(edge_text(x.high)) +
           ": " + runs_text(x.runs) + "</title></rect>\n";
  }
  // There is one more edge than there are bins, hence the + 1. Twelve bins have 13 edges, so the
  // step is 2 and 7 are labelled; the last of them has no bin of its own and is read from the
  // final bin's high.
  const std::size_t k = label_step(b.size() + 1, 8);
  for (std::size_t i = 0; i <= b.size(); i += k) {
    const std::uint64_t edge = i < b.size() ? b[i].low : b.back().high;
    out += text_at(s.at(static_cast<double>(edge)), f.bottom + 14, "middle", esc(edge_text(edge)), "label");
  }
  out += line(f.left, f.bottom, f.right, f.bottom, "axis");
  return out + "</svg>\n";
}

// Needs at least one run, since the least and the greatest are dereferenced at once.
std::string series_plot(const Measured& m) {
  const auto real = m.real();
  const auto [lo, hi] = std::minmax_element(real.begin(), real.end());
  const auto ticks = axis_ticks(*lo, *hi, 5);
  Frame f;
  // Runs are placed by number from 1, set in by 8 units so that the first and last dots clear the
  // frame's sides. With a single run the scale has no length and puts it in the middle.
  const Scale x{1, static_cast<double>(real.size()), f.left + 8, f.right - 8};
  const Scale y{static_cast<double>(ticks.front()), static_cast<double>(ticks.back()), f.bottom, f.top};
  const std::vector<std::size_t>& odd = m.statistics.outliers;
  std::string out = svg_open("series", f,
                             "The real time of each run of " + quoted_esc(m) + " in the order they ran" +
                                 rings_text(odd.size()));
  out += time_axis_y(f, y, ticks);
  out += line(f.left, f.bottom, f.right, f.bottom, "axis");
  // For 30 runs the step is 5, and the loop goes 1, 5, 10 and on to 30. For 15 it is 2, and the
  // loop keeps to the odd numbers up to 15.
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
      // Integer division splits the runs without gap or overlap, as each column's end is the next
      // one's start: of 2500 runs the first column takes indices 0 and 1, the second 2 to 4. This
      // branch has more runs than columns, so no column is empty and both extremes exist.
      const std::size_t from = c * real.size() / columns, to = (c + 1) * real.size() / columns;
      const auto [least, most] = std::minmax_element(real.begin() + static_cast<std::ptrdiff_t>(from),
                                                     real.begin() + static_cast<std::ptrdiff_t>(to));
      // The middle of the column's run numbers, which go from from + 1 to to: for indices 2 to 4
      // these are runs 3 to 5, and (2 + 5 + 1) / 2 gives 4.
      const double at = x.at(static_cast<double>(from + to + 1) / 2);
      // The extra half unit leaves a visible mark where all the runs of a column took the same
      // time and the stroke would have no length.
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
  // Comes last because SVG paints in document order: the rings have to lie over the trace and the
  // dots.
  for (std::size_t k = 0; k < odd.size() && k < most_rings; ++k) {
    const std::size_t i = odd[k];
    out += "<circle class=\"outlier\" cx=\"" + num(x.at(static_cast<double>(i + 1))) + "\" cy=\"" +
           num(y.at(static_cast<double>(real[i]))) + "\" r=\"" + (odd.size() > 50 ? "3" : "5") + "\"><title>run " + std::to_string(i + 1) + ": " +
           span_of(real[i]) + ", an outlier</title></circle>\n";
  }
  return out + "</svg>\n";
}

// Call it only where scanned holds: it takes each command's last parameter as the one scanned and
// reads it without checking that there is one.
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
    // With commands (a=1, n=1), (a=1, n=2), (a=2, n=1), (a=2, n=2) and n scanned, the third
    // changes the rest from a=1 to a=2 and starts the second line. If the rest stays equal, a
    // value already on the current line starts a new one instead.
    if (lines.empty() || again || others != rest) lines.emplace_back();
    others = std::move(rest);
    if (std::find(values.begin(), values.end(), value) == values.end()) {
      values.push_back(value);
      // One value that is not a number turns this off for good. The 0 pushed in its place only
      // keeps numbers in step with values by index; it is never used as a position then.
      numeric = numeric && ps.back().number;
      numbers.push_back(ps.back().number.value_or(0));
    }
    // A command without runs adds no point, but its value has already been given its place on the
    // axis. A line can thus end up empty, and the drawing loop skips it.
    if (!m.runs.empty()) lines.back().push_back(Point{i, value, m.statistics.real});
  }
  // The third quartile is the highest thing drawn for a point, so the axis need reach no further;
  // slower runs do not stretch it.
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
  // Numeric values are spaced by size, so 1, 2 and 10 leave a wide gap before the 10; words are
  // spaced evenly, by their index in values.
  if (numeric) {
    lo = *std::min_element(numbers.begin(), numbers.end());
    hi = *std::max_element(numbers.begin(), numbers.end());
  }
  const Scale x{lo, hi, f.left + 20, f.right - 20};
  // Looks up values recorded by the loop above, so the search always succeeds and at is a valid
  // index.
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
    // There are four line classes, used in turn: the fifth line has the first one's again.
    const std::string cls = "line" + std::to_string(n % 4);
    out += "<g class=\"" + cls + "\">\n";
    // The band is one closed outline: forwards along the third quartiles, then backwards along the
    // first, with Z joining the ends. Running both ways forwards would make the outline cross
    // itself.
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
    // The legend names a line by its first and last commands, and by one alone if it has a single
    // point.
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

// Tells whether scan_plot can be drawn: at least two commands, all with a last parameter of the
// same name, and a value that differs somewhere. Only the last parameter counts; the others may
// differ from command to command.
bool scanned(const Report& r) {
  if (r.commands.size() < 2) return false;
  const auto& first = r.commands.front().command.parameters;
  if (first.empty()) return false;
  const Parameter& last = first.back();
  bool varies = false;
  for (const Measured& m : r.commands) {
    const auto& ps = m.command.parameters;
    if (ps.empty() || ps.back().name != last.name) return false;
    // Does not stop at the first difference, because a later command without the parameter must
    // still make the answer false.
    varies |= ps.back().value != last.value;
  }
  return varies;
}

}  // namespace velk_cli::html
