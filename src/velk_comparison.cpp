// Outliers of a series and the comparison of two: the rank test, the ratio
// of their times with its interval, and whether they are long enough to
// tell.
#include <velk/statistics.hpp>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <numbers>
#include <utility>
#include <vector>

namespace velk {

namespace {

double log_time(Span s) noexcept {
  return std::log(static_cast<double>(std::max<std::uint64_t>(Span::to_uint64_ns(s), 1)));
}

// How many of the pairwise differences x_i - y_j are at most d; x and y
// ascending.  As x_i grows, the y_j that are at least x_i - d shrink to a
// tail, so one pass does it.
std::uint64_t pairs_at_most(const std::vector<double>& x, const std::vector<double>& y, double d) noexcept {
  std::uint64_t n = 0;
  std::size_t j = 0;
  for (const double xi : x) {
    while (j < y.size() && y[j] < xi - d) ++j;
    n += y.size() - j;
  }
  return n;
}

// The k-th smallest (from 1) of the pairwise differences x_i - y_j, found by
// bisecting on its value: the n m differences are never stored, so long
// series cost a few hundred passes over them, not n m memory.
double kth_difference(const std::vector<double>& x, const std::vector<double>& y, std::uint64_t k) noexcept {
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

std::vector<double> sorted_logs(std::span<const Span> values) {
  std::vector<double> out;
  out.reserve(values.size());
  for (const Span v : values) out.push_back(log_time(v));
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

// ---------------------------------------------------------------------------
// Outliers

std::vector<std::size_t> outliers(std::span<const Span> values) {
  std::vector<std::size_t> out;
  const std::size_t n = values.size();
  if (n < 3) return out;
  const std::vector<Span> sorted = sorted_copy(values);
  const double median = quantile_ns(sorted, 0.5, Quantile_rule::interpolated);
  std::vector<double> deviations;
  deviations.reserve(n);
  double sum = 0;
  for (const Span v : values) {
    deviations.push_back(std::abs(static_cast<double>(Span::to_uint64_ns(v)) - median));
    sum += deviations.back();
  }
  std::vector<double> ordered = deviations;
  std::sort(ordered.begin(), ordered.end());
  const double mad = n % 2 == 1 ? ordered[n / 2] : (ordered[n / 2 - 1] + ordered[n / 2]) / 2;
  // The score's scale: what MAD 1.4826 or MeanAD 1.2533 estimate alike, the
  // deviation of a normal distribution.
  double scale = mad / 0.6745;
  if (mad == 0) scale = 1.2533 * sum / static_cast<double>(n);
  if (scale == 0) return out;
  for (std::size_t i = 0; i < n; ++i) {
    if (deviations[i] / scale > 3.5) out.push_back(i);
  }
  return out;
}

// ---------------------------------------------------------------------------
// The comparison of two series

Rank_test rank_test(std::span<const Span> a, std::span<const Span> b) {
  Rank_test t;
  const std::size_t na = a.size(), nb = b.size();
  if (na == 0 || nb == 0) return t;
  // Every value with the series it came from, ranked together; ties share
  // the mean of their ranks.
  std::vector<std::pair<Span, bool>> all;
  all.reserve(na + nb);
  for (const Span x : a) all.emplace_back(x, true);
  for (const Span x : b) all.emplace_back(x, false);
  std::sort(all.begin(), all.end());
  const std::size_t n = all.size();
  // Twice the rank sum is a whole number: (i + 1) + j for a run of ties
  // from i to j - 1.
  long double twice_rank_sum_a = 0, ties = 0;
  for (std::size_t i = 0; i < n;) {
    std::size_t j = i;
    while (j < n && all[j].first == all[i].first) ++j;
    const auto twice_mean_rank = static_cast<long double>(i + 1) + static_cast<long double>(j);
    for (std::size_t k = i; k < j; ++k) {
      if (all[k].second) twice_rank_sum_a += twice_mean_rank;
    }
    const auto t_size = static_cast<long double>(j - i);
    ties += t_size * t_size * t_size - t_size;
    i = j;
  }
  const auto da = static_cast<long double>(na), db = static_cast<long double>(nb), dn = static_cast<long double>(n);
  const long double u = twice_rank_sum_a / 2 - da * (da + 1) / 2;
  t.u = static_cast<double>(u);
  const long double mean = da * db / 2;
  const long double variance = da * db / 12 * ((dn + 1) - (n > 1 ? ties / (dn * (dn - 1)) : 0));
  if (variance <= 0) return t;
  const long double corrected = std::max(0.0L, std::abs(u - mean) - 0.5L);
  t.z = static_cast<double>((u >= mean ? corrected : -corrected) / std::sqrt(variance));
  t.p = std::min(1.0, std::erfc(std::abs(t.z) / std::sqrt(2.0)));
  return t;
}

bool decidable(std::size_t n, std::size_t m, double confidence) noexcept {
  // At a confidence of 1 (or NaN) no interval leaves anything out.
  if (n == 0 || m == 0 || !(confidence < 1)) return false;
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
  // At a confidence of 1 (or NaN) no series is long enough: say so rather
  // than count for ever.
  if (!(confidence < 1)) return std::numeric_limits<std::size_t>::max();
  std::size_t n = 1;
  while (!decidable(n, n, confidence)) ++n;
  return n;
}

double normal_quantile(double p) noexcept {
  // Phi(z) = erfc(-z / sqrt 2) / 2 grows with z: bisection is slow but
  // sure, and called a handful of times a comparison.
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

namespace {

// P(|T| <= sqrt(degrees) tan theta) for Student's t, 0 <= theta < pi/2:
// the finite sums that hold for a whole number of degrees, odd and even
// apart (the terms shrink by cos^2 theta each).
double student_central(double theta, std::size_t degrees) noexcept {
  const double c = std::cos(theta), c2 = c * c;
  double sum = 0;
  if (degrees % 2 == 1) {
    if (degrees > 1) {
      double term = c;  // the power 2k + 1 of cos theta, k = 0 ... (degrees - 3) / 2
      sum = term;
      for (std::size_t k = 1; 2 * k + 1 <= degrees - 2; ++k) {
        term *= c2 * static_cast<double>(2 * k) / static_cast<double>(2 * k + 1);
        sum += term;
      }
    }
    return 2 / std::numbers::pi * (theta + std::sin(theta) * sum);
  }
  double term = 1;  // the power 2k of cos theta, k = 0 ... (degrees - 2) / 2
  sum = term;
  for (std::size_t k = 1; 2 * k + 2 <= degrees; ++k) {
    term *= c2 * static_cast<double>(2 * k - 1) / static_cast<double>(2 * k);
    sum += term;
  }
  return std::sin(theta) * sum;
}

// Past this many degrees the normal is within a millionth of Student's t,
// and the sums above would take long.
constexpr std::size_t student_most_degrees = std::size_t{1} << 20;

}  // namespace

double student_quantile(double p, std::size_t degrees) noexcept {
  if (degrees == 0 || !(p > 0 && p < 1)) return std::numeric_limits<double>::quiet_NaN();
  if (degrees > student_most_degrees) return normal_quantile(p);
  if (p < 0.5) return -student_quantile(1 - p, degrees);
  // P(|T| <= t) = 2p - 1 grows with theta = atan(t / sqrt degrees).
  const double central = 2 * p - 1;
  double lo = 0, hi = std::numbers::pi / 2;
  for (int i = 0; i < 200; ++i) {
    const double mid = (lo + hi) / 2;
    if (student_central(mid, degrees) < central) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  return std::sqrt(static_cast<double>(degrees)) * std::tan((lo + hi) / 2);
}

double student_two_sided_p(double t, std::size_t degrees) noexcept {
  if (degrees == 0 || std::isnan(t)) return std::numeric_limits<double>::quiet_NaN();
  if (degrees > student_most_degrees) return std::erfc(std::abs(t) / std::sqrt(2.0));
  const double p = 1 - student_central(std::atan(std::abs(t) / std::sqrt(static_cast<double>(degrees))), degrees);
  return std::clamp(p, 0.0, 1.0);
}

Ratio ratio(std::span<const Span> a, std::span<const Span> b, double confidence) {
  Ratio r;
  if (a.empty() || b.empty()) return r;
  const std::vector<double> x = sorted_logs(a), y = sorted_logs(b);
  const std::uint64_t pairs = std::uint64_t{x.size()} * y.size();
  // The median of the pairwise differences: the middle one, or the mean of
  // the two middle ones.
  double middle = kth_difference(x, y, pairs / 2 + 1);
  if (pairs % 2 == 0) middle = (middle + kth_difference(x, y, pairs / 2)) / 2;
  const auto dx = static_cast<double>(x.size()), dy = static_cast<double>(y.size());
  const double z = normal_quantile(1 - (1 - confidence) / 2);
  const double c = dx * dy / 2 - z * std::sqrt(dx * dy * (dx + dy + 1) / 12);
  // k of at least 1: too few values for the level give the whole range.
  const std::uint64_t k = c < 1 ? 1 : static_cast<std::uint64_t>(std::floor(c));
  r.estimate = std::exp(middle);
  r.low = std::exp(kth_difference(x, y, k));
  r.high = std::exp(kth_difference(x, y, pairs - k + 1));
  return r;
}

Session_comparison across_sessions(const Ratio& within, std::span<const Span> session_medians, double floor,
                                   double confidence) {
  std::vector<double> logs;
  logs.reserve(session_medians.size());
  for (const Span m : session_medians) logs.push_back(log_time(m));
  if (logs.empty()) logs.push_back(0);
  const auto s = static_cast<double>(logs.size());
  double mean = 0;
  for (const double x : logs) mean += x / s;
  double spread = 0;
  if (logs.size() >= 2) {
    for (const double x : logs) spread += (x - mean) * (x - mean);
    spread = std::sqrt(spread / (s - 1));
  }
  Session_comparison c;
  c.sessions = logs.size();
  c.spread_is_floor = spread <= floor;
  c.spread = std::max(spread, floor);
  // The floor is a stated assumption, taken as known: the normal.  A spread
  // the sessions show above it is an estimate from s of them, as uncertain
  // as s - 1 degrees of freedom make it: Student's t.
  c.degrees = c.spread_is_floor ? 0 : logs.size() - 1;
  const double level = 1 - (1 - confidence) / 2;
  const double z = normal_quantile(level);
  const double q = c.degrees == 0 ? z : student_quantile(level, c.degrees);
  const double w = (std::log(within.high) - std::log(within.low)) / (2 * z);
  // The runs were compared with the latest session's; the centre of the
  // sessions is where the baseline stands.
  const double estimate = std::log(within.estimate) - (mean - logs.back());
  const double sd = std::sqrt(w * w + c.spread * c.spread * (1 + 1 / s));
  c.ratio = Ratio{std::exp(estimate), std::exp(estimate - q * sd), std::exp(estimate + q * sd)};
  c.z = sd > 0 ? estimate / sd : 0;
  if (sd <= 0) {
    c.p = 1;
  } else {
    c.p = c.degrees == 0 ? std::erfc(std::abs(c.z) / std::sqrt(2.0)) : student_two_sided_p(c.z, c.degrees);
  }
  return c;
}

Series_comparison compare_series(std::span<const Span> a, std::span<const Span> b, double confidence) {
  Series_comparison c;
  c.ratio = ratio(a, b, confidence);
  c.test = rank_test(a, b);
  c.confidence = confidence;
  c.decidable = decidable(a.size(), b.size(), confidence);
  return c;
}

}  // namespace velk
