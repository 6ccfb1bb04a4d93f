#include "series.hpp"

#include "shown.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace velk_cli {
namespace {

__extension__ using Wide = unsigned __int128;
__extension__ using Signed_wide = __int128;

velk::Span span_of(Wide ns) {
  return velk::Span{ns > std::numeric_limits<std::uint64_t>::max() ? std::numeric_limits<std::uint64_t>::max()
                                                                   : static_cast<std::uint64_t>(ns)};
}

}  // namespace

Summary summarize(std::span<const std::uint64_t> counts) {
  const std::size_t n = counts.size();
  Summary s{};
  if (n == 0) return s;
  std::vector<std::uint64_t> sorted(counts.begin(), counts.end());
  const auto middle = sorted.begin() + static_cast<std::ptrdiff_t>(n / 2);
  std::nth_element(sorted.begin(), middle, sorted.end());
  std::uint64_t median = *middle;
  if (n % 2 == 0) {
    // The two middle counts: the greatest of the lower half and *middle.
    const std::uint64_t lower = *std::max_element(sorted.begin(), middle);
    median = lower + (median - lower) / 2 + (median - lower) % 2;
  }
  const auto [min, max] = std::minmax_element(counts.begin(), counts.end());

  Wide sum = 0;
  for (const std::uint64_t c : counts) sum += c;
  const Wide mean = sum / n + (sum % n != 0);

  // Each deviation scaled by n, so that it is an exact integer: x·n − Σx.
  // Only the squares are summed inexactly, in long double, whose 64-bit
  // mantissa is far finer than the three digits a deviation is shown with.
  long double squares = 0;
  for (const std::uint64_t c : counts) {
    const Signed_wide d = static_cast<Signed_wide>(Wide{c} * n) - static_cast<Signed_wide>(sum);
    const auto ld = static_cast<long double>(d);
    squares += ld * ld;
  }
  Wide stddev = 0;
  if (n > 1 && squares > 0) {
    const long double sigma = std::sqrt(squares / static_cast<long double>(n - 1)) / static_cast<long double>(n);
    const long double up = std::ceil(sigma);
    stddev = up >= 18446744073709551615.0L ? Wide{std::numeric_limits<std::uint64_t>::max()} : static_cast<Wide>(up);
  }
  s.min = velk::Span{*min};
  s.median = velk::Span{median};
  s.mean = span_of(mean);
  s.stddev = span_of(stddev);
  s.max = velk::Span{*max};
  return s;
}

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

std::string draw(std::span<const Bin> bins_, std::size_t width, bool ascii) {
  std::size_t most = 0;
  for (const Bin& b : bins_) most = std::max(most, b.runs);
  const std::size_t count_width = std::to_string(most).size();
  const std::string_view dash = ascii ? " - " : " – ";
  // "  " low dash high "  " bar "  " count
  const std::size_t fixed = 2 + 8 + 3 + 8 + 2 + 2 + count_width;
  const std::size_t bar_columns = width > fixed + 10 ? width - fixed : 10;

  static constexpr std::string_view eighths[] = {"", "▏", "▎", "▍", "▌", "▋", "▊", "▉"};
  std::string out;
  for (const Bin& b : bins_) {
    out += "  ";
    out += right_aligned(span_text(velk::Span{b.low}, ascii), 8);
    out += dash;
    out += right_aligned(span_text(velk::Span{b.high}, ascii), 8);
    out += "  ";
    // The bar's length in steps (eighths of a column, or columns), nearest,
    // and never nothing for a bin that holds a run.
    const std::size_t steps_per_column = ascii ? 1 : 8;
    std::size_t steps = most == 0 ? 0 : (b.runs * bar_columns * steps_per_column * 2 + most) / (2 * most);
    if (b.runs > 0 && steps == 0) steps = 1;
    std::size_t columns = 0;
    if (ascii) {
      out.append(steps, '#');
      columns = steps;
    } else {
      for (std::size_t i = 0; i < steps / 8; ++i) out += "█";
      out += eighths[steps % 8];
      columns = steps / 8 + (steps % 8 != 0);
    }
    out.append(bar_columns - columns, ' ');
    out += "  ";
    out += right_aligned(std::to_string(b.runs), count_width);
    out += '\n';
  }
  return out;
}

}  // namespace velk_cli
