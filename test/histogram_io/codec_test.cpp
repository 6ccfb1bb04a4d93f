#include <velk/histogram_io.hpp>

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace {

using velk::Histogram;
using velk::Span;
namespace io = velk::histogram_io;

Histogram sample() {
  Histogram h{Span{1}, Span::hour, 3};
  std::mt19937_64 g{1};
  std::lognormal_distribution<double> d{11.0, 1.2};
  for (int i = 0; i < 10000; ++i) h.record(Span{static_cast<std::uint64_t>(d(g))});
  h.record(Span{0});
  h.record(Span{3000000000000});
  return h;
}

// A decoded histogram holds the counts step for step; its min and max are
// the steps' bounds, as the format keeps no more.
void expect_same_counts(const Histogram& got, const Histogram& want) {
  EXPECT_EQ(got.total_count(), want.total_count());
  EXPECT_EQ(got.lowest_discernible(), want.lowest_discernible());
  EXPECT_EQ(got.highest_trackable(), want.highest_trackable());
  EXPECT_EQ(got.significant_digits(), want.significant_digits());
  EXPECT_TRUE(std::ranges::equal(got.counts(), want.counts()));
  EXPECT_EQ(got.min(), want.lowest_equivalent(want.min()));
  EXPECT_EQ(got.max(), want.highest_equivalent(want.max()));
  for (double p : {0.0, 50.0, 99.0, 99.9, 100.0})
    EXPECT_EQ(got.value_at_percentile(p), want.highest_equivalent(want.value_at_percentile(p))) << p;
}

std::vector<std::uint8_t> deflated(const std::vector<std::uint8_t>& plain) {
  uLongf size = compressBound(static_cast<uLong>(plain.size()));
  std::vector<std::uint8_t> out(8 + size);
  EXPECT_EQ(compress2(out.data() + 8, &size, plain.data(), static_cast<uLong>(plain.size()), 9), Z_OK);
  out.resize(8 + size);
  const std::uint32_t c = io::v2_compressed_cookie;
  const auto n = static_cast<std::uint32_t>(size);
  const std::uint8_t head[8] = {std::uint8_t(c >> 24), std::uint8_t(c >> 16), std::uint8_t(c >> 8), std::uint8_t(c),
                                std::uint8_t(n >> 24), std::uint8_t(n >> 16), std::uint8_t(n >> 8), std::uint8_t(n)};
  std::copy(head, head + 8, out.begin());
  return out;
}

TEST(HistogramIo, RoundTripsEveryForm) {
  const Histogram h = sample();
  const auto plain = io::encode(h);
  EXPECT_EQ(plain[0], 0x1c);
  EXPECT_EQ(plain[3], 0x13);
  auto d = io::decode(plain);
  ASSERT_TRUE(d) << d.error;
  expect_same_counts(*d.histogram, h);
  d = io::decode(io::encode_compressed(h));
  ASSERT_TRUE(d) << d.error;
  expect_same_counts(*d.histogram, h);
  const std::string text = io::to_base64(h);
  EXPECT_TRUE(text.starts_with("HISTF")) << text;
  EXPECT_LT(text.size(), 4096u);  // a typical latency histogram: a few KB
  d = io::from_base64("  " + text + "\n");
  ASSERT_TRUE(d) << d.error;
  expect_same_counts(*d.histogram, h);
}

TEST(HistogramIo, IgnoresTheIndexOffsetAsPeersDo) {
  const Histogram h = sample();
  auto plain = io::encode(h);
  plain[11] = 1;  // what the JavaScript implementation writes
  const auto d = io::decode(plain);
  ASSERT_TRUE(d) << d.error;
  expect_same_counts(*d.histogram, h);
}

TEST(HistogramIo, EdgeHistograms) {
  // Empty; one value at the very top of the widest layout; a huge count.
  Histogram empty{Span{1000}, Span::second, 2};
  auto d = io::decode(io::encode_compressed(empty));
  ASSERT_TRUE(d) << d.error;
  EXPECT_EQ(*d.histogram, empty);
  Histogram top{Span{1}, Span{(std::uint64_t{1} << 63) - 1}, 5};
  EXPECT_EQ(top.counts().size(), 6160384u);
  top.record(top.highest_recordable(), 3);
  top.record(Span{0}, 1);
  d = io::decode(io::encode(top));
  ASSERT_TRUE(d) << d.error;
  expect_same_counts(*d.histogram, top);
  Histogram big;
  big.record(Span{5}, std::uint64_t{1} << 62);
  d = io::from_base64(io::to_base64(big));
  ASSERT_TRUE(d) << d.error;
  EXPECT_EQ(d.histogram->total_count(), std::uint64_t{1} << 62);
}

TEST(HistogramIo, RefusesHostileInput) {
  const Histogram h = sample();
  const auto plain = io::encode(h);
  const auto packed = io::encode_compressed(h);
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
  };
  std::vector<Case> cases;
  cases.push_back({"empty", {}});
  cases.push_back({"truncated header", {plain.begin(), plain.begin() + 20}});
  cases.push_back({"truncated payload", {plain.begin(), plain.end() - 3}});
  cases.push_back({"truncated compressed", {packed.begin(), packed.end() - 5}});
  auto extra = plain;
  extra.push_back(0);
  cases.push_back({"oversized payload", extra});
  auto wrong = plain;
  wrong[3] = 0x99;
  cases.push_back({"wrong cookie", wrong});
  auto v1 = plain;
  v1[3] = 0x11;
  cases.push_back({"older encoding", v1});
  auto digits = plain;
  digits[15] = 9;
  cases.push_back({"ten digits", digits});
  auto layout = plain;
  layout[24] = 0x80;  // highest trackable 2^63 and more
  cases.push_back({"highest past 2^63", layout});
  auto corrupt = packed;
  corrupt[12] ^= 0xff;
  cases.push_back({"corrupt deflate", corrupt});

  // Counts: one past 2^64 in total; a run of zeros past the end; counts past
  // the last step; a count cut off mid-number.
  const auto with_payload = [&](std::vector<std::uint8_t> words) {
    // Made at its full size, as GCC 12 at -O3 misreads an insert at the end
    // of a vector it knows the size of.
    std::vector<std::uint8_t> b(40 + words.size());
    std::copy(plain.begin(), plain.begin() + 40, b.begin());
    std::copy(words.begin(), words.end(), b.begin() + 40);
    const auto n = static_cast<std::uint32_t>(words.size());
    b[4] = std::uint8_t(n >> 24), b[5] = std::uint8_t(n >> 16), b[6] = std::uint8_t(n >> 8), b[7] = std::uint8_t(n);
    return b;
  };
  // ZigZag of 2^63 - 1: nine bytes, all ones but the sign.
  const std::vector<std::uint8_t> huge{0xfe, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
  std::vector<std::uint8_t> three_huge;
  for (int i = 0; i < 3; ++i) three_huge.insert(three_huge.end(), huge.begin(), huge.end());
  cases.push_back({"counts overflow", with_payload(three_huge)});
  cases.push_back({"run past the end", with_payload({0xff, 0xff, 0xff, 0x0f})});  // -2^27ish zeros
  cases.push_back({"cut-off count", with_payload({0x80, 0x80})});
  // 33 * 1024 steps for 1 ns .. 1 h at 3 digits; one count more.
  std::vector<std::uint8_t> too_many{0xff, 0xff, 0x0f};  // a run of 2^17 / ... see below
  {
    const std::int64_t steps = static_cast<std::int64_t>(h.counts().size());
    std::uint64_t z = (static_cast<std::uint64_t>(-steps) << 1) ^ ~std::uint64_t{0};
    std::vector<std::uint8_t> w;
    while (z >= 0x80) {
      w.push_back(static_cast<std::uint8_t>((z & 0x7f) | 0x80));
      z >>= 7;
    }
    w.push_back(static_cast<std::uint8_t>(z));
    w.push_back(2);  // a count of 1 after every step
    cases.push_back({"count past the last step", with_payload(w)});
  }

  // A zip bomb: a header stating a small payload, then far more zeros
  // (deflate packs 1 GiB of them in about 1 MiB; 16 MiB show the stop);
  // and one that states its size honestly, past what the layout allows.
  {
    std::vector<std::uint8_t> bomb(plain.begin(), plain.begin() + 40);
    bomb.resize(40 + (std::size_t{16} << 20), 0);
    cases.push_back({"zip bomb", deflated(bomb)});
    std::vector<std::uint8_t> stated = bomb;
    const std::uint32_t n = 16u << 20;
    stated[4] = std::uint8_t(n >> 24), stated[5] = std::uint8_t(n >> 16), stated[6] = 0, stated[7] = 0;
    cases.push_back({"zip bomb stating its size", deflated(stated)});
  }

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto d = io::decode(c.bytes);
    EXPECT_FALSE(d);
    EXPECT_TRUE(d.error.starts_with("refused: ")) << d.error;
  }
  EXPECT_FALSE(io::from_base64("HISTF!!!"));
  EXPECT_FALSE(io::from_base64("A"));
}

