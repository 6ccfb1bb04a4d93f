// velk/histogram.hpp: latency distributions of spans.
//
//   velk::Histogram             a log-linear histogram of spans with a stated
//                               precision, for millions of values: constant
//                               memory, a record in a few instructions,
//                               mergeable.
//   velk::Recorder              many threads record into one distribution
//                               without waiting for each other; one reader
//                               takes interval histograms.
//
// A histogram's quantiles follow the nearest-rank rule of
// <velk/statistics.hpp> (included here, with velk::summarize), so that a
// histogram and the exact summary of the same values name the same value.
//
// Nothing here needs the clock: spans come from wherever the caller has them.
#pragma once

#include <velk/detail/require_cxx20.hpp>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <ranges>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <velk/export.h>
#include <velk/formatter.hpp>
#include <velk/statistics.hpp>
#include <velk/velk.hpp>

namespace velk {

// ---------------------------------------------------------------------------
// Histograms

// An exact sum of spans, in nanoseconds: high * 2^64 + low.  A histogram's
// sum always fits: at most 2^64 - 1 values of less than 2^63 ns each.
struct Span_sum {
  std::uint64_t high = 0;
  std::uint64_t low = 0;
  constexpr void add(std::uint64_t ns) noexcept {
    low += ns;
    high += low < ns ? 1 : 0;
  }
  constexpr void add(Span_sum s) noexcept {
    low += s.low;
    high += s.high + (low < s.low ? 1 : 0);
  }
  // The nearest double, or one of the two doubles beside the sum.
  [[nodiscard]] constexpr double to_double() const noexcept {
    return static_cast<double>(high) * 18446744073709551616.0 + static_cast<double>(low);
  }
  friend constexpr bool operator==(const Span_sum&, const Span_sum&) = default;
  friend constexpr auto operator<=>(const Span_sum&, const Span_sum&) = default;  // high first
};

// The sum in decimal nanoseconds, every digit: "36893488147419103232".
[[nodiscard]] VELK_EXPORT std::string to_string(const Span_sum& s);

// The arithmetic of a layout, stated once: Histogram's constructor and the
// interchange codec (which checks a header before allocating anything) both
// take it from histogram_layout.
struct Histogram_layout {
  int unit_magnitude = 0;  // log2 of the smallest step
  int half_magnitude = 0;  // m - 1: log2 of half the steps in a bucket
  std::size_t buckets = 0;
  std::size_t steps = 0;  // counts held: (buckets + 1) * 2^(m-1)
  std::uint64_t highest_recordable = 0;
};

// The layout of a histogram of those parameters, or none when Histogram's
// constructor would refuse them, with the reason in *why (a static text)
// when why is not null.  Allocates nothing.
[[nodiscard]] VELK_EXPORT std::optional<Histogram_layout> histogram_layout(std::uint64_t lowest_ns,
                                                                           std::uint64_t highest_ns,
                                                                           int significant_digits,
                                                                           const char** why = nullptr) noexcept;

// A log-linear histogram of spans.
//
// Layout: the range is cut into buckets that each double the one before;
// every bucket is cut into equal steps, fine enough to tell apart values
// that differ in the d-th significant decimal digit (d = significant_digits,
// 1 to 5): with 2^m steps per bucket (the smallest 2^m >= 2 * 10^d), two
// values land in the same step only when they differ by less than
// 1 / 2^(m-1) of themselves.  The steps below lowest_discernible are merged:
// the smallest step is the largest power of two not above it.
//
// Error bound: every value is represented by its step ("equivalent range").
// value_at_percentile answers the highest value of the step that holds the
// quantile, never past max(), so, with v the exact quantile of the recorded
// values (nearest rank, as in <velk/statistics.hpp>),
//
//     v <= value_at_percentile(p) <= v + max(v / 2^(m-1), lowest step - 1)
//
// a relative error of at most 1 / 2^(m-1): 10^-d or better (1 significant
// digit: 1/16; 2: 1/128; 3: 1/1024; 4: 1/16384; 5: 1/131072).  It never
// answers less than the exact quantile, as the printer never shows less
// than a span, and never outside [min(), max()].  max() answers the exact
// largest value recorded, min() the exact smallest; after counts that came
// as steps (add_to_step: decoded and interval histograms), they answer the
// step's highest and lowest values.
//
// Sum and mean: a histogram keeps the exact sum of the values recorded
// (sum(); record, record_corrected and merging histograms whose sums are
// exact keep it exact), and mean() is that sum divided by the count,
// rounded up to a whole nanosecond.  Counts that came as steps carry no
// values: the HdrHistogram encoding holds no sum.  From then on
// sum_is_exact() is false, and sum() and mean() are estimated from the
// steps' middles (the mean within 1 / 2^m of itself, or half the lowest
// step, and always within [min(), max()]).  stddev() is always computed
// from the steps' middles (around the exact mean when sum_is_exact()): with
// s the exact standard deviation and
// rms = sqrt(mean^2 + s^2) the values' root mean square,
//
//     |stddev() - s| <= max(rms / 2^m, lowest step / 2) + 1 ns
//
// (a deviation much smaller than the mean can be far off in relative
// terms: {999936, 1000447} at 3 digits share a step and give 1 ns, where
// s is 255.5 ns).
//
// Range: values from 0 up to highest_recordable(), which is at least the
// highest_trackable given (it is the top of the last bucket).  A value above
// it is not recorded: record answers false and out_of_range_count() counts
// it, apart from total_count(), so percentiles are never computed from a
// clamped value.
//
// Counts: total_count() never passes 2^64 - 1.  A record, merge or step
// that would take it past is refused whole (false, nothing recorded) and
// its count added to overflow_count(), so that what a histogram holds is
// always exact.  (The two refusal counters themselves stop at 2^64 - 1.)
//
// Memory, in 64-bit counts: (buckets + 1) * 2^(m-1), buckets being the
// number of doublings from 2^m times the smallest step to past
// highest_trackable.  For 1 μs to 1 h at 3 digits: 24 * 1024 counts,
// 196608 bytes; for 1 ns to 1 h, 33 * 1024 counts, 270336 bytes.
//
// A histogram is a value: copyable, movable (a moved-from histogram may be
// assigned to or destroyed, nothing else), not safe to change from two
// threads at once (Recorder is).
class VELK_EXPORT Histogram {
 public:
  // Throws std::invalid_argument unless 1 <= significant_digits <= 5,
  // lowest_discernible >= 1 ns, highest_trackable >= 2 * lowest_discernible
  // highest_trackable < 2^63 ns (about 292 years, the range of the
  // interchange format's signed 64-bit values), and the smallest step times
  // 2^(m-1) below 2^62; the message is histogram_layout's reason.
  Histogram(Span lowest_discernible, Span highest_trackable, int significant_digits);
  // 1 ns to 1 hour at 3 significant digits (270336 bytes of counts).
  Histogram();

