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

namespace velk_cli {
namespace {

std::vector<std::uint64_t> sorted_copy(std::span<const std::uint64_t> counts) {
  std::vector<std::uint64_t> v(counts.begin(), counts.end());
  std::sort(v.begin(), v.end());
  return v;
}

double sorted_quantile(const std::vector<std::uint64_t>& v, double q) {
  const double at = q * static_cast<double>(v.size() - 1);
  const auto below = static_cast<std::size_t>(std::floor(at));
  if (below + 1 >= v.size()) return static_cast<double>(v.back());
  const double share = at - static_cast<double>(below);
  const auto lo = static_cast<double>(v[below]), hi = static_cast<double>(v[below + 1]);
  return lo + (hi - lo) * share;
}

double log_time(std::uint64_t ns) { return std::log(static_cast<double>(std::max<std::uint64_t>(ns, 1))); }

// How many of the pairwise differences x_i - y_j are at most d; x and y
// ascending.  As x_i grows, the y_j that are at least x_i - d shrink to a
// tail, so one pass does it.
std::uint64_t pairs_at_most(const std::vector<double>& x, const std::vector<double>& y, double d) {
  std::uint64_t n = 0;
  std::size_t j = 0;
  for (const double xi : x) {
    while (j < y.size() && y[j] < xi - d) ++j;
    n += y.size() - j;
  }
  return n;
}

// The k-th smallest (from 1) of the pairwise differences x_i - y_j, found by
// bisecting on its value: the n·m differences are never stored, so long
// series cost a few hundred passes over them, not n·m memory.
double kth_difference(const std::vector<double>& x, const std::vector<double>& y, std::uint64_t k) {
  double lo = x.front() - y.back(), hi = x.back() - y.front();
  if (pairs_at_most(x, y, lo) >= k) return lo;
  // pairs_at_most(lo) < k <= pairs_at_most(hi) throughout.
  for (int i = 0; i < 200 && hi - lo > 1e-13 * std::max(1.0, std::abs(hi)); ++i) {
    const double mid = lo + (hi - lo) / 2;
    if (mid <= lo || mid >= hi) break;
    if (pairs_at_most(x, y, mid) >= k) {
      hi = mid;
    } else {
      lo = mid;
    }
  }
  return hi;
}

}  // namespace

double quantile(std::span<const std::uint64_t> counts, double q) {
  if (counts.empty()) return 0;
  return sorted_quantile(sorted_copy(counts), std::clamp(q, 0.0, 1.0));
}

Quartiles quartiles(std::span<const std::uint64_t> counts) {
  if (counts.empty()) return {};
  const auto v = sorted_copy(counts);
  return {sorted_quantile(v, 0.25), sorted_quantile(v, 0.5), sorted_quantile(v, 0.75)};
}

std::vector<std::size_t> outliers(std::span<const std::uint64_t> counts) {
  std::vector<std::size_t> out;
  if (counts.size() < 3) return out;
  const double median = quantile(counts, 0.5);
  std::vector<double> deviations;
  deviations.reserve(counts.size());
  double sum = 0;
  for (const std::uint64_t c : counts) {
    deviations.push_back(std::abs(static_cast<double>(c) - median));
    sum += deviations.back();
  }
  std::vector<double> sorted = deviations;
  std::sort(sorted.begin(), sorted.end());
  const std::size_t n = sorted.size();
  const double mad = n % 2 == 1 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
  // The score's scale: what MAD·1.4826 or MeanAD·1.2533 estimate alike, the
  // deviation of a normal distribution.
  double scale = mad / 0.6745;
  if (mad == 0) scale = 1.2533 * sum / static_cast<double>(n);
  if (scale == 0) return out;
  for (std::size_t i = 0; i < n; ++i) {
    if (deviations[i] / scale > 3.5) out.push_back(i);
  }
  return out;
}

Rank_test mann_whitney(std::span<const std::uint64_t> a, std::span<const std::uint64_t> b) {
  Rank_test t;
  const std::size_t na = a.size(), nb = b.size();
  if (na == 0 || nb == 0) return t;
  // Every time with the series it came from, ranked together; ties share
  // the mean of their ranks.
  std::vector<std::pair<std::uint64_t, bool>> all;
  all.reserve(na + nb);
  for (const std::uint64_t x : a) all.emplace_back(x, true);
  for (const std::uint64_t x : b) all.emplace_back(x, false);
  std::sort(all.begin(), all.end());
  const std::size_t n = all.size();
  double rank_sum_a = 0, ties = 0;
  for (std::size_t i = 0; i < n;) {
    std::size_t j = i;
    while (j < n && all[j].first == all[i].first) ++j;
    const double mean_rank = (static_cast<double>(i + 1) + static_cast<double>(j)) / 2;
    for (std::size_t k = i; k < j; ++k) {
      if (all[k].second) rank_sum_a += mean_rank;
    }
    const auto t_size = static_cast<double>(j - i);
    ties += t_size * t_size * t_size - t_size;
    i = j;
  }
  const auto da = static_cast<double>(na), db = static_cast<double>(nb), dn = static_cast<double>(n);
  t.u = rank_sum_a - da * (da + 1) / 2;
  const double mean = da * db / 2;
  const double variance = da * db / 12 * ((dn + 1) - (n > 1 ? ties / (dn * (dn - 1)) : 0));
  if (variance <= 0) return t;
  const double off = std::abs(t.u - mean);
  const double corrected = std::max(0.0, off - 0.5);
  t.z = (t.u >= mean ? corrected : -corrected) / std::sqrt(variance);
  t.p = std::min(1.0, std::erfc(std::abs(t.z) / std::sqrt(2.0)));
  return t;
}

bool decidable(std::size_t n, std::size_t m, double confidence) noexcept {
  if (n == 0 || m == 0) return false;
  // C(n + m, n), grown factor by factor until it is known to be enough.
  const double needed = 2 / (1 - confidence);
  double c = 1;
  const std::size_t k = std::min(n, m), total = n + m;
  for (std::size_t i = 1; i <= k; ++i) {
    c = c * static_cast<double>(total - k + i) / static_cast<double>(i);
    if (c >= needed * (1 - 1e-12)) return true;
  }
  return false;
}

std::size_t least_runs_each(double confidence) noexcept {
  std::size_t n = 1;
  while (!decidable(n, n, confidence)) ++n;
  return n;
}

double normal_quantile(double p) {
  // Φ(z) = erfc(-z/√2)/2 grows with z: bisection is slow but sure, and
  // called a handful of times a report.
  double lo = -40, hi = 40;
  for (int i = 0; i < 200; ++i) {
    const double mid = (lo + hi) / 2;
    if (std::erfc(-mid / std::sqrt(2.0)) / 2 < p) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  return (lo + hi) / 2;
}

Ratio ratio(std::span<const std::uint64_t> a, std::span<const std::uint64_t> b, double confidence) {
  Ratio r;
  if (a.empty() || b.empty()) return r;
  std::vector<double> x, y;
  x.reserve(a.size());
  y.reserve(b.size());
  for (const std::uint64_t c : a) x.push_back(log_time(c));
  for (const std::uint64_t c : b) y.push_back(log_time(c));
  std::sort(x.begin(), x.end());
  std::sort(y.begin(), y.end());
  const std::uint64_t pairs = std::uint64_t{x.size()} * y.size();
  // The median of the pairwise differences: the middle one, or the mean of
  // the two middle ones.
  double middle = kth_difference(x, y, pairs / 2 + 1);
  if (pairs % 2 == 0) middle = (middle + kth_difference(x, y, pairs / 2)) / 2;
  const auto dx = static_cast<double>(x.size()), dy = static_cast<double>(y.size());
  const double z = normal_quantile(1 - (1 - confidence) / 2);
  const double c = dx * dy / 2 - z * std::sqrt(dx * dy * (dx + dy + 1) / 12);
  // k of at least 1: too few runs for the level give the whole range.
  const std::uint64_t k = c < 1 ? 1 : static_cast<std::uint64_t>(std::floor(c));
  r.estimate = std::exp(middle);
  r.low = std::exp(kth_difference(x, y, k));
  r.high = std::exp(kth_difference(x, y, pairs - k + 1));
  return r;
}

}  // namespace velk_cli
