// velk::Histogram's readings as tables and lines: the percentile table and
// its printer, the summary, the one-line text.
#include <velk/histogram.hpp>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

#include "summary_text.hpp"

namespace velk {

namespace {

void fixed_to(Formatter& f, double x, int decimals, std::size_t width) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, decimals);
  const std::string_view text{buf, static_cast<std::size_t>(r.ptr - buf)};
  for (std::size_t i = text.size(); i < width; ++i) f.write(" ");
  f.write(text);
}

using detail::write_right;

}  // namespace

std::string to_string(const Histogram& h) {
  std::string out = to_string(h.summary());
  if (h.out_of_range_count() != 0) out += " out_of_range=" + std::to_string(h.out_of_range_count());
  if (h.overflow_count() != 0) out += " overflow=" + std::to_string(h.overflow_count());
  return out;
}

std::ostream& operator<<(std::ostream& os, const Histogram& h) { return os << to_string(h); }

std::vector<Histogram::Percentile_step> Histogram::percentiles(int ticks_per_half_distance) const {
  std::vector<Percentile_step> out;
  if (total_ == 0) return out;
  const auto ticks = static_cast<std::uint64_t>(std::clamp(ticks_per_half_distance, 1, max_percentile_ticks));
  // Level k, from its index rather than by adding steps up (which stalls
  // once a step is below the level's last bit): in halving h = k / ticks,
  // 100 (1 - 2^-h) plus (k mod ticks) steps of 100 / (ticks 2^(h + 1)).
  // Written as 100 less the distance left, 100 (2 ticks - k mod ticks) /
  // (ticks 2^(h + 1)):
  // an exact numerator over an exact denominator, one rounding, so that the
  // levels never go back, not even by their last bit.
  const auto level = [ticks](std::uint64_t k) {
    const auto h = static_cast<double>(k / ticks);
    const auto left = static_cast<double>(100 * (2 * ticks - k % ticks));
    // Rounded to a double here: on x87 a level left in a register keeps more
    // bits than the one stored in the table, and the two can fall on
    // different ranks.
    // (A volatile store: the compiler may fold any other round trip away.)
    const volatile double rounded = 100.0 - left / (static_cast<double>(ticks) * std::exp2(h + 1));
    return static_cast<double>(rounded);
  };
  // Past halving bit_width(total), a level is beyond what all values but the
  // last reach: the last value closes the table there.
  const std::uint64_t levels = ticks * (static_cast<std::uint64_t>(std::bit_width(total_)) + 1);
  std::uint64_t k = 0;
  std::uint64_t seen = 0;
  const auto step_at = [&](std::size_t i, double at) {
    out.push_back({at, Span{std::min(Span::to_uint64_ns(step_highest(i)), max_)}, seen,
                   100.0 * static_cast<double>(seen) / static_cast<double>(total_)});
  };
  for (std::size_t i = 0; i < counts_.size(); ++i) {
    if (counts_[i] == 0) continue;
    seen += counts_[i];
    if (seen >= total_) {
      // The last value closes the table: the level it reached first, then
      // 100 %.
      if (k < levels && level(k) < 100.0) step_at(i, level(k));
      step_at(i, 100.0);
      break;
    }
    // A level is reached by the rank rule value_at_percentile follows, so
    // that each line answers as it would (a level of 100 %, or one that
    // reads as 100 % to fifteen digits, waits for the last value).
    for (; k < levels && level(k) < 100.0 && seen >= quantile_rank(level(k) / 100.0, total_); ++k)
      step_at(i, level(k));
  }
  return out;
}

void Histogram::print_percentiles(Formatter& f, int ticks_per_half_distance) const {
  f.write("       Value     Percentile TotalCount 1/(1-Percentile)\n\n");
  for (const Percentile_step& s : percentiles(ticks_per_half_distance)) {
    const Span_text t = render(s.value);
    write_right(f, t.view(), t.columns(), 12);
    f.write(" ");
    fixed_to(f, s.percentile / 100.0, 12, 14);
    f.write(" ");
    char count[24];
    const auto r = std::to_chars(count, count + sizeof count, s.count_at_or_below);
    const std::string_view ct{count, static_cast<std::size_t>(r.ptr - count)};
    write_right(f, ct, ct.size(), 10);
    if (s.percentile < 100.0) {
      f.write(" ");
      fixed_to(f, 1.0 / (1.0 - s.percentile / 100.0), 2, 14);
    }
    f.write("\n");
  }
  const auto field = [&](std::string_view label, std::string_view text, std::size_t columns) {
    f.write(label);
    write_right(f, text, columns, 12);
  };
  const Span_text mean_text = render(mean());
  const Span_text sd_text = render(stddev());
  const Span_text max_text = render(max());
  char number[24];
  f.write("#[");
  field("Mean    = ", mean_text.view(), mean_text.columns());
  f.write(", ");
  field("StdDeviation   = ", sd_text.view(), sd_text.columns());
  f.write("]\n#[");
  field("Max     = ", max_text.view(), max_text.columns());
  auto r = std::to_chars(number, number + sizeof number, total_);
  std::string_view text{number, static_cast<std::size_t>(r.ptr - number)};
  f.write(", ");
  field("Total count    = ", text, text.size());
  f.write("]\n#[");
  r = std::to_chars(number, number + sizeof number, counts_.size() / sub_bucket_half_count_ - 1);
  text = {number, static_cast<std::size_t>(r.ptr - number)};
  field("Buckets = ", text, text.size());
  r = std::to_chars(number, number + sizeof number, sub_bucket_half_count_ * 2);
  text = {number, static_cast<std::size_t>(r.ptr - number)};
  f.write(", ");
  field("SubBuckets     = ", text, text.size());
  f.write("]\n");
  if (out_of_range_ != 0) f.printf("#[Out of range = %Lu, above %s]\n", out_of_range_, render(highest_recordable()).view());
  if (overflow_ != 0) f.printf("#[Refused = %Lu, past a total of 2^64 - 1]\n", overflow_);
}

Summary Histogram::summary(std::span<const double> quantiles) const {
  Summary s;
  s.count = total_;
  s.min = min();
  s.max = max();
  s.mean = mean();
  s.stddev = stddev();
  for (double q : quantiles) s.quantiles.push_back({q, value_at_percentile(q * 100.0)});
  return s;
}


}  // namespace velk