  // Adds one value, or count values.  False, and nothing recorded but the
  // refusal, when v is above highest_recordable() or the total would pass
  // 2^64 - 1.
  bool record(Span v) noexcept {
    const std::uint64_t n = Span::to_uint64_ns(v);
    if (n > highest_recordable_ || total_ == max_total) [[unlikely]] return refuse(n, 1);
    ++counts_[index_of(n)];
    ++total_;
    sum_.low += n;
    if (sum_.low < n) [[unlikely]] ++sum_.high;
    if (n < min_) min_ = n;
    if (n > max_) max_ = n;
    return true;
  }
  bool record(Span v, std::uint64_t count) noexcept;

  // Records v, and, when v is longer than expected_interval, the values a
  // sender that waits for each answer failed to send meanwhile: v - k *
  // expected_interval for every k >= 1 while that is still at least
  // expected_interval (coordinated omission correction).  A zero interval
  // records v alone.  False when v is out of range (nothing else is
  // recorded then).  Costs one pass over the steps below v, however many
  // values it adds.
  bool record_corrected(Span v, Span expected_interval) noexcept;

  // Adds every count of other.  Values of other beyond this histogram's range
  // are counted out of range, as record would.  Any layout may be merged into
  // any other; values are re-bucketed by the highest value their step can
  // hold (its top, or other's max() when lower), so that no percentile
  // answers below the exact one.  When the total would pass 2^64 - 1 the
  // whole merge is refused (false) and counted in overflow_count().  The
  // sum stays exact when both sums are and nothing is refused.
  bool merge(const Histogram& other) noexcept;
  // Back to empty, layout kept.
  void reset() noexcept;

