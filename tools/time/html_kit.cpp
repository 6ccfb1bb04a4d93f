// The HTML report's drawing kit: escaping, coordinates, SVG elements and
// time axes whose labels read back to their ticks.
#include "html_kit.hpp"

#include "exporters.hpp"
#include "shown.hpp"

#include <velk/velk.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <utility>

namespace velk_cli {
namespace html {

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

std::string svg_open(std::string_view cls, const Frame& f, const std::string& title) {
  const std::string w = std::to_string(std::lround(f.width)), h = std::to_string(std::lround(f.height));
  return "<svg class=\"" + std::string{cls} + "\" role=\"img\" viewBox=\"0 0 " + w + " " + h + "\" width=\"" + w +
         "\" height=\"" + h + "\" xmlns=\"http://www.w3.org/2000/svg\">\n<title>" +
         title + "</title>\n";
}

std::string text_at(double x, double y, std::string_view anchor, const std::string& text, std::string_view cls) {
  return "<text x=\"" + num(x) + "\" y=\"" + num(y) + "\" text-anchor=\"" + std::string{anchor} + "\"" +
         (cls.empty() ? "" : " class=\"" + std::string{cls} + "\"") + ">" + text + "</text>\n";
}

std::string line(double x1, double y1, double x2, double y2, std::string_view cls) {
  return "<line class=\"" + std::string{cls} + "\" x1=\"" + num(x1) + "\" y1=\"" + num(y1) + "\" x2=\"" + num(x2) +
         "\" y2=\"" + num(y2) + "\"/>\n";
}

std::string time_axis_x(const Frame& f, const Scale& s, const std::vector<std::uint64_t>& ticks) {
  std::string out;
  for (const std::uint64_t t : ticks) {
    const double x = s.at(static_cast<double>(t));
    out += line(x, f.top, x, f.bottom, "grid");
    out += text_at(x, f.bottom + 14, "middle", esc(edge_text(t)), "label");
  }
  return out + line(f.left, f.bottom, f.right, f.bottom, "axis");
}

std::string time_axis_y(const Frame& f, const Scale& s, const std::vector<std::uint64_t>& ticks) {
  std::string out;
  for (const std::uint64_t t : ticks) {
    const double y = s.at(static_cast<double>(t));
    out += line(f.left, y, f.right, y, "grid");
    out += text_at(f.left - 6, y + 4, "end", esc(edge_text(t)), "label");
  }
  return out + line(f.left, f.top, f.left, f.bottom, "axis");
}

std::size_t label_step(std::size_t n, std::size_t most) {
  for (std::size_t power = 1;; power *= 10) {
    for (const std::size_t k : {power, 2 * power, 5 * power}) {
      if ((n + k - 1) / k <= most) return k;
    }
  }
}

}  // namespace html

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

}  // namespace velk_cli
