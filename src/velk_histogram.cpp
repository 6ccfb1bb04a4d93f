#include <velk/histogram.hpp>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <limits>
#include <new>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>

#include <time.h>

#include "summary_text.hpp"

namespace velk {

namespace {

using detail::ceil_span;
using detail::write_right;

constexpr std::uint64_t max_count = std::numeric_limits<std::uint64_t>::max();
constexpr std::uint64_t int64_max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());

// Counts stop at 2^64 - 1: a total that wrapped would make every percentile
// wrong without a sign.
constexpr std::uint64_t add_saturating(std::uint64_t a, std::uint64_t b) noexcept {
  std::uint64_t r = 0;
  return __builtin_add_overflow(a, b, &r) ? max_count : r;
}

void write_fixed(Formatter& f, double x, int decimals, std::size_t width) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, decimals);
  const std::string_view text{buf, static_cast<std::size_t>(r.ptr - buf)};
  for (std::size_t i = text.size(); i < width; ++i) f.write(" ");
  f.write(text);
}

}  // namespace

std::string to_string(const Histogram& h) {
  std::string out = to_string(h.summary());
  if (h.out_of_range_count() != 0) out += " out_of_range=" + std::to_string(h.out_of_range_count());
  return out;
}

// ---------------------------------------------------------------------------
// Histograms

Histogram::Histogram() : Histogram{Span{1}, Span::hour, 3} {}

Histogram::Histogram(Span lowest_discernible, Span highest_trackable, int significant_digits)
    : lowest_discernible_{Span::to_uint64_ns(lowest_discernible)},
      highest_trackable_{Span::to_uint64_ns(highest_trackable)},
      digits_{significant_digits} {
  if (significant_digits < 1 || significant_digits > 5)
    throw std::invalid_argument("velk::Histogram: significant digits must be 1 to 5");
  if (lowest_discernible_ < 1) throw std::invalid_argument("velk::Histogram: the lowest discernible span must be at least 1ns");
  if (highest_trackable_ > int64_max)
    throw std::invalid_argument("velk::Histogram: the highest trackable span must be below 2^63ns");
  if (lowest_discernible_ > highest_trackable_ / 2)
    throw std::invalid_argument("velk::Histogram: the highest trackable span must be at least twice the lowest discernible");

  // Steps per bucket: the smallest power of two that tells apart values one
  // unit apart in the d-th digit at twice 10^d, so everywhere in a bucket.
  std::uint64_t single_unit_range = 2;
  for (int i = 0; i < significant_digits; ++i) single_unit_range *= 10;
  const int sub_bucket_magnitude = static_cast<int>(std::bit_width(single_unit_range - 1));
  half_magnitude_ = std::max(sub_bucket_magnitude, 1) - 1;
  const std::uint64_t sub_bucket_count = std::uint64_t{1} << (half_magnitude_ + 1);
  sub_bucket_half_count_ = static_cast<std::size_t>(sub_bucket_count / 2);
  unit_magnitude_ = static_cast<int>(std::bit_width(lowest_discernible_)) - 1;
  if (unit_magnitude_ + half_magnitude_ > 61)
    throw std::invalid_argument("velk::Histogram: the lowest discernible span is too long for that many digits");
  sub_bucket_mask_ = (sub_bucket_count - 1) << unit_magnitude_;
  leading_zero_base_ = 64 - unit_magnitude_ - half_magnitude_ - 1;

  // Buckets: doublings of the first bucket's range until it passes the
  // highest trackable value (the last may reach 2^63).
  std::uint64_t smallest_untrackable = sub_bucket_count << unit_magnitude_;
  std::size_t buckets = 1;
  while (smallest_untrackable <= highest_trackable_) {
    if (smallest_untrackable > int64_max / 2) {
      ++buckets;
      break;
    }
    smallest_untrackable <<= 1;
    ++buckets;
  }
  counts_.assign((buckets + 1) * sub_bucket_half_count_, 0);
  highest_recordable_ = Span::to_uint64_ns(step_highest(counts_.size() - 1));
}

std::uint64_t Histogram::value_from_index(std::size_t i) const noexcept {
  std::ptrdiff_t bucket = static_cast<std::ptrdiff_t>(i >> half_magnitude_) - 1;
  std::uint64_t sub = (i & (sub_bucket_half_count_ - 1)) + sub_bucket_half_count_;
  if (bucket < 0) {
    sub -= sub_bucket_half_count_;
    bucket = 0;
  }
  return sub << (bucket + unit_magnitude_);
}