TEST(HistogramIo, ReasonsSayWhat) {
  const auto plain = io::encode(sample());
  EXPECT_EQ(io::decode(std::vector<std::uint8_t>(plain.begin(), plain.begin() + 20)).error,
            "refused: truncated: the header needs 40 bytes");
  auto wrong = plain;
  wrong[0] = 0;
  EXPECT_EQ(io::decode(wrong).error, "refused: not a histogram encoding (cookie)");
  io::Decode_limits tight;
  tight.max_counts = 1000;
  EXPECT_EQ(io::decode(plain, tight).error, "refused: the layout needs more counts than the limit");
}

TEST(HistogramIo, LogsRoundTrip) {
  Histogram a = sample();
  Histogram b{Span{1}, Span::hour, 3};
  b.record(Span::millisecond, 10);
  std::string log;
  io::write_log_header(log, 1700000000.5);
  EXPECT_TRUE(io::write_log_interval(log, 0.127, 1.0, a));
  EXPECT_TRUE(io::write_log_interval(log, 1.127, 1.0, b, "db"));
  EXPECT_FALSE(io::write_log_interval(log, 2, 1, b, "a,b"));
  EXPECT_TRUE(log.starts_with("#[Histogram log format version 1.3]\n#[StartTime: 1700000000.500 (seconds since epoch)]\n"
                              "\"StartTimestamp\",\"Interval_Length\",\"Interval_Max\",\"Interval_Compressed_Histogram\"\n"
                              "0.127,1.000,3000000.000,HISTF"))
      << log;
  EXPECT_NE(log.find("\nTag=db,1.127,1.000,1.000,HISTF"), std::string::npos) << log;
  const io::Log read = io::read_log(log);
  ASSERT_TRUE(read) << read.error;
  ASSERT_EQ(read.intervals.size(), 2u);
  EXPECT_EQ(read.start_seconds, 1700000000.5);
  EXPECT_EQ(read.intervals[0].tag, "");
  EXPECT_EQ(read.intervals[0].start_seconds, 0.127);
  expect_same_counts(read.intervals[0].histogram, a);
  EXPECT_EQ(read.intervals[1].tag, "db");
  EXPECT_EQ(read.intervals[1].histogram.total_count(), 10u);

  const io::Log bad = io::read_log(log + "1.0,2.0,x,HISTF\n");
  EXPECT_EQ(bad.intervals.size(), 2u);
  EXPECT_EQ(bad.error, "line 6: a start, length or max that is not a number");
  EXPECT_EQ(io::read_log("0,1,1,HISTFAAA\n").error.substr(0, 16), "line 1: refused:");
}

}  // namespace