  [[nodiscard]] std::uint64_t total_count() const noexcept { return total_; }
  [[nodiscard]] std::uint64_t out_of_range_count() const noexcept { return out_of_range_; }
  // Values refused because the total count would have passed 2^64 - 1.
  [[nodiscard]] std::uint64_t overflow_count() const noexcept { return overflow_; }
  [[nodiscard]] bool empty() const noexcept { return total_ == 0; }
  // Zero when empty.
  [[nodiscard]] Span min() const noexcept { return total_ == 0 ? Span{} : Span{min_}; }
  [[nodiscard]] Span max() const noexcept { return Span{max_}; }
  // The exact sum of the values counted when sum_is_exact(), otherwise the
  // estimate from the steps' middles.
  [[nodiscard]] Span_sum sum() const noexcept;
  [[nodiscard]] bool sum_is_exact() const noexcept { return sum_exact_; }
  // Whether mean() (and sum()) are estimated from steps: !sum_is_exact().
  [[nodiscard]] bool mean_is_estimated() const noexcept { return !sum_exact_; }
  // sum() / total_count(), rounded up; zero when empty.
  [[nodiscard]] Span mean() const noexcept;
  [[nodiscard]] Span stddev() const noexcept;

  // The highest value of the step holding the percentile p (0 to 100) of
  // the recorded values, or max() when that is lower; p = 0 is the rank-1
  // value, so it answers the top of the first step recorded (or max()).
  // Zero when empty.  One pass, no allocation.
  [[nodiscard]] Span value_at_percentile(double p) const noexcept;
  // value_at_percentile of each of ps, into out (as many as both hold): one
  // pass over the steps when ps ascend, a pass more for each that goes
  // back.  No allocation.
  void values_at_percentiles(std::span<const double> ps, std::span<Span> out) const noexcept;
  // The percentage (0 to 100) of recorded values whose step lies at or below
  // v's step; 100 when empty.
  [[nodiscard]] double percentile_below(Span v) const noexcept;
  // How many recorded values share v's step or lie in steps below it.
  [[nodiscard]] std::uint64_t count_at_or_below(Span v) const noexcept;
  [[nodiscard]] std::uint64_t count_at(Span v) const noexcept;

  // The step of v: its lowest and highest value and its width.
  [[nodiscard]] Span lowest_equivalent(Span v) const noexcept;
  [[nodiscard]] Span highest_equivalent(Span v) const noexcept;
  [[nodiscard]] Span equivalent_range(Span v) const noexcept;
  [[nodiscard]] bool equivalent(Span a, Span b) const noexcept {
    return lowest_equivalent(a) == lowest_equivalent(b);
  }

  [[nodiscard]] Span lowest_discernible() const noexcept { return Span{lowest_discernible_}; }
  [[nodiscard]] Span highest_trackable() const noexcept { return Span{highest_trackable_}; }
  [[nodiscard]] Span highest_recordable() const noexcept { return Span{highest_recordable_}; }
  [[nodiscard]] int significant_digits() const noexcept { return digits_; }
  // Bytes of counts held (the footprint above, without the few fixed fields).
  [[nodiscard]] std::size_t memory_bytes() const noexcept { return counts_.size() * sizeof(std::uint64_t); }

  // The counts by step, lowest first, for encoders and for readers that
  // need every step.  Step i covers [step_lowest(i), step_highest(i)].
  [[nodiscard]] std::span<const std::uint64_t> counts() const noexcept { return counts_; }
  [[nodiscard]] Span step_lowest(std::size_t i) const noexcept { return Span{value_from_index(i)}; }
  [[nodiscard]] Span step_highest(std::size_t i) const noexcept {
    return Span{value_from_index(i) + (std::uint64_t{1} << (bucket_of_index(i) + unit_magnitude_)) - 1};
  }
  // Adds count at step i as though its values were recorded: min and max
  // become the step's bounds, and the sum is estimated from then on
  // (sum_is_exact() is false).  False (nothing added) when i is past the
  // last step, or when the total would pass 2^64 - 1 (counted in
  // overflow_count()).
  bool add_to_step(std::size_t i, std::uint64_t count) noexcept {
    if (i >= counts_.size()) return false;
    if (count > max_total - total_) [[unlikely]] return refuse_overflow(count);
    if (count == 0) return true;
    counts_[i] += count;
    total_ += count;
    sum_exact_ = false;
    const std::uint64_t lo = value_from_index(i);
    if (lo < min_) min_ = lo;
    const std::uint64_t hi = Span::to_uint64_ns(step_highest(i));
    if (hi > max_) max_ = hi;
    return true;
  }