Span Histogram::step_highest(std::size_t i) const noexcept {
  const std::ptrdiff_t bucket = std::max<std::ptrdiff_t>(static_cast<std::ptrdiff_t>(i >> half_magnitude_) - 1, 0);
  const std::uint64_t width = std::uint64_t{1} << (bucket + unit_magnitude_);
  // The top step of a range that reaches 2^64 wraps to 2^64 - 1 here.
  return Span{value_from_index(i) + width - 1};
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

bool Histogram::refuse(std::uint64_t count) noexcept {
  out_of_range_ = add_saturating(out_of_range_, count);
  return false;
}

void Histogram::add_exact(std::uint64_t n, std::uint64_t count) noexcept {
  std::uint64_t& c = counts_[index_of(n)];
  c = add_saturating(c, count);
  total_ = add_saturating(total_, count);
  min_ = std::min(min_, n);
  max_ = std::max(max_, n);
}

bool Histogram::record(Span v, std::uint64_t count) noexcept {
  const std::uint64_t n = Span::to_uint64_ns(v);
  if (n > highest_recordable_) return refuse(count);
  if (count != 0) add_exact(n, count);
  return true;
}

bool Histogram::record_corrected(Span v, Span expected_interval) noexcept {
  if (!record(v)) return false;
  const std::uint64_t interval = Span::to_uint64_ns(expected_interval);
  const std::uint64_t n = Span::to_uint64_ns(v);
  if (interval == 0 || n / interval < 2) return true;
  // The missed values are n - k * interval for k = 1 .. n / interval - 1.
  // Counted step by step rather than one by one: a long stall at a short
  // interval would otherwise take billions of records.
  const std::uint64_t last_k = n / interval - 1;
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
    const std::uint64_t c = k_max - k_min + 1;
    counts_[i] = add_saturating(counts_[i], c);
    total_ = add_saturating(total_, c);
  }
  min_ = std::min(min_, smallest);
  return true;
}

bool Histogram::add_to_step(std::size_t i, std::uint64_t count) noexcept {
  if (i >= counts_.size()) return false;
  if (count == 0) return true;
  counts_[i] = add_saturating(counts_[i], count);
  total_ = add_saturating(total_, count);
  min_ = std::min(min_, value_from_index(i));
  max_ = std::max(max_, Span::to_uint64_ns(step_highest(i)));
  return true;
}

void Histogram::merge(const Histogram& other) noexcept {
  const bool same_layout = counts_.size() == other.counts_.size() && unit_magnitude_ == other.unit_magnitude_ &&
                           half_magnitude_ == other.half_magnitude_;
  std::uint64_t highest_added = 0;
  for (std::size_t i = 0; i < other.counts_.size(); ++i) {
    const std::uint64_t c = other.counts_[i];
    if (c == 0) continue;
    std::size_t here = i;
    if (!same_layout) {
      const std::uint64_t v = other.value_from_index(i);
      if (v > highest_recordable_) {
        refuse(c);
        continue;
      }
      here = index_of(v);
    }
    counts_[here] = add_saturating(counts_[here], c);
    total_ = add_saturating(total_, c);
    highest_added = Span::to_uint64_ns(step_highest(here));
  }
  out_of_range_ = add_saturating(out_of_range_, other.out_of_range_);
  if (other.total_ == 0) return;
  // other's extremes are exact wherever they could be recorded here; when
  // its largest values could not, the largest is the top of the highest
  // step that took values.
  if (other.min_ <= highest_recordable_) min_ = std::min(min_, other.min_);
  max_ = std::max(max_, other.max_ <= highest_recordable_ ? other.max_ : highest_added);
}

void Histogram::reset() noexcept {
  std::fill(counts_.begin(), counts_.end(), 0);
  total_ = 0;
  out_of_range_ = 0;
  min_ = max_count;
  max_ = 0;
}

namespace {

// The middle of step i, which stands for the values counted there.
std::uint64_t step_middle(const Histogram& h, std::size_t i) noexcept {
  const std::uint64_t lo = Span::to_uint64_ns(h.step_lowest(i));
  return lo + (Span::to_uint64_ns(h.step_highest(i)) - lo + 1) / 2;
}

// The sum of every value counted, each at its step's middle.
long double sum_of_middles(const Histogram& h) noexcept {
  long double sum = 0;
  const auto counts = h.counts();
  for (std::size_t i = 0; i < counts.size(); ++i) {
    if (counts[i] != 0) sum += static_cast<long double>(step_middle(h, i)) * static_cast<long double>(counts[i]);
  }
  return sum;
}

}  // namespace

