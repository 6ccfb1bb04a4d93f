// velk::Histogram: its layout, recording, merging, and the answers read
// from its counts (percentiles, counts below a value, sum, mean, deviation).
#include <velk/histogram.hpp>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

#include "summary_text.hpp"
#include "velk_wide.hpp"

namespace velk {

namespace {

constexpr std::uint64_t max_count = std::numeric_limits<std::uint64_t>::max();
constexpr std::uint64_t int64_max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());

using detail::ceil_span;

wide::U128 to_wide(Span_sum s) noexcept { return {s.high, s.low}; }
Span_sum to_sum(wide::U128 w) noexcept { return {w.high, w.low}; }

}  // namespace

std::string to_string(const Span_sum& s) {
  // Nineteen decimal digits at a time, low end first: 2^128 needs three.
  constexpr std::uint64_t chunk = 10000000000000000000u;
  std::uint64_t parts[3] = {};
  int count = 0;
  wide::U128 n = to_wide(s);
  do {
    const wide::Division d = wide::divide(n, wide::U128{0, chunk});
    parts[count++] = d.remainder.low;
    n = d.quotient;
  } while (n != wide::U128{} && count < 3);
  char digits[24];
  auto r = std::to_chars(digits, digits + sizeof digits, parts[count - 1]);
  std::string out{digits, r.ptr};
  for (int i = count - 2; i >= 0; --i) {
    r = std::to_chars(digits, digits + sizeof digits, parts[i]);
    out.append(19 - static_cast<std::size_t>(r.ptr - digits), '0');
    out.append(digits, r.ptr);
  }
  return out;
}

// ---------------------------------------------------------------------------
// Layout

std::optional<Histogram_layout> histogram_layout(std::uint64_t lowest, std::uint64_t highest, int digits,
                                                 const char** why) noexcept {
  const auto refuse = [why](const char* reason) -> std::optional<Histogram_layout> {
    if (why != nullptr) *why = reason;
    return std::nullopt;
  };
  if (digits < 1 || digits > 5) return refuse("significant digits must be 1 to 5");
  if (lowest < 1) return refuse("the lowest discernible span must be at least 1ns");
  if (highest > int64_max) return refuse("the highest trackable span must be below 2^63ns");
  if (lowest > highest / 2) return refuse("the highest trackable span must be at least twice the lowest discernible");

  Histogram_layout l;
  // Steps per bucket: the smallest power of two that tells apart values one
  // unit apart in the d-th digit at twice 10^d, so everywhere in a bucket.
  std::uint64_t single_unit_range = 2;
  for (int i = 0; i < digits; ++i) single_unit_range *= 10;
  l.half_magnitude = std::max(static_cast<int>(std::bit_width(single_unit_range - 1)), 1) - 1;
  l.unit_magnitude = static_cast<int>(std::bit_width(lowest)) - 1;
  if (l.unit_magnitude + l.half_magnitude > 61)
    return refuse("the lowest discernible span is too long for that many digits");
  const std::uint64_t sub_bucket_count = std::uint64_t{1} << (l.half_magnitude + 1);

  // Buckets: doublings of the first bucket's range until it passes the
  // highest trackable value (the last may reach 2^63).
  std::uint64_t smallest_untrackable = sub_bucket_count << l.unit_magnitude;
  l.buckets = 1;
  while (smallest_untrackable <= highest) {
    if (smallest_untrackable > int64_max / 2) {
      ++l.buckets;
      break;
    }
    smallest_untrackable <<= 1;
    ++l.buckets;
  }
  l.steps = (l.buckets + 1) * static_cast<std::size_t>(sub_bucket_count / 2);
  // The top of the last bucket: 2^m steps of 2^(buckets - 1) smallest steps.
  const int top = l.half_magnitude + 1 + static_cast<int>(l.buckets) - 1 + l.unit_magnitude;
  l.highest_recordable = (std::uint64_t{1} << top) - 1;
  return l;
}

Histogram::Histogram() : Histogram{Span{1}, Span::hour, 3} {}

Histogram::Histogram(Span lowest_discernible, Span highest_trackable, int significant_digits)
    : lowest_discernible_{Span::to_uint64_ns(lowest_discernible)},
      highest_trackable_{Span::to_uint64_ns(highest_trackable)},
      digits_{significant_digits} {
  const char* why = nullptr;
  const auto l = histogram_layout(lowest_discernible_, highest_trackable_, significant_digits, &why);
  if (!l) throw std::invalid_argument(std::string{"velk::Histogram: "} + why);
  half_magnitude_ = l->half_magnitude;
  unit_magnitude_ = l->unit_magnitude;
  sub_bucket_half_count_ = std::size_t{1} << half_magnitude_;
  sub_bucket_mask_ = ((std::uint64_t{1} << (half_magnitude_ + 1)) - 1) << unit_magnitude_;
  leading_zero_base_ = 64 - unit_magnitude_ - half_magnitude_ - 1;
  shift_base_ = leading_zero_base_ + unit_magnitude_;
  index_offset_ = (static_cast<std::size_t>(1 - unit_magnitude_) << half_magnitude_) - sub_bucket_half_count_;
  counts_.assign(l->steps, 0);
  highest_recordable_ = l->highest_recordable;
}