  // add_to_step for a run of steps: counts[j] at step first + j, the
  // extremes and the total checked once for the run.  False (nothing
  // added) when the run passes the last step, or when the total would pass
  // 2^64 - 1 (counted in overflow_count()).
  bool add_to_steps(std::size_t first, std::span<const std::uint64_t> counts) noexcept;

  // A step with values: its bounds and count.
  struct Bucket {
    Span lowest;
    Span highest;
    std::uint64_t count = 0;
    friend bool operator==(const Bucket&, const Bucket&) = default;
  };
  // The steps with values, lowest first:  for (auto b : h.recorded()) ...
  class Recorded;
  [[nodiscard]] Recorded recorded() const noexcept;

  // One line of a percentile table: the highest value of the step at which
  // the cumulative count first reaches `percentile`, the cumulative count
  // there and the percentile that count is.
  struct Percentile_step {
    double percentile = 0;  // the level asked for (0 to 100)
    Span value;
    std::uint64_t count_at_or_below = 0;
    double reached = 0;  // 100 * count_at_or_below / total_count
  };
  // The levels of a percentile table, halving the distance to 100 % in
  // ticks_per_half_distance steps each time (0, 10, 20, ... 50, 55, ...
  // 75, 77.5, ... for 5), up to the last value recorded, which closes the
  // table at 100.  Empty when the histogram is.  Bounded for every count:
  // ticks are taken within 1 to max_percentile_ticks, and levels stop after
  // bit_width(total_count()) + 1 halvings (beyond them only the last value
  // reaches a level), so the table has at most
  // ticks * (bit_width(total_count()) + 1) + 2 lines: 66562 at most.
  static constexpr int max_percentile_ticks = 1024;
  [[nodiscard]] std::vector<Percentile_step> percentiles(int ticks_per_half_distance = 5) const;

  // The table of percentiles, HdrHistogram's distribution listing in spans:
  //   "       Value   Percentile   TotalCount 1/(1-Percentile)"
  // one line per step, then the mean, standard deviation, max, total count
  // and the buckets' layout.  Values by the span printer, right-aligned.
  void print_percentiles(Formatter& f, int ticks_per_half_distance = 5) const;

  // count, min, percentiles and max in one line, as Summary::pp prints them.
  [[nodiscard]] Summary summary(std::span<const double> quantiles = default_quantiles) const;

  friend VELK_EXPORT bool operator==(const Histogram& a, const Histogram& b) noexcept;

 private:
  friend class Recorder;
  [[nodiscard]] std::size_t index_of(std::uint64_t n) const noexcept {
    // The bucket: how many doublings above the first bucket n lies (n with
    // the first bucket's bits set, so small values land in bucket 0); the
    // step: n's top bits within that bucket.
    // With s = bucket + unit_magnitude_, the shift that leaves the step:
    // (bucket + 1) * 2^(m-1) + (n >> s) - 2^(m-1) = s * 2^(m-1) + (n >> s) +
    // index_offset_, the constant terms folded once.
    const int shift = shift_base_ - __builtin_clzll(n | sub_bucket_mask_);
    return (static_cast<std::size_t>(shift) << half_magnitude_) + static_cast<std::size_t>(n >> shift) + index_offset_;
  }
  // The bucket of step i: the first two halves share bucket 0.
  [[nodiscard]] int bucket_of_index(std::size_t i) const noexcept {
    const int b = static_cast<int>(i >> half_magnitude_) - 1;
    return b < 0 ? 0 : b;
  }
  [[nodiscard]] std::uint64_t value_from_index(std::size_t i) const noexcept {
    const int bucket = static_cast<int>(i >> half_magnitude_) - 1;
    const std::uint64_t sub = i & (sub_bucket_half_count_ - 1);
    // Bucket 0 holds its lower half too, as steps 0 to half - 1.
    if (bucket < 0) return sub << unit_magnitude_;
    return (sub + sub_bucket_half_count_) << (bucket + unit_magnitude_);
  }
  static constexpr std::uint64_t max_total = ~std::uint64_t{0};
  // Counts a refused record of count values of n: out of range, or an
  // overflow of the total.  Always false.
  bool refuse(std::uint64_t n, std::uint64_t count) noexcept;
  bool refuse_overflow(std::uint64_t count) noexcept;