Span Histogram::mean() const noexcept {
  if (total_ == 0) return Span{};
  const long double sum = sum_of_middles(*this);
  return ceil_span(sum / static_cast<long double>(total_));
}

Span Histogram::stddev() const noexcept {
  if (total_ == 0) return Span{};
  const long double sum = sum_of_middles(*this);
  const long double mean = sum / static_cast<long double>(total_);
  long double squares = 0;
  for (std::size_t i = 0; i < counts_.size(); ++i) {
    if (counts_[i] == 0) continue;
    const long double d = static_cast<long double>(step_middle(*this, i)) - mean;
    squares += d * d * static_cast<long double>(counts_[i]);
  }
  return ceil_span(std::sqrt(squares / static_cast<long double>(total_)));
}

Span Histogram::value_at_percentile(double p) const noexcept {
  if (total_ == 0) return Span{};
  const std::uint64_t rank = quantile_rank(p / 100.0, total_);
  std::uint64_t seen = 0;
  for (std::size_t i = 0; i < counts_.size(); ++i) {
    seen += counts_[i];
    // The step's top, but never past the largest value recorded: both are
    // at least the exact quantile.
    if (seen >= rank) return Span{std::min(Span::to_uint64_ns(step_highest(i)), max_)};
  }
  return Span{max_};  // only when the total saturated
}

std::uint64_t Histogram::count_at(Span v) const noexcept {
  const std::uint64_t n = Span::to_uint64_ns(v);
  return n > highest_recordable_ ? 0 : counts_[index_of(n)];
}

std::uint64_t Histogram::count_at_or_below(Span v) const noexcept {
  const std::uint64_t n = Span::to_uint64_ns(v);
  const std::size_t last = n > highest_recordable_ ? counts_.size() - 1 : index_of(n);
  std::uint64_t seen = 0;
  for (std::size_t i = 0; i <= last; ++i) seen = add_saturating(seen, counts_[i]);
  return seen;
}

double Histogram::percentile_below(Span v) const noexcept {
  if (total_ == 0) return 100.0;
  return 100.0 * static_cast<double>(count_at_or_below(v)) / static_cast<double>(total_);
}

std::vector<Histogram::Percentile_step> Histogram::percentiles(int ticks_per_half_distance) const {
  std::vector<Percentile_step> out;
  if (total_ == 0) return out;
  const double ticks = std::max(ticks_per_half_distance, 1);
  double level = 0;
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
      step_at(i, level);
      step_at(i, 100.0);
      break;
    }
    // (A level of 100 % waits for the last value, whatever rounding says.)
    while (level < 100.0 && 100.0 * static_cast<double>(seen) / static_cast<double>(total_) >= level) {
      step_at(i, level);
      // Halve the distance to 100 % every ticks steps.
      const double halvings = std::floor(std::log2(100.0 / (100.0 - level))) + 1;
      level += 100.0 / (ticks * std::exp2(halvings));
    }
  }
  return out;
}