Span Histogram::lowest_equivalent(Span v) const noexcept {
  const std::uint64_t n = Span::to_uint64_ns(v);
  const int bucket = leading_zero_base_ - __builtin_clzll(n | sub_bucket_mask_);
  return Span{(n >> (bucket + unit_magnitude_)) << (bucket + unit_magnitude_)};
}

Span Histogram::equivalent_range(Span v) const noexcept {
  const int bucket = leading_zero_base_ - __builtin_clzll(Span::to_uint64_ns(v) | sub_bucket_mask_);
  return Span{std::uint64_t{1} << (bucket + unit_magnitude_)};
}

Span Histogram::highest_equivalent(Span v) const noexcept {
  return Span{Span::to_uint64_ns(lowest_equivalent(v)) + Span::to_uint64_ns(equivalent_range(v)) - 1};
}

// ---------------------------------------------------------------------------
// Recording

bool Histogram::refuse(std::uint64_t n, std::uint64_t count) noexcept {
  if (n > highest_recordable_) {
    out_of_range_ = wide::add_saturating(out_of_range_, count);
    return false;
  }
  return refuse_overflow(count);
}

bool Histogram::refuse_overflow(std::uint64_t count) noexcept {
  overflow_ = wide::add_saturating(overflow_, count);
  return false;
}

bool Histogram::record(Span v, std::uint64_t count) noexcept {
  const std::uint64_t n = Span::to_uint64_ns(v);
  if (n > highest_recordable_ || count > max_total - total_) return refuse(n, count);
  if (count == 0) return true;
  counts_[index_of(n)] += count;
  total_ += count;
  sum_.add(to_sum(wide::mul(n, count)));
  min_ = std::min(min_, n);
  max_ = std::max(max_, n);
  return true;
}

bool Histogram::record_corrected(Span v, Span expected_interval) noexcept {
  const std::uint64_t interval = Span::to_uint64_ns(expected_interval);
  const std::uint64_t n = Span::to_uint64_ns(v);
  if (interval == 0 || n / interval < 2) return record(v);
  // v, and the missed values n - k * interval for k = 1 .. last_k.
  const std::uint64_t last_k = n / interval - 1;
  if (n > highest_recordable_) return refuse(n, 1);
  if (last_k >= max_total - total_) return refuse_overflow(last_k + 1);
  record(v);
  // Counted step by step rather than one by one: a long stall at a short
  // interval would otherwise take billions of records.
  const std::uint64_t smallest = n - last_k * interval;
  const std::size_t first = index_of(smallest);
  const std::size_t last = index_of(n - interval);
  for (std::size_t i = first; i <= last; ++i) {
    const std::uint64_t lo = value_from_index(i);
    const std::uint64_t hi = Span::to_uint64_ns(step_highest(i));
    // k with lo <= n - k * interval <= hi, within 1 .. last_k.
    const std::uint64_t k_min = std::max<std::uint64_t>(1, hi >= n ? 1 : (n - hi + interval - 1) / interval);
    const std::uint64_t k_max = std::min(last_k, (n - lo) / interval);
    if (k_min > k_max) continue;
    counts_[i] += k_max - k_min + 1;
  }
  total_ += last_k;
  // Their sum: last_k * n - interval * last_k (last_k + 1) / 2, the
  // triangle number halved on whichever factor is even.
  const wide::U128 triangle =
      last_k % 2 == 0 ? wide::mul(last_k / 2, last_k + 1) : wide::mul(last_k, (last_k + 1) / 2);
  sum_.add(to_sum(wide::sub(wide::mul(last_k, n), wide::mul(triangle, interval))));
  min_ = std::min(min_, smallest);
  return true;
}

bool Histogram::add_to_steps(std::size_t first, std::span<const std::uint64_t> counts) noexcept {
  if (first > counts_.size() || counts.size() > counts_.size() - first) return false;
  // The run's sum, its carries apart: no branch per count.
  std::uint64_t run = 0, carries = 0;
  for (const std::uint64_t c : counts) {
    run += c;
    carries += run < c ? 1 : 0;
  }
  if (carries != 0 || run > max_total - total_) return refuse_overflow(carries != 0 ? max_total : run);
  if (run == 0) return true;
  std::uint64_t* to = counts_.data() + first;
  for (std::size_t j = 0; j < counts.size(); ++j) to[j] += counts[j];
  std::size_t lo = 0, hi = counts.size() - 1;
  while (counts[lo] == 0) ++lo;
  while (counts[hi] == 0) --hi;
  total_ += run;
  sum_exact_ = false;
  min_ = std::min(min_, value_from_index(first + lo));
  max_ = std::max(max_, Span::to_uint64_ns(step_highest(first + hi)));
  return true;
}

