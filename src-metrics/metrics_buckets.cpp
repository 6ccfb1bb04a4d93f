// A histogram's counts as the formats hold them: classic buckets at bounds,
// exponential buckets at a schema, the exact sum, numbers in seconds.
#include "metrics_detail.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <stdexcept>

namespace velk::metrics {

namespace detail {

namespace {

// w / d in place; the remainder back.
std::uint32_t divide(Wide& w, std::uint32_t d) noexcept {
  const wide::Division q = wide::divide(w, Wide{0, d});
  w = q.quotient;
  return static_cast<std::uint32_t>(q.remainder.low);
}

}  // namespace

Wide exact_sum_ns(const Histogram& h) noexcept {
  const Span_sum sum = h.sum();
  return Wide{sum.high, sum.low};
}

void append_uint(std::string& out, std::uint64_t v) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

void append_int(std::string& out, std::int64_t v) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

void append_seconds(std::string& out, Wide ns) {
  const std::uint32_t fraction = divide(ns, 1'000'000'000u);
  // The whole seconds, in chunks of nine digits from the lowest.
  std::array<std::uint32_t, 5> chunks{};
  std::size_t n = 0;
  do {
    chunks[n++] = divide(ns, 1'000'000'000u);
  } while ((ns.high | ns.low) != 0);
  append_uint(out, chunks[n - 1]);
  char digits[10];
  for (std::size_t i = n - 1; i-- > 0;) {
    std::uint32_t c = chunks[i];
    for (int d = 8; d >= 0; --d, c /= 10) digits[d] = static_cast<char>('0' + c % 10);
    out.append(digits, 9);
  }
  std::uint32_t f = fraction;
  for (int d = 8; d >= 0; --d, f /= 10) digits[d] = static_cast<char>('0' + f % 10);
  std::size_t len = 9;
  while (len > 1 && digits[len - 1] == '0') --len;
  out += '.';
  out.append(digits, len);
}

void append_seconds(std::string& out, std::uint64_t ns) { append_seconds(out, Wide{0, ns}); }

double to_seconds(Wide ns) noexcept {
  return (static_cast<double>(ns.high) * 18446744073709551616.0 + static_cast<double>(ns.low)) / 1e9;
}

std::vector<std::uint64_t> classic_counts(const Histogram& h, std::span<const Span> bounds) {
  std::vector<std::uint64_t> counts(bounds.size() + 1, 0);
  for (const auto b : h.recorded()) {
    // The first bound at or above the step's highest value: a bucket never
    // holds a value above its bound.
    const auto at = std::lower_bound(bounds.begin(), bounds.end(), b.highest) - bounds.begin();
    auto& c = counts[static_cast<std::size_t>(at)];
    c = wide::add_saturating(c, b.count);
  }
  return counts;
}

Native native_buckets(const Histogram& h, int max_schema) {
  Native n;
  n.schema = std::min(native_schema(h), max_schema);
  const std::uint64_t lowest = Span::to_uint64_ns(h.lowest_discernible());
  n.zero_threshold = static_cast<double>(lowest) / 1e9;
  // Many steps share a bucket: its bounds are kept, and the index is worked
  // out again only for a step past them.
  int i = 0;
  double lower = 0, upper = -1;
  for (const auto b : h.recorded()) {
    const std::uint64_t hi = Span::to_uint64_ns(b.highest);
    if (hi < lowest) {
      n.zero_count = wide::add_saturating(n.zero_count, b.count);
      continue;
    }
    const double x = static_cast<double>(hi) / 1e9;
    if (!(x > lower && x <= upper)) {
      i = native_bucket_index(x, n.schema);
      upper = native_bucket_upper(i, n.schema);
      lower = native_bucket_upper(i - 1, n.schema);
      if (!(x > lower && x <= upper)) upper = -1;  // rounding at a bound: ask again next time
    }
    if (n.counts.empty()) n.offset = i;
    // Steps come lowest first and a bucket's index never falls as the
    // highest value grows.
    const auto at = static_cast<std::size_t>(i - n.offset);
    if (at >= n.counts.size()) n.counts.resize(at + 1, 0);
    n.counts[at] = wide::add_saturating(n.counts[at], b.count);
  }
  return n;
}

void require_valid(const Family& f) {
  if (std::string why = check_family(f); !why.empty()) throw std::invalid_argument{why};
}

}  // namespace detail

int native_schema(const Histogram& layout) noexcept {
  // 2^m steps of the first bucket, the smallest 2^m >= 2 * 10^digits.
  std::uint64_t need = 2;
  for (int d = 0; d < layout.significant_digits(); ++d) need *= 10;
  int m = 0;
  while ((std::uint64_t{1} << m) < need) ++m;
  return std::min(8, m - 2);
}

double detail::native_bucket_upper(int index, int schema) noexcept {
  return schema >= 0 ? std::exp2(static_cast<double>(index) / (1 << schema)) : std::exp2(index * (1 << -schema));
}

int native_bucket_index(double seconds, int schema) noexcept {
  int e = 0;
  const double f = std::frexp(seconds, &e);  // seconds = f * 2^e, f in [0.5, 1)
  if (schema <= 0) {
    // Buckets of 2^-schema doublings: the ceiling of log2, divided up.
    const int log2_ceiling = f == 0.5 ? e - 1 : e;
    const int width = 1 << -schema;
    return log2_ceiling >= 0 ? (log2_ceiling + width - 1) / width : -(-log2_ceiling / width);
  }
  const int n = 1 << schema;
  if (f == 0.5) return (e - 1) * n;
  // The smallest k in (-n, 0] with f <= 2^(k/n), rounding of the logarithm
  // corrected against the bounds themselves.
  int k = static_cast<int>(std::ceil(std::log2(f) * n));
  k = std::clamp(k, -n + 1, 0);
  while (k > -n + 1 && std::exp2(static_cast<double>(k - 1) / n) >= f) --k;
  while (k < 0 && std::exp2(static_cast<double>(k) / n) < f) ++k;
  return e * n + k;
}

std::vector<Span> default_bounds(Span lowest, Span highest) {
  // 1, 2, 5 times every power of ten that fits in 64 bits.
  std::vector<std::uint64_t> all;
  for (std::uint64_t p = 1;; p *= 10) {
    for (const std::uint64_t c : {1u, 2u, 5u})
      if (p <= ~std::uint64_t{0} / c) all.push_back(c * p);
    if (p > ~std::uint64_t{0} / 10) break;
  }
  const std::uint64_t lo = Span::to_uint64_ns(lowest), hi = std::max(lo, Span::to_uint64_ns(highest));
  auto first = std::upper_bound(all.begin(), all.end(), lo);
  if (first != all.begin()) --first;
  auto last = std::lower_bound(all.begin(), all.end(), hi);
  if (last != all.end()) ++last;
  std::vector<Span> bounds;
  for (auto it = first; it != last; ++it) bounds.emplace_back(*it);
  return bounds;
}

std::vector<Span> family_bounds(const Family& f) {
  if (!f.bounds.empty()) return f.bounds;
  std::optional<Span> lo, hi;
  for (const Series& s : f.series) {
    if (s.histogram == nullptr || s.histogram->empty()) continue;
    const Span l = s.histogram->lowest_equivalent(s.histogram->min());
    const Span h = s.histogram->highest_equivalent(s.histogram->max());
    if (!lo || l < *lo) lo = l;
    if (!hi || h > *hi) hi = h;
  }
  if (!lo) return {};
  return default_bounds(*lo, *hi);
}

}  // namespace velk::metrics