void Histogram::print_percentiles(Formatter& f, int ticks_per_half_distance) const {
  f.write("       Value     Percentile TotalCount 1/(1-Percentile)\n\n");
  for (const Percentile_step& s : percentiles(ticks_per_half_distance)) {
    const Span_text t = render(s.value);
    write_right(f, t.view(), t.columns(), 12);
    f.write(" ");
    write_fixed(f, s.percentile / 100.0, 12, 14);
    f.write(" ");
    char count[24];
    const auto r = std::to_chars(count, count + sizeof count, s.count_at_or_below);
    const std::string_view ct{count, static_cast<std::size_t>(r.ptr - count)};
    write_right(f, ct, ct.size(), 10);
    if (s.percentile < 100.0) {
      f.write(" ");
      write_fixed(f, 1.0 / (1.0 - s.percentile / 100.0), 2, 14);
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

bool operator==(const Histogram& a, const Histogram& b) noexcept {
  return a.lowest_discernible_ == b.lowest_discernible_ && a.highest_trackable_ == b.highest_trackable_ &&
         a.digits_ == b.digits_ && a.total_ == b.total_ && a.out_of_range_ == b.out_of_range_ &&
         a.min() == b.min() && a.max_ == b.max_ && a.counts_ == b.counts_;
}

// ---------------------------------------------------------------------------
// Recording from many threads

namespace {

// What an interval read covers is told on the clock velk_clock reads.
std::uint64_t monotonic_ns() noexcept {
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<std::uint64_t>(t.tv_sec) * 1'000'000'000u + static_cast<std::uint64_t>(t.tv_nsec);
}

}  // namespace

Recorder::Shard::Shard(const Histogram& l)
    : layout{&l},
      counts{static_cast<std::atomic<std::uint64_t>*>(
          ::operator new(l.counts_.size() * sizeof(std::atomic<std::uint64_t>), std::align_val_t{64}))},
      seen(l.counts_.size(), 0) {
  for (std::size_t i = 0; i < l.counts_.size(); ++i) new (&counts[i]) std::atomic<std::uint64_t>{0};
}

Recorder::Shard::~Shard() { ::operator delete(counts, std::align_val_t{64}); }

Recorder::Recorder(const Histogram& layout) : layout_{layout}, last_read_ns_{monotonic_ns()} { layout_.reset(); }

Recorder::~Recorder() = default;

Recorder::Writer& Recorder::Writer::operator=(Writer&& o) noexcept {
  if (this != &o) {
    if (shard_ != nullptr) shard_->in_use.store(false, std::memory_order_release);
    shard_ = std::exchange(o.shard_, nullptr);
  }
  return *this;
}

Recorder::Writer::~Writer() {
  // Release: the next thread that takes the shard sees every count stored.
  if (shard_ != nullptr) shard_->in_use.store(false, std::memory_order_release);
}

bool Recorder::Writer::record(Span v, std::uint64_t count) noexcept {
  Shard& s = *shard_;
  const std::uint64_t n = Span::to_uint64_ns(v);
  std::atomic<std::uint64_t>& c =
      n > s.layout->highest_recordable_ ? s.out_of_range : s.counts[s.layout->index_of(n)];
  c.store(add_saturating(c.load(std::memory_order_relaxed), count), std::memory_order_relaxed);
  return n <= s.layout->highest_recordable_;
}

Recorder::Writer Recorder::writer() {
  const std::lock_guard lock{mutex_};
  for (const auto& s : shards_) {
    if (!s->in_use.load(std::memory_order_acquire)) {
      s->in_use.store(true, std::memory_order_relaxed);
      return Writer{s.get()};
    }
  }
  shards_.push_back(std::make_unique<Shard>(layout_));
  return Writer{shards_.back().get()};
}

void Recorder::prepare(Histogram& into) const {
  const bool same_layout = into.counts_.size() == layout_.counts_.size() &&
                           into.unit_magnitude_ == layout_.unit_magnitude_ &&
                           into.half_magnitude_ == layout_.half_magnitude_;
  if (!same_layout) into = layout_;
  into.reset();
}

void Recorder::total(Histogram& into) {
  const std::lock_guard lock{mutex_};
  prepare(into);
  for (const auto& s : shards_) {
    for (std::size_t i = 0; i < s->seen.size(); ++i)
      if (const std::uint64_t now = s->counts[i].load(std::memory_order_relaxed); now != 0) into.add_to_step(i, now);
    into.refuse(s->out_of_range.load(std::memory_order_relaxed));
  }
}

Recorder::Interval Recorder::interval(Histogram& into) {
  const std::lock_guard lock{mutex_};
  prepare(into);
  const std::uint64_t now_ns = monotonic_ns();
  const Interval covered{Timestamp{last_read_ns_}, Span{now_ns - last_read_ns_}};
  last_read_ns_ = now_ns;
  for (const auto& s : shards_) {
    // Counts only grow: what was added since the last read is the interval's,
    // and a store not yet seen is the next one's.
    for (std::size_t i = 0; i < s->seen.size(); ++i) {
      const std::uint64_t now = s->counts[i].load(std::memory_order_relaxed);
      if (now != s->seen[i]) {
        into.add_to_step(i, now - s->seen[i]);
        s->seen[i] = now;
      }
    }
    const std::uint64_t out = s->out_of_range.load(std::memory_order_relaxed);
    into.refuse(out - s->seen_out_of_range);
    s->seen_out_of_range = out;
  }
  return covered;
}

Histogram Recorder::interval() {
  Histogram h = layout_;
  interval(h);
  return h;
}

}  // namespace velk