  std::uint64_t lowest_discernible_ = 1;
  std::uint64_t highest_trackable_ = 0;
  std::uint64_t highest_recordable_ = 0;
  int digits_ = 3;
  int unit_magnitude_ = 0;
  int half_magnitude_ = 0;
  int leading_zero_base_ = 0;
  int shift_base_ = 0;          // leading_zero_base_ + unit_magnitude_
  std::size_t index_offset_ = 0;  // (1 - unit_magnitude_) * 2^(m-1) - 2^(m-1), modulo 2^N
  std::size_t sub_bucket_half_count_ = 0;
  std::uint64_t sub_bucket_mask_ = 0;
  std::vector<std::uint64_t> counts_;
  std::uint64_t total_ = 0;
  std::uint64_t out_of_range_ = 0;
  std::uint64_t overflow_ = 0;
  std::uint64_t min_ = ~std::uint64_t{0};
  std::uint64_t max_ = 0;
  Span_sum sum_;
  bool sum_exact_ = true;
};

// h.summary()'s line, as Summary::pp prints it, then " out_of_range=N"
// and " overflow=N" when N values were refused so:
//   "n=3 min=100ns p50=200ns p90=1μs p99=1μs p99.9=1μs max=1μs mean=434ns sd=403ns"
[[nodiscard]] VELK_EXPORT std::string to_string(const Histogram& h);
// The same line:  std::cout << histogram << '\n';
VELK_EXPORT std::ostream& operator<<(std::ostream& os, const Histogram& h);

class Histogram::Recorded {
 public:
  class iterator {
   public:
    using iterator_concept = std::forward_iterator_tag;
    using iterator_category = std::input_iterator_tag;  // its * gives a value, not a reference
    using value_type = Bucket;
    using difference_type = std::ptrdiff_t;
    iterator() = default;
    Bucket operator*() const noexcept {
      return {h_->step_lowest(i_), h_->step_highest(i_), h_->counts_[i_]};
    }
    iterator& operator++() noexcept {
      i_ = next(i_ + 1);
      return *this;
    }
    iterator operator++(int) noexcept {
      iterator old = *this;
      ++*this;
      return old;
    }
    friend bool operator==(const iterator& a, const iterator& b) noexcept { return a.i_ == b.i_; }

   private:
    friend class Recorded;
    iterator(const Histogram* h, std::size_t i) noexcept : h_{h}, i_{next(i)} {}
    [[nodiscard]] std::size_t next(std::size_t i) const noexcept {
      while (i < h_->counts_.size() && h_->counts_[i] == 0) ++i;
      return i;
    }
    const Histogram* h_ = nullptr;
    std::size_t i_ = 0;
  };
  [[nodiscard]] iterator begin() const noexcept { return {h_, 0}; }
  [[nodiscard]] iterator end() const noexcept { return {h_, h_->counts_.size()}; }

 private:
  friend class Histogram;
  explicit Recorded(const Histogram* h) noexcept : h_{h} {}
  const Histogram* h_;
};

inline Histogram::Recorded Histogram::recorded() const noexcept { return Recorded{this}; }

// ---------------------------------------------------------------------------
// Recording from many threads

// A distribution that any number of threads record into at once, and that
// one reader samples as interval histograms while they go on.
//
// Each writing thread takes a Writer, which owns a shard: a private array of
// counts that only that thread writes.  A record is a relaxed load and store
// of one count of its own shard: wait-free, no lock, no allocation, no read-
// modify-write, and no cache line written by two threads.  Shards rather
// than two histograms swapped behind a phaser: with a swap, every writer
// still writes the one active histogram's counts, and two writers recording
// near values contend for the same lines; the phaser also makes the reader
// wait for writers.  Shards cost memory per thread instead (two arrays of
// the histogram's size: counts and the reader's last view of them).
//
// A count only ever grows, so the reader takes an interval as the
// difference between each count now and at its last read: a record whose
// store the reader has seen is in this interval, any other in a later one,
// never both and never neither.  A writer that goes away leaves its shard
// to the next writer; its counts stay and are read as before.
//
// The layout of every shard is the one of the histogram given to the
// constructor.  Values above its highest_recordable() are counted out of
// range, per interval as well.
class VELK_EXPORT Recorder {
 public:
  explicit Recorder(const Histogram& layout = Histogram{});
  ~Recorder();
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  struct Shard;

