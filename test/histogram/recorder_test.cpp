#include <velk/histogram.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

using velk::Histogram;
using velk::Recorder;
using velk::Span;

TEST(Recorder, IntervalsTakeEachRecordOnce) {
  Recorder r;
  auto w = r.writer();
  w.record(Span{10});
  w.record(Span{20}, 2);
  EXPECT_FALSE(w.record(Span::longest));
  Histogram first = r.interval();
  EXPECT_EQ(first.total_count(), 3u);
  EXPECT_EQ(first.out_of_range_count(), 1u);
  EXPECT_EQ(first.count_at(Span{20}), 2u);
  EXPECT_EQ(r.interval().total_count(), 0u);
  w.record(Span{30});
  r.interval(first);  // reused: emptied first
  EXPECT_EQ(first.total_count(), 1u);
  EXPECT_EQ(first.out_of_range_count(), 0u);
  EXPECT_EQ(first.max(), Span{30});
}

TEST(Recorder, AReleasedShardKeepsItsCounts) {
  Recorder r{Histogram{Span{1}, Span::second, 2}};
  {
    auto w = r.writer();
    w.record(Span{5});
  }
  auto again = r.writer();  // takes the released shard
  again.record(Span{5});
  Histogram h{Span{1}, Span::hour, 3};  // another layout: replaced by the recorder's
  r.interval(h);
  EXPECT_EQ(h.total_count(), 2u);
  EXPECT_EQ(h.highest_trackable(), Span::second);
  Recorder::Writer moved = std::move(again);
  moved.record(Span{6});
  EXPECT_EQ(r.interval().total_count(), 1u);
}

// Four writers, a reader taking intervals all along: the intervals add up
// to every record, value for value.  Each writer waits halfway for a read,
// so that at least one interval is taken while all of them are writing,
// however quickly they would otherwise finish.
TEST(Recorder, FourWritersAndRepeatedIntervalReads) {
  constexpr int writers = 4;
  constexpr std::uint64_t per_writer = 200000;
  Recorder r;
  std::atomic<int> done{0};
  std::atomic<int> reads{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < writers; ++t) {
    threads.emplace_back([&, t] {
      auto w = r.writer();
      for (std::uint64_t i = 0; i < per_writer; ++i) {
        if (i == per_writer / 2) {
          while (reads.load() == 0) std::this_thread::yield();
        }
        w.record(Span{(i % 1000) * 1000 + static_cast<std::uint64_t>(t)});
      }
      done.fetch_add(1);
    });
  }
  Histogram total, interval;
  do {
    r.interval(interval);
    total.merge(interval);
    reads.fetch_add(1);
  } while (done.load() < writers);
  for (auto& t : threads) t.join();
  r.interval(interval);
  total.merge(interval);
  EXPECT_GT(reads.load(), 1);
  EXPECT_EQ(total.total_count(), writers * per_writer);
  Histogram expected;
  for (int t = 0; t < writers; ++t)
    for (std::uint64_t i = 0; i < 1000; ++i) expected.record(Span{i * 1000 + static_cast<std::uint64_t>(t)}, per_writer / 1000);
  EXPECT_EQ(total.counts().size(), expected.counts().size());
  EXPECT_TRUE(std::ranges::equal(total.counts(), expected.counts()));
}

}  // namespace
