// The HTML report's drawing kit, shared by its plots and its page: text
// made safe for HTML, coordinates, an SVG's frame and scales, lines, labels
// and time axes.  Internal to the HTML exporter (namespace html).
#pragma once

#include "report.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velk_cli::html {

// Outside text (a command line can be a few kilobytes) is shown whole in
// the page, up to a length no reader wants to scroll past.
inline constexpr std::size_t most_chars = 2000;

// A series drawn run by run up to most_points runs, and at most most_rings
// outliers ringed: a page of a million runs stays a page.
inline constexpr std::size_t most_points = 2000, most_rings = 1000;

// What a plot's title says of its rings.
[[nodiscard]] std::string rings_text(std::size_t outliers);

// Text escaped for HTML; outside text also shown safely (shown) and cut at
// most_chars.
[[nodiscard]] std::string esc(std::string_view text);
[[nodiscard]] std::string shown_esc(std::string_view text);

// A coordinate in the SVG's units, to a tenth.
[[nodiscard]] std::string num(double x);

// A time as the printer shows it; a quantile, which can fall between two
// counts, rounded up, so never less.
[[nodiscard]] std::string span_of(std::uint64_t ns);
[[nodiscard]] std::string span_of(double ns);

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

// An <svg> of class cls with f's size and an accessible title.
[[nodiscard]] std::string svg_open(std::string_view cls, const Frame& f, const std::string& title);
// A <text> at (x, y), anchored "start", "middle" or "end".
[[nodiscard]] std::string text_at(double x, double y, std::string_view anchor, const std::string& text,
                                  std::string_view cls = "");
[[nodiscard]] std::string line(double x1, double y1, double x2, double y2, std::string_view cls);

// A time axis along the bottom of f: a grid line and an exact label at each
// tick; time_axis_y the same up the left side.
[[nodiscard]] std::string time_axis_x(const Frame& f, const Scale& s, const std::vector<std::uint64_t>& ticks);
[[nodiscard]] std::string time_axis_y(const Frame& f, const Scale& s, const std::vector<std::uint64_t>& ticks);

// Every k-th of n places labelled, k the least of 1, 2, 5, 10, 20 ... that
// leaves at most `most` labels.
[[nodiscard]] std::size_t label_step(std::size_t n, std::size_t most);

}  // namespace velk_cli::html