  // One thread's handle: record from the thread that holds it, and from no
  // other at the same time.  Movable; the shard goes back when it is
  // destroyed.  Must not outlive its Recorder.  A default-constructed or
  // moved-from writer holds no shard and must not record.
  class VELK_EXPORT Writer {
   public:
    Writer() = default;
    Writer(Writer&& o) noexcept : shard_{std::exchange(o.shard_, nullptr)} {}
    Writer& operator=(Writer&& o) noexcept;
    ~Writer();
    // As Histogram::record: false when v is out of range.
    bool record(Span v) noexcept;
    bool record(Span v, std::uint64_t count) noexcept;

   private:
    friend class Recorder;
    explicit Writer(Shard* s) noexcept : shard_{s} {}
    Shard* shard_ = nullptr;
  };

  // A writer for the calling thread (allocates a shard unless a released one
  // is free).  Thread-safe.
  [[nodiscard]] Writer writer();

  // Every record made since the last interval read (or since construction),
  // into `into`, which is emptied first and given the recorder's layout
  // (reusing one of that layout allocates nothing).  Readers take turns;
  // writers carry on meanwhile.  Its min and max are the bounds of the
  // steps recorded, and its sum and mean are estimated from the steps
  // (sum_is_exact() is false): shards keep counts only, as a sum read apart
  // from the counts could not be told to cover the same records without
  // the writers waiting for the reader.  Answers the time the interval covers, from the last
  // read (or construction) to this one, on CLOCK_MONOTONIC, the clock
  // velk_clock reads (which stops while a Linux system is suspended).
  struct Interval {
    Timestamp start;
    Span length;
  };
  Interval interval(Histogram& into);
  [[nodiscard]] Histogram interval();

  // Every record since construction, into `into` as interval fills it, and
  // without taking an interval: interval reads go on as before.  Counts only
  // grow, so one total never holds less, step by step, than the total read
  // before it: what an exposition to a monitoring system needs, however
  // often intervals are read meanwhile.  Its sum is estimated, as an
  // interval's.
  void total(Histogram& into);

  // The layout every shard uses, empty.
  [[nodiscard]] const Histogram& layout() const noexcept { return layout_; }

 private:
  Histogram layout_;
  std::mutex mutex_;  // guards the shard list and the reader, never a record
  std::vector<std::unique_ptr<Shard>> shards_;
  std::uint64_t last_read_ns_;  // CLOCK_MONOTONIC at the last interval read
  void prepare(Histogram& into) const;
};

// Kept in the header so that a record inlines into the writer's loop.
struct Recorder::Shard {
  explicit Shard(const Histogram& layout);
  ~Shard();
  Shard(const Shard&) = delete;
  Shard& operator=(const Shard&) = delete;

  // Its own cache lines: the counts are allocated apart, on a line boundary.
  alignas(64) const Histogram* layout;
  std::atomic<std::uint64_t>* counts;
  std::atomic<std::uint64_t> out_of_range{0};
  std::atomic<std::uint64_t> overflow{0};  // counts refused: a step would pass 2^64 - 1
  std::atomic<bool> in_use{true};
  // The reader's view at its last interval read; only the reader touches it.
  alignas(64) std::vector<std::uint64_t> seen;
  std::uint64_t seen_out_of_range = 0;
  std::uint64_t seen_overflow = 0;
};

inline bool Recorder::Writer::record(Span v) noexcept {
  Shard& s = *shard_;
  const std::uint64_t n = Span::to_uint64_ns(v);
  // One writer per shard: a plain increment through relaxed atomics, which
  // the reader may load at any time.
  if (n > s.layout->highest_recordable_) [[unlikely]] {
    s.out_of_range.store(s.out_of_range.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    return false;
  }
  std::atomic<std::uint64_t>& c = s.counts[s.layout->index_of(n)];
  c.store(c.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
  return true;
}

}  // namespace velk