bool Histogram::merge(const Histogram& other) noexcept {
  const bool same_layout = counts_.size() == other.counts_.size() && unit_magnitude_ == other.unit_magnitude_ &&
                           half_magnitude_ == other.half_magnitude_;
  // Each of other's steps stands for values no higher than its top, nor
  // than other's largest value: re-bucketed there, no quantile falls.
  const auto top_of = [&](std::size_t i) {
    return std::min(Span::to_uint64_ns(other.step_highest(i)), other.max_);
  };
  // What fits, counted first, so that a merge that would overflow the total
  // is refused whole.
  std::uint64_t accepted = other.total_;
  std::uint64_t refused = 0;
  if (!same_layout) {
    for (std::size_t i = 0; i < other.counts_.size(); ++i) {
      if (other.counts_[i] != 0 && top_of(i) > highest_recordable_) refused += other.counts_[i];
    }
    accepted -= refused;
  }
  if (accepted > max_total - total_) {
    refuse_overflow(other.total_);
    return false;
  }
  std::uint64_t highest_added = 0;
  for (std::size_t i = 0; i < other.counts_.size(); ++i) {
    const std::uint64_t c = other.counts_[i];
    if (c == 0) continue;
    std::size_t here = i;
    const std::uint64_t top = top_of(i);
    if (!same_layout) {
      if (top > highest_recordable_) continue;
      here = index_of(top);
    }
    counts_[here] += c;
    highest_added = std::max(highest_added, top);
  }
  total_ += accepted;
  out_of_range_ = wide::add_saturating(wide::add_saturating(out_of_range_, other.out_of_range_), refused);
  overflow_ = wide::add_saturating(overflow_, other.overflow_);
  sum_.add(other.sum_);
  sum_exact_ = sum_exact_ && other.sum_exact_ && refused == 0;
  if (accepted == 0) return true;
  // other's smallest value is in range whenever anything was taken.
  min_ = std::min(min_, other.min_);
  max_ = std::max(max_, highest_added);
  return true;
}

void Histogram::reset() noexcept {
  std::fill(counts_.begin(), counts_.end(), 0);
  total_ = 0;
  out_of_range_ = 0;
  overflow_ = 0;
  min_ = max_count;
  max_ = 0;
  sum_ = {};
  sum_exact_ = true;
}

// ---------------------------------------------------------------------------
// Answers

namespace {

// The middle of step i, which stands for the values counted there.
std::uint64_t step_middle(const Histogram& h, std::size_t i) noexcept {
  const std::uint64_t lo = Span::to_uint64_ns(h.step_lowest(i));
  return lo + (Span::to_uint64_ns(h.step_highest(i)) - lo + 1) / 2;
}

}  // namespace

Span_sum Histogram::sum() const noexcept {
  if (sum_exact_) return sum_;
  wide::U128 s;
  for (std::size_t i = 0; i < counts_.size(); ++i) {
    if (counts_[i] != 0) s.add(wide::mul(step_middle(*this, i), counts_[i]));
  }
  return to_sum(s);
}

Span Histogram::mean() const noexcept {
  if (total_ == 0) return Span{};
  const wide::U128 m = wide::divide_up(to_wide(sum()), wide::U128{0, total_});
  // An estimate from middles may pass the exact extremes; the mean cannot.
  return Span{std::clamp(m.low, min_, max_)};
}

Span Histogram::stddev() const noexcept {
  if (total_ == 0) return Span{};
  // Only the steps from the smallest value's to the largest's hold values.
  const std::size_t first = index_of(min_), last = index_of(max_);
  const auto n = static_cast<double>(total_);
  // The middles' deviation around the exact mean when it is known (one
  // pass, and within the same bound: the middles are as near the values
  // either way), around the middles' own mean otherwise.  Doubles suffice:
  // their rounding is far inside the steps' width.
  double mean = 0;
  if (sum_exact_) {
    mean = sum_.to_double() / n;
  } else {
    for (std::size_t i = first; i <= last; ++i) {
      if (counts_[i] != 0) mean += static_cast<double>(step_middle(*this, i)) * static_cast<double>(counts_[i]);
    }
    mean /= n;
  }
  double squares = 0;
  for (std::size_t i = first; i <= last; ++i) {
    if (counts_[i] == 0) continue;
    const double d = static_cast<double>(step_middle(*this, i)) - mean;
    squares += d * d * static_cast<double>(counts_[i]);
  }
  return ceil_span(static_cast<long double>(std::sqrt(squares / n)));
}

