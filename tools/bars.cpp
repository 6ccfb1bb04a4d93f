// Histograms of a series drawn as bars of text.
#include "bars.hpp"

#include "shown.hpp"

#include <algorithm>
#include <limits>
#include <optional>

namespace velk_cli {
namespace {

// Edges past 2^64 - 1 while the widths are tried: the tools are not built
// for targets without a 128-bit integer.
__extension__ using Wide = unsigned __int128;

}  // namespace

std::size_t bin_count(std::size_t runs) noexcept {
  std::size_t log2 = 0;
  while (log2 < 64 && (std::size_t{1} << log2) < runs) ++log2;
  return std::min<std::size_t>(1 + log2, 20);
}

std::vector<Bin> bins(std::span<const std::uint64_t> counts, std::size_t max_bins) {
  if (counts.empty() || max_bins == 0) return {};
  const auto [min_it, max_it] = std::minmax_element(counts.begin(), counts.end());
  const std::uint64_t min = *min_it, max = *max_it;
  constexpr std::uint64_t top = std::numeric_limits<std::uint64_t>::max();

  // Widths from the finest: 1, 2, 2.5 and 5 times a power of ten up to half
  // a second, then spans that read as round numbers of their units.
  std::vector<std::uint64_t> widths;
  for (std::uint64_t power = 1; power < 1'000'000'000; power *= 10) {
    widths.push_back(power);
    widths.push_back(2 * power);
    if (power >= 10) widths.push_back(power / 2 * 5);
    widths.push_back(5 * power);
  }
  constexpr std::uint64_t s = 1'000'000'000, minute = 60 * s, hour = 60 * minute, day = 24 * hour;
  constexpr std::uint64_t year = velk::Span::to_uint64_ns(velk::Span::year);
  for (const std::uint64_t w :
       {s,          2 * s,       5 * s,       10 * s,      15 * s,    30 * s,     minute,    2 * minute,
        5 * minute, 10 * minute, 15 * minute, 30 * minute, hour,      2 * hour,   3 * hour,  6 * hour,
        12 * hour,  day,         2 * day,     5 * day,     10 * day,  30 * day,   100 * day, year,
        2 * year,   5 * year,    10 * year,   20 * year,   50 * year, 100 * year, 200 * year}) {
    widths.push_back(w);
  }
  const auto exact = [](Wide edge) {
    if (edge > top) return false;
    const velk::Span e{static_cast<std::uint64_t>(edge)};
    const std::optional<velk::Span> back = velk::Span::of_string(velk::to_string(e));
    return back && *back == e;
  };

  Wide first = min, width = 0;
  std::size_t count = 0;
  for (const std::uint64_t w : widths) {
    const Wide f = min - min % w;
    const Wide n = (Wide{max} - f) / w + 1;
    if (n > max_bins) continue;
    bool all_exact = true;
    for (Wide i = 0; i <= n && all_exact; ++i) all_exact = exact(f + i * w);
    if (!all_exact) continue;
    first = f, width = w, count = static_cast<std::size_t>(n);
    break;
  }
  if (count == 0) {
    // No round width fits (a series spread over centuries): equal widths.
    const Wide range = Wide{max} - min + 1;
    width = (range + max_bins - 1) / max_bins;
    count = static_cast<std::size_t>((range + width - 1) / width);
  }

  std::vector<Bin> out(count);
  for (std::size_t i = 0; i < count; ++i) {
    out[i].low = static_cast<std::uint64_t>(first + width * i);
    const Wide high = first + width * (i + 1);
    out[i].high = high > top ? top : static_cast<std::uint64_t>(high);
  }
  for (const std::uint64_t c : counts) ++out[static_cast<std::size_t>((c - first) / width)].runs;
  return out;
}

Bar bar(std::uint64_t count, std::uint64_t most, std::size_t columns, bool ascii) {
  static constexpr std::string_view eighths[] = {"", "▏", "▎", "▍", "▌", "▋", "▊", "▉"};
  Bar out;
  if (most == 0 || count == 0) return out;
  // The bar's length in steps (eighths of a column, or columns), nearest,
  // in long double so that counts up to 2^64 neither wrap nor lose the
  // difference between one step and none.
  const std::uint64_t per_column = ascii ? 1 : 8;
  const long double exact = static_cast<long double>(std::min(count, most)) * static_cast<long double>(columns) *
                            static_cast<long double>(per_column) / static_cast<long double>(most);
  auto steps = static_cast<std::uint64_t>(exact + 0.5L);
  if (steps == 0) steps = 1;
  if (ascii) {
    out.text.append(static_cast<std::size_t>(steps), '#');
    out.columns = static_cast<std::size_t>(steps);
  } else {
    for (std::uint64_t i = 0; i < steps / 8; ++i) out.text += "█";
    out.text += eighths[steps % 8];
    out.columns = static_cast<std::size_t>(steps / 8 + (steps % 8 != 0));
  }
  return out;
}

std::string draw(std::span<const Bin> bins_, std::size_t width, bool ascii) {
  std::size_t most = 0;
  for (const Bin& b : bins_) most = std::max(most, b.runs);
  const std::size_t count_width = std::to_string(most).size();
  const std::string_view dash = ascii ? " - " : " – ";
  // "  " low dash high "  " bar "  " count
  const std::size_t fixed = 2 + 8 + 3 + 8 + 2 + 2 + count_width;
  const std::size_t bar_columns = width > fixed + 10 ? width - fixed : 10;

  std::string out;
  for (const Bin& b : bins_) {
    out += "  ";
    out += right_aligned(span_text(velk::Span{b.low}, ascii), 8);
    out += dash;
    out += right_aligned(span_text(velk::Span{b.high}, ascii), 8);
    out += "  ";
    const Bar drawn = bar(b.runs, most, bar_columns, ascii);
    out += drawn.text;
    const std::size_t columns = drawn.columns;
    out.append(bar_columns - columns, ' ');
    out += "  ";
    out += right_aligned(std::to_string(b.runs), count_width);
    out += '\n';
  }
  return out;
}

}  // namespace velk_cli
