// velk::Recorder: shards that writers record into without waiting, and the
// reader's interval histograms taken from them.
#include <velk/histogram.hpp>

#include <limits>
#include <new>

#include <time.h>

#include "velk_wide.hpp"

namespace velk {

namespace {

// What an interval read covers is told on the clock velk_clock reads.
std::uint64_t monotonic_ns() noexcept {
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<std::uint64_t>(t.tv_sec) * 1'000'000'000u + static_cast<std::uint64_t>(t.tv_nsec);
}

// A load and a store rather than one atomic add: no increment is lost only while a single thread
// at a time adds to c, which a shard's in_use flag arranges. The reader may load c at any moment.
void add_relaxed(std::atomic<std::uint64_t>& c, std::uint64_t n) noexcept {
  c.store(wide::add_saturating(c.load(std::memory_order_relaxed), n), std::memory_order_relaxed);
}

}  // namespace

// Keeps a pointer to the layout, so the layout must outlive the shard. Both counts and seen start
// at zero, so the first interval takes everything recorded since the start.
Recorder::Shard::Shard(const Histogram& l)
    : layout{&l},
      counts{static_cast<std::atomic<std::uint64_t>*>(
          ::operator new(l.counts_.size() * sizeof(std::atomic<std::uint64_t>), std::align_val_t{64}))},
      seen(l.counts_.size(), 0) {
  for (std::size_t i = 0; i < l.counts_.size(); ++i) new (&counts[i]) std::atomic<std::uint64_t>{0};
}

// The atomics need no destructor call, but the storage must be freed with the same alignment it
// was allocated with.
Recorder::Shard::~Shard() { ::operator delete(counts, std::align_val_t{64}); }

// The reset leaves only the layout's shape, and the first interval starts here.
Recorder::Recorder(const Histogram& layout) : layout_{layout}, last_read_ns_{monotonic_ns()} { layout_.reset(); }

Recorder::~Recorder() = default;

// Gives back the shard already held before taking o's. o is left with none, so its destructor
// cannot release a shard now in use here.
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

// The writer must hold a shard, which one that was moved from does not. False means the values
// went to a refusal counter instead.
bool Recorder::Writer::record(Span v, std::uint64_t count) noexcept {
  Shard& s = *shard_;
  const std::uint64_t n = Span::to_uint64_ns(v);
  if (n > s.layout->highest_recordable_) {
    add_relaxed(s.out_of_range, count);
    return false;
  }
  // A count only grows, and the reader takes differences: one that would
  // pass 2^64 - 1 is refused rather than stopped there.
  std::atomic<std::uint64_t>& c = s.counts[s.layout->index_of(n)];
  const std::uint64_t now = c.load(std::memory_order_relaxed);
  // Subtracting cannot wrap, where now + count could. With now at 2^64 - 3, a count of 2 is stored
  // and a count of 3 is refused.
  if (count > std::numeric_limits<std::uint64_t>::max() - now) {
    add_relaxed(s.overflow, count);
    return false;
  }
  c.store(now + count, std::memory_order_relaxed);
  return true;
}

Recorder::Writer Recorder::writer() {
  const std::lock_guard lock{mutex_};
  for (const auto& s : shards_) {
    // Acquire pairs with the release on giving a shard back. Without it the new writer could add
    // to an older count and lose some. Counts are not cleared on reuse, since total and interval
    // still need them.
    if (!s->in_use.load(std::memory_order_acquire)) {
      s->in_use.store(true, std::memory_order_relaxed);
      return Writer{s.get()};
    }
  }
  // Shards are held by pointer, so growing the vector does not move those that writers are using.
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

// Leaves the seen marks alone, so a total takes nothing from the next interval.
void Recorder::total(Histogram& into) {
  const std::lock_guard lock{mutex_};
  prepare(into);
  for (const auto& s : shards_) {
    for (std::size_t i = 0; i < s->seen.size(); ++i)
      if (const std::uint64_t now = s->counts[i].load(std::memory_order_relaxed); now != 0) into.add_to_step(i, now);
    into.out_of_range_ = wide::add_saturating(into.out_of_range_, s->out_of_range.load(std::memory_order_relaxed));
    into.overflow_ = wide::add_saturating(into.overflow_, s->overflow.load(std::memory_order_relaxed));
  }
}

// Successive reads share one set of marks, so each count goes to one interval only, whoever asks.
// A count of 7 last seen at 5 adds 2.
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
    // A counter stopped at 2^64 - 1 gives a difference of 0 from then on.
    into.out_of_range_ = wide::add_saturating(into.out_of_range_, out - s->seen_out_of_range);
    s->seen_out_of_range = out;
    const std::uint64_t over = s->overflow.load(std::memory_order_relaxed);
    into.overflow_ = wide::add_saturating(into.overflow_, over - s->seen_overflow);
    s->seen_overflow = over;
  }
  return covered;
}

Histogram Recorder::interval() {
  Histogram h = layout_;
  interval(h);
  return h;
}

}  // namespace velk
