// Recorder::total beside interval reads, and the time each interval covers.
#include <velk/histogram.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <time.h>

namespace recorder_total_test {

using velk::Histogram;
using velk::Recorder;
using velk::Span;

// Gives CLOCK_MONOTONIC as one count of nanoseconds, to compare directly with interval starts; the
// seconds are widened to 64 bits before the multiplication.
std::uint64_t monotonic_now() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<std::uint64_t>(t.tv_sec) * 1'000'000'000u + static_cast<std::uint64_t>(t.tv_nsec);
}

TEST(RecorderTotal, HoldsEveryRecordWhateverIntervalsWereRead) {
  Recorder r;
  Recorder::Writer w = r.writer();
  w.record(Span{100});
  w.record(Span{5000});
  Histogram h;
  // Takes the first two records out of the pending interval; the total read further down must
  // still hold them.
  EXPECT_EQ(r.interval().total_count(), 2u);
  w.record(Span{100});
  w.record(Span{7200'000'000'000});  // out of range
  r.total(h);
  // Two records already read plus one pending make 3; the out-of-range value is counted apart.
  EXPECT_EQ(h.total_count(), 3u);
  EXPECT_EQ(h.count_at(Span{100}), 2u);
  EXPECT_EQ(h.out_of_range_count(), 1u);
  EXPECT_EQ(r.interval().total_count(), 1u) << "a total takes no interval";
  {
    Recorder::Writer gone = r.writer();
    gone.record(Span{9});
  }
  r.total(h);
  EXPECT_EQ(h.total_count(), 4u) << "a released shard's counts stay";
}

TEST(RecorderTotal, IntervalsSayWhatTimeTheyCoverOneAfterAnother) {
  const std::uint64_t before = monotonic_now();
  Recorder r;
  const std::uint64_t after = monotonic_now();
  Histogram h;
  const Recorder::Interval a = r.interval(h);
  const std::uint64_t read = monotonic_now();
  // The first interval starts somewhere inside the constructor, so the readings taken around it
  // bound its start.
  EXPECT_GE(velk::to_uint64_ns(a.start), before);
  EXPECT_LE(velk::to_uint64_ns(a.start), after);
  EXPECT_LE(velk::to_uint64_ns(a.start) + velk::Span::to_uint64_ns(a.length), read);
  const Recorder::Interval b = r.interval(h);
  EXPECT_EQ(velk::to_uint64_ns(b.start), velk::to_uint64_ns(a.start) + velk::Span::to_uint64_ns(a.length))
      << "the next interval begins where the last one ended";
}

TEST(RecorderTotal, NeverGoesBackWhileThreadsRecordAndIntervalsAreRead) {
  Recorder r{Histogram{Span{1}, Span{1'000'000}, 2}};
  std::atomic<bool> stop{false};
  std::vector<std::thread> writers;
  for (int t = 0; t < 3; ++t)
    writers.emplace_back([&, t] {
      Recorder::Writer w = r.writer();
      // Values stay within 0..4999, well inside the layout's 1'000'000, so none is out of range.
      for (std::uint64_t i = 0; !stop.load(std::memory_order_relaxed); ++i) w.record(Span{(i * 7 + static_cast<std::uint64_t>(t)) % 5000});
    });
  // Interval reads run against the totals: counts missed by a total while an interval is taken
  // would show as a drop.
  std::thread intervals{[&] {
    Histogram h;
    while (!stop.load(std::memory_order_relaxed)) r.interval(h);
  }};
  Histogram last, now;
  r.total(last);
  for (int k = 0; k < 200; ++k) {
    r.total(now);
    ASSERT_EQ(now.counts().size(), last.counts().size());
    // Compared step by step, since a drop in one step could hide behind a rise in another if sums
    // were compared.
    for (std::size_t i = 0; i < now.counts().size(); ++i) ASSERT_GE(now.counts()[i], last.counts()[i]) << i;
    std::swap(last, now);
  }
  stop = true;
  for (auto& w : writers) w.join();
  intervals.join();
}

}  // namespace recorder_total_test
