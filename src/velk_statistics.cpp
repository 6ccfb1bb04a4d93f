// The exact summary of a series of spans and its printers.
#include <velk/statistics.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <ostream>
#include <string>
#include <string_view>

#include "summary_text.hpp"

namespace velk {

namespace {

using detail::ceil_span;
using detail::write_right;

// A sum of up to 2^64 spans: two 64-bit words, as not every target has a
// 128-bit integer (i686 has none).
struct Wide {
  std::uint64_t high = 0;
  std::uint64_t low = 0;
  void add(std::uint64_t v) noexcept {
    low += v;
    if (low < v) ++high;
  }
  // ceil(this / d) for d >= 1, when the quotient fits in 64 bits (a mean of
  // 64-bit values does): long division, one bit at a time.
  [[nodiscard]] std::uint64_t divide_up(std::uint64_t d) const noexcept {
    std::uint64_t q = 0;
    std::uint64_t r = high % d;
    for (int bit = 63; bit >= 0; --bit) {
      const bool carry = (r >> 63) != 0;
      r = (r << 1) | ((low >> bit) & 1);
      q <<= 1;
      if (carry || r >= d) {
        r -= d;
        q |= 1;
      }
    }
    return r != 0 ? q + 1 : q;
  }
  [[nodiscard]] long double value() const noexcept {
    return static_cast<long double>(high) * 18446744073709551616.0L + static_cast<long double>(low);
  }
};

// "50", "99.9", "99.99": a percentile as people write it, up to ten
// significant digits so that 0.999 * 100 reads 99.9.
struct Label {
  char data[32];
  std::size_t size;
  [[nodiscard]] std::string_view view() const noexcept { return {data, size}; }
};

Label percent_label(double percent) noexcept {
  Label l{};
  const auto r = std::to_chars(l.data, l.data + sizeof l.data, percent, std::chars_format::general, 10);
  l.size = static_cast<std::size_t>(r.ptr - l.data);
  return l;
}

Label quantile_label(double q) noexcept {
  Label l = percent_label(std::clamp(std::isnan(q) ? 1.0 : q, 0.0, 1.0) * 100.0);
  std::copy_backward(l.data, l.data + l.size, l.data + l.size + 1);
  l.data[0] = 'p';
  ++l.size;
  return l;
}

}  // namespace

std::uint64_t quantile_rank(double q, std::uint64_t n) noexcept {
  if (n == 0) return 0;
  if (std::isnan(q) || q >= 1) return n;
  if (q <= 0) return 1;
  const double x = q * static_cast<double>(n);
  // Within one part in 10^12 above a whole number is that number: q is
  // rarely exact in binary (0.999 is a hair above), and a rank one too high
  // would be a different value.
  const double r = std::ceil(x - x * 1e-12);
  if (r < 1) return 1;
  if (r >= static_cast<double>(n)) return n;
  return static_cast<std::uint64_t>(r);
}

Summary summarize_sorted(std::span<const Span> sorted, std::span<const double> quantiles) {
  Summary s;
  s.count = sorted.size();
  s.quantiles.reserve(quantiles.size());
  if (sorted.empty()) {
    for (double q : quantiles) s.quantiles.push_back({q, Span{}});
    return s;
  }
  s.min = sorted.front();
  s.max = sorted.back();
  Wide sum;
  for (Span v : sorted) sum.add(Span::to_uint64_ns(v));
  s.mean = Span{sum.divide_up(s.count)};
  const long double mean = sum.value() / static_cast<long double>(s.count);
  long double squares = 0;
  for (Span v : sorted) {
    const long double d = static_cast<long double>(Span::to_uint64_ns(v)) - mean;
    squares += d * d;
  }
  s.stddev = ceil_span(std::sqrt(squares / static_cast<long double>(s.count)));
  for (double q : quantiles) s.quantiles.push_back({q, sorted[static_cast<std::size_t>(quantile_rank(q, s.count) - 1)]});
  return s;
}

void Summary::pp(Formatter& f, const Summary& s) {
  f.printf("n=%Lu min=%s", s.count, render(s.min).view());
  for (const Quantile& q : s.quantiles) f.printf(" %s=%s", quantile_label(q.q).view(), render(q.value).view());
  f.printf(" max=%s mean=%s sd=%s", render(s.max).view(), render(s.mean).view(), render(s.stddev).view());
}

void Summary::pp_table(Formatter& f, const Summary& s) {
  // Labels left, values right-aligned under each other.
  std::size_t label_width = 6;  // "stddev"
  for (const Quantile& q : s.quantiles) label_width = std::max(label_width, quantile_label(q.q).size);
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
  for (const Quantile& q : s.quantiles) span_row(quantile_label(q.q).view(), q.value);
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
