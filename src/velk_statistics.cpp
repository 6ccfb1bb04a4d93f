// Exact summaries of series of spans and the quantile rules.
#include <velk/statistics.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>

#include "summary_text.hpp"
#include "velk_wide.hpp"

namespace velk {

namespace {

using detail::ceil_span;
using detail::write_right;

using wide::U128;

// ceil(d * share) for 0 <= share < 1: share is m 2^(e - 53) for its 53-bit
// mantissa m, so the product is a 117-bit integer shifted down, exact.  A
// product within one part in 10^12 of d (and a thousandth) above a whole
// number counts as that number, since share itself is rarely exact: 0.9 of
// the way from 3000 to 4000 is 3700, not the 3701 that 2.7 - 2 in binary
// would round up to.
std::uint64_t multiply_up(std::uint64_t d, double share) noexcept {
  if (d == 0 || !(share > 0)) return 0;
  int e = 0;
  const double m = std::frexp(share, &e);  // share = m 2^e, 0.5 <= m < 1
  const auto mantissa = static_cast<std::uint64_t>(std::ldexp(m, 53));
  const auto [whole, fraction] = wide::shift_down(wide::mul(d, mantissa), 53 - e);
  // share < 1, so the product is below d.
  if (whole.high != 0 || whole.low >= d) return d;
  return fraction > std::min(static_cast<long double>(d) * 1e-12L, 1e-3L) ? whole.low + 1 : whole.low;
}

// Where an interpolated quantile lies: between sorted[below] and
// sorted[below + 1], a share of the way (0 when it is sorted[below]).
struct Position {
  std::size_t below = 0;
  double share = 0;
};

double clamp_q(double q) noexcept { return std::isnan(q) ? 1.0 : std::clamp(q, 0.0, 1.0); }

Position position(double q, std::size_t n) noexcept {
  const double at = clamp_q(q) * static_cast<double>(n - 1);
  double whole = std::floor(at);
  double share = at - whole;
  // Within one part in 10^12 of a whole number is that number, as for
  // nearest rank: 0.07 (n - 1) is rarely exact in binary, and a hair past
  // an order statistic would round up to the nanosecond after it.
  if (share <= at * 1e-12) {
    share = 0;
  } else if (1 - share <= at * 1e-12) {
    whole += 1;
    share = 0;
  }
  const auto below = static_cast<std::size_t>(whole);
  if (below >= n - 1) return {n - 1, 0};
  return {below, share};
}

// "50", "99.9", "99.99": a percentile as people write it, up to ten
// significant digits so that 0.999 * 100 reads 99.9.
struct Label {
  char data[40];
  std::size_t size;
  [[nodiscard]] std::string_view view() const noexcept { return {data, size}; }
};

Label prefixed(std::string_view prefix, double x) noexcept {
  Label l{};
  std::copy(prefix.begin(), prefix.end(), l.data);
  const auto r = std::to_chars(l.data + prefix.size(), l.data + sizeof l.data, x, std::chars_format::general, 10);
  l.size = static_cast<std::size_t>(r.ptr - l.data);
  return l;
}

// "p50", "p99.9" by nearest rank; "median", "q0.25" interpolated: a
// figure's name says its rule.
Label quantile_label(double q, Quantile_rule rule) noexcept {
  q = clamp_q(q);
  if (rule == Quantile_rule::nearest_rank) return prefixed("p", q * 100.0);
  if (q == 0.5) {
    Label l{};
    constexpr std::string_view median = "median";
    std::copy(median.begin(), median.end(), l.data);
    l.size = median.size();
    return l;
  }
  return prefixed("q", q);
}

}  // namespace

// ---------------------------------------------------------------------------
// Quantiles

namespace {

// ceil(q n) for 0 < q < 1 written in scientific notation ("9.99e-01"),
// computed exactly from its digits: q = D / 10^k, the rank ceil(D n / 10^k)
// in 64 bits where the product fits, in 128 otherwise (a double holds q n to
// 53 bits only, and 2^63 values need 63).  Within 1 to n.
std::uint64_t rank_of_decimal(std::string_view t, std::uint64_t n) noexcept {
  const std::size_t e = t.find('e');
  std::uint64_t digits = 0;
  int digit_count = 0;
  for (const char c : t.substr(0, e)) {
    if (c == '.') continue;
    digits = digits * 10 + static_cast<std::uint64_t>(c - '0');
    ++digit_count;
  }
  int exponent = 0;
  std::from_chars(t.data() + e + 1 + (t[e + 1] == '+' ? 1 : 0), t.data() + t.size(), exponent);
  // q = digits * 10^(exponent - (digit_count - 1)); q < 1, so k >= 1.
  int k = digit_count - 1 - exponent;
  if (digits == 0) return 1;
  while (digits % 10 == 0 && k > 0) {  // 0.999 is 999 / 10^3: most products then fit 64 bits
    digits /= 10;
    --k;
  }
  if (k <= 0) return n;
  if (k <= 19) {
    std::uint64_t power = 1;
    for (int i = 0; i < k; ++i) power *= 10;
    std::uint64_t product = 0;
    if (!__builtin_mul_overflow(digits, n, &product)) {
      const std::uint64_t r = product / power + (product % power != 0 ? 1 : 0);
      return std::clamp<std::uint64_t>(r, 1, n);
    }
  }
  // D n < 10^17 * 2^64 < 10^37: past 10^37 the quotient is below one.
  if (k > 37) return 1;
  wide::U128 power{0, 1};
  for (int i = 0; i < k; ++i) power = wide::mul(power, 10);
  const wide::U128 r = wide::divide_up(wide::mul(digits, n), power);
  if (r.high != 0 || r.low >= n) return n;
  return std::max<std::uint64_t>(r.low, 1);
}

}  // namespace

std::uint64_t quantile_rank(double q, std::uint64_t n) noexcept {
  if (n == 0) return 0;
  if (std::isnan(q) || q >= 1) return n;
  if (q <= 0) return 1;
  // Two readings of q, the lower rank of the two: its shortest decimal (what
  // was written: 2.0 / 3 is 0.6666666666666666, and 2/3 of 3 values is rank
  // 2), and its decimal of 15 significant digits, which every such decimal
  // survives as a double (99.9 / 100 is 0.9990000000000001, a hair above
  // 0.999, and 99.9 % of 1000 values is rank 999).  A q that is a short
  // decimal reads the same both ways, and its rank is exact.
  char shortest[32];
  char fifteen[32];
  const auto s = std::to_chars(shortest, shortest + sizeof shortest, q, std::chars_format::scientific);
  const auto f = std::to_chars(fifteen, fifteen + sizeof fifteen, q, std::chars_format::scientific, 14);
  return std::min(rank_of_decimal({shortest, static_cast<std::size_t>(s.ptr - shortest)}, n),
                  rank_of_decimal({fifteen, static_cast<std::size_t>(f.ptr - fifteen)}, n));
}

Span quantile(std::span<const Span> sorted, double q, Quantile_rule rule) noexcept {
  if (sorted.empty()) return Span{};
  if (rule == Quantile_rule::nearest_rank) return sorted[static_cast<std::size_t>(quantile_rank(q, sorted.size()) - 1)];
  const Position at = position(q, sorted.size());
  const std::uint64_t lo = Span::to_uint64_ns(sorted[at.below]);
  if (at.share == 0) return Span{lo};
  const std::uint64_t hi = Span::to_uint64_ns(sorted[at.below + 1]);
  return Span{lo + multiply_up(hi - lo, at.share)};
}

double quantile_ns(std::span<const Span> sorted, double q, Quantile_rule rule) noexcept {
  if (sorted.empty()) return 0;
  if (rule == Quantile_rule::nearest_rank) return static_cast<double>(Span::to_uint64_ns(quantile(sorted, q, rule)));
  const Position at = position(q, sorted.size());
  const std::uint64_t lo = Span::to_uint64_ns(sorted[at.below]);
  if (at.share == 0) return static_cast<double>(lo);
  const std::uint64_t hi = Span::to_uint64_ns(sorted[at.below + 1]);
  return static_cast<double>(static_cast<long double>(lo) +
                             static_cast<long double>(hi - lo) * static_cast<long double>(at.share));
}

// ---------------------------------------------------------------------------
// Summaries

namespace {

// The sum of the values, and the sum of the squares of their deviations
// from the mean times n: each deviation scaled by n is an exact integer,
// x n - sum; only the squares are summed inexactly.
struct Moments {
  U128 sum;
  long double scaled_squares = 0;
};

Moments moments_of(std::span<const Span> values) noexcept {
  Moments m;
  for (Span v : values) m.sum.add(Span::to_uint64_ns(v));
  for (Span v : values) {
    const U128 scaled = wide::mul(Span::to_uint64_ns(v), values.size());
    const long double d = (scaled >= m.sum ? wide::sub(scaled, m.sum) : wide::sub(m.sum, scaled)).value();
    m.scaled_squares += d * d;
  }
  return m;
}

// The deviation not rounded; 0 where the divisor is.
long double deviation_of(const Moments& m, std::uint64_t n, Deviation deviation) noexcept {
  const std::uint64_t divisor = deviation == Deviation::sample ? n - 1 : n;
  if (n == 0 || divisor == 0 || !(m.scaled_squares > 0)) return 0;
  return std::sqrt(m.scaled_squares / static_cast<long double>(divisor)) / static_cast<long double>(n);
}

}  // namespace

double mean_ns(std::span<const Span> values) noexcept {
  if (values.empty()) return 0;
  U128 sum;
  for (Span v : values) sum.add(Span::to_uint64_ns(v));
  return static_cast<double>(sum.value() / static_cast<long double>(values.size()));
}

double stddev_ns(std::span<const Span> values, Deviation deviation) noexcept {
  return static_cast<double>(deviation_of(moments_of(values), values.size(), deviation));
}

Summary summarize_sorted(std::span<const Span> sorted, Conventions conventions, std::span<const double> quantiles) {
  Summary s;
  s.conventions = conventions;
  s.count = sorted.size();
  s.quantiles.reserve(quantiles.size());
  if (sorted.empty()) {
    for (double q : quantiles) s.quantiles.push_back({q, Span{}});
    return s;
  }
  s.min = sorted.front();
  s.max = sorted.back();
  const Moments m = moments_of(sorted);
  s.mean = Span{wide::divide_up(m.sum, U128{0, s.count}).low};
  s.stddev = ceil_span(deviation_of(m, s.count, conventions.deviation));
  for (double q : quantiles) s.quantiles.push_back({q, quantile(sorted, q, conventions.quantile)});
  return s;
}

std::optional<Span> Summary::quantile(double q) const noexcept {
  for (const Quantile& x : quantiles) {
    if (x.q == q) return x.value;
  }
  return std::nullopt;
}

void Summary::pp(Formatter& f, const Summary& s) {
  f.printf("n=%Lu min=%s", s.count, render(s.min).view());
  for (const Quantile& q : s.quantiles) f.printf(" %s=%s", quantile_label(q.q, s.conventions.quantile).view(), render(q.value).view());
  f.printf(" max=%s mean=%s sd=%s", render(s.max).view(), render(s.mean).view(), render(s.stddev).view());
}

void Summary::pp_table(Formatter& f, const Summary& s) {
  // Labels left, values right-aligned under each other.
  std::size_t label_width = 6;  // "stddev"
  for (const Quantile& q : s.quantiles) label_width = std::max(label_width, quantile_label(q.q, s.conventions.quantile).size);
  char count[24];
  const auto r = std::to_chars(count, count + sizeof count, s.count);
  const std::string_view count_text{count, static_cast<std::size_t>(r.ptr - count)};
  std::size_t value_width = count_text.size();
  const auto widen = [&](Span v) { value_width = std::max(value_width, render(v).columns()); };
  widen(s.min);
  widen(s.max);
  widen(s.mean);
  widen(s.stddev);
  for (const Quantile& q : s.quantiles) widen(q.value);
  const auto row = [&](std::string_view label, std::string_view text, std::size_t columns) {
    f.write(label);
    for (std::size_t i = label.size(); i < label_width + 2; ++i) f.write(" ");
    write_right(f, text, columns, value_width);
    f.write("\n");
  };
  const auto span_row = [&](std::string_view label, Span v) {
    const Span_text t = render(v);
    row(label, t.view(), t.columns());
  };
  row("count", count_text, count_text.size());
  span_row("min", s.min);
  for (const Quantile& q : s.quantiles) span_row(quantile_label(q.q, s.conventions.quantile).view(), q.value);
  span_row("max", s.max);
  span_row("mean", s.mean);
  span_row("stddev", s.stddev);
}

std::ostream& operator<<(std::ostream& os, const Summary& s) {
  Formatter f{os};
  Summary::pp(f, s);
  return os;
}

std::string to_string(const Summary& s) {
  std::string out;
  Formatter f{out};
  Summary::pp(f, s);
  return out;
}


}  // namespace velk