namespace {

// The first step at or after `from` at which the running count, `seen`
// before it, reaches rank; seen becomes the count before that step.
// Eight counts at a time while they stay below the rank: their sum needs no
// branch per count, so the compiler keeps it in vector registers.
std::size_t step_of_rank(std::span<const std::uint64_t> counts, std::size_t from, std::uint64_t& seen,
                         std::uint64_t rank) noexcept {
  std::size_t i = from;
  for (; i + 8 <= counts.size(); i += 8) {
    std::uint64_t block = 0;
    for (std::size_t j = 0; j < 8; ++j) block += counts[i + j];
    if (seen + block >= rank) break;
    seen += block;
  }
  for (; i < counts.size(); ++i) {
    if (seen + counts[i] >= rank) return i;
    seen += counts[i];
  }
  return counts.size() - 1;  // not reached: the counts add up to the total
}

// The same step found from the top down, from step `last` (the largest
// value's) with `through` values at or below it: for ranks in the upper
// half, where latencies are read, the shorter way.
std::size_t step_of_rank_from_top(std::span<const std::uint64_t> counts, std::size_t last, std::uint64_t through,
                                  std::uint64_t rank) noexcept {
  std::size_t i = last;
  // Step i is the answer while the values below it do not reach the rank.
  for (; i >= 8; i -= 8) {
    std::uint64_t block = 0;
    for (std::size_t j = 0; j < 8; ++j) block += counts[i - j];
    if (through - block < rank) break;
    through -= block;
  }
  for (; i > 0 && through - counts[i] >= rank; --i) through -= counts[i];
  return i;
}

}  // namespace

Span Histogram::value_at_percentile(double p) const noexcept {
  if (total_ == 0) return Span{};
  const std::uint64_t rank = quantile_rank(p / 100.0, total_);
  std::size_t i = 0;
  if (rank > total_ / 2) {
    i = step_of_rank_from_top(counts_, index_of(max_), total_, rank);
  } else {
    std::uint64_t seen = 0;
    i = step_of_rank(counts_, index_of(min_), seen, rank);
  }
  // The step's top, but never past the largest value recorded: both are at
  // least the exact quantile.
  return Span{std::min(Span::to_uint64_ns(step_highest(i)), max_)};
}

void Histogram::values_at_percentiles(std::span<const double> ps, std::span<Span> out) const noexcept {
  const std::size_t n = std::min(ps.size(), out.size());
  std::size_t i = 0;
  std::uint64_t seen = 0;  // the count before step i
  std::uint64_t last_rank = 0;
  for (std::size_t k = 0; k < n; ++k) {
    if (total_ == 0) {
      out[k] = Span{};
      continue;
    }
    const std::uint64_t rank = quantile_rank(ps[k] / 100.0, total_);
    if (rank < last_rank) {  // back to the start
      i = 0;
      seen = 0;
    }
    last_rank = rank;
    i = step_of_rank(counts_, i, seen, rank);
    out[k] = Span{std::min(Span::to_uint64_ns(step_highest(i)), max_)};
  }
}

std::uint64_t Histogram::count_at(Span v) const noexcept {
  const std::uint64_t n = Span::to_uint64_ns(v);
  return n > highest_recordable_ ? 0 : counts_[index_of(n)];
}

std::uint64_t Histogram::count_at_or_below(Span v) const noexcept {
  const std::uint64_t n = Span::to_uint64_ns(v);
  const std::size_t last = n > highest_recordable_ ? counts_.size() - 1 : index_of(n);
  std::uint64_t seen = 0;
  for (std::size_t i = 0; i <= last; ++i) seen += counts_[i];
  return seen;
}

double Histogram::percentile_below(Span v) const noexcept {
  if (total_ == 0) return 100.0;
  return 100.0 * static_cast<double>(count_at_or_below(v)) / static_cast<double>(total_);
}

bool operator==(const Histogram& a, const Histogram& b) noexcept {
  return a.lowest_discernible_ == b.lowest_discernible_ && a.highest_trackable_ == b.highest_trackable_ &&
         a.digits_ == b.digits_ && a.total_ == b.total_ && a.out_of_range_ == b.out_of_range_ &&
         a.overflow_ == b.overflow_ && a.min() == b.min() && a.max_ == b.max_ && a.counts_ == b.counts_ &&
         a.sum_exact_ == b.sum_exact_ && (!a.sum_exact_ || a.sum_ == b.sum_);
}

}  // namespace velk
