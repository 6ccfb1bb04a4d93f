// The encoding's bytes as documented, and the headers other writers put:
// every cookie word size, lowest values just below a power of two, runs
// that end on the last step, limits that count the header.
#include <velk/histogram_io.hpp>

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace codec_bytes_test {

using velk::Histogram;
using velk::Span;
namespace io = velk::histogram_io;
using Bytes = std::vector<std::uint8_t>;

void put32(Bytes& out, std::uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(v >> s));
}
void put64(Bytes& out, std::uint64_t v) {
  for (int s = 56; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(v >> s));
}
void set64(Bytes& out, std::size_t at, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (56 - 8 * i));
}
// ZigZag LEB128, for counts and runs (short ones: at most eight bytes).
void put_word(Bytes& out, std::int64_t w) {
  std::uint64_t v = (static_cast<std::uint64_t>(w) << 1) ^ static_cast<std::uint64_t>(w >> 63);
  while (v >= 0x80) {
    out.push_back(static_cast<std::uint8_t>(v | 0x80));
    v >>= 7;
  }
  out.push_back(static_cast<std::uint8_t>(v));
}
Bytes header(std::uint32_t cookie, std::uint32_t payload, int digits, std::uint64_t lowest, std::uint64_t highest) {
  Bytes out;
  put32(out, cookie);
  put32(out, payload);
  put32(out, 0);
  put32(out, static_cast<std::uint32_t>(digits));
  put64(out, lowest);
  put64(out, highest);
  put64(out, 0x3ff0000000000000u);  // 1.0
  return out;
}
Bytes compressed(const Bytes& plain, std::uint32_t cookie = io::v2_compressed_cookie) {
  uLongf size = compressBound(static_cast<uLong>(plain.size()));
  Bytes z(size);
  EXPECT_EQ(compress2(z.data(), &size, plain.data(), static_cast<uLong>(plain.size()), 6), Z_OK);
  z.resize(size);
  Bytes out;
  put32(out, cookie);
  put32(out, static_cast<std::uint32_t>(size));
  out.insert(out.end(), z.begin(), z.end());
  return out;
}

TEST(Encoding, WritesTheDocumentedBytes) {
  Histogram h{Span{1}, Span{2048}, 1};
  h.record(Span{0});
  h.record(Span{2});  // one empty step before it: written as a count of 0
  h.record(Span{5});  // two before it: a run, written as -2
  Bytes expected = header(0x1c849313, 5, 1, 1, 2048);
  for (const int b : {0x02, 0x00, 0x02, 0x03, 0x02}) expected.push_back(static_cast<std::uint8_t>(b));
  EXPECT_EQ(io::encode(h), expected);
  // And the empty histogram: a header alone.
  EXPECT_EQ(io::encode(Histogram{Span{1}, Span{2048}, 1}), header(0x1c849313, 0, 1, 1, 2048));
}

TEST(Decoding, ReadsEveryCookieWordSizeJavaAccepts) {
  Histogram h{Span{1}, Span::hour, 3};
  h.record(Span{1000}, 3);
  h.record(Span{7000});
  const Bytes plain = io::encode(h);
  for (std::uint8_t nibble = 0; nibble < 16; ++nibble) {
    SCOPED_TRACE(static_cast<int>(nibble));
    Bytes p = plain;
    p[3] = static_cast<std::uint8_t>(0x03 | nibble << 4);
    const io::Decoded d = io::decode(p);
    ASSERT_TRUE(d) << d.error;
    EXPECT_EQ(d.histogram->total_count(), 4u);
    const io::Decoded z = io::decode(compressed(p, 0x1c849304u | std::uint32_t{nibble} << 4));
    ASSERT_TRUE(z) << z.error;
    EXPECT_EQ(z.histogram->value_at_percentile(100), h.highest_equivalent(Span{7000}));
  }
  // Other bases are still refused.
  Bytes other = plain;
  other[3] = 0x05;
  EXPECT_EQ(io::decode(other).error, "refused: not a histogram encoding (cookie)");
}

// Java lays out a lowest value of 2^k - 1 (k >= 48) as though it were 2^k.
TEST(Decoding, ReadsLowestValuesBelowAPowerOfTwoAsJavaMeansThem) {
  for (int k : {48, 50, 53, 56}) {
    SCOPED_TRACE(k);
    const std::uint64_t power = std::uint64_t{1} << k;
    const int digits = k > 50 ? 1 : 3;
    Histogram java_layout{Span{power}, Span{std::uint64_t{1} << 62}, digits};
    java_layout.record(Span{3 * power}, 2);
    java_layout.record(Span{40 * power});
    Bytes bytes = io::encode(java_layout);
    set64(bytes, 16, power - 1);  // as Java writes it
    for (const Bytes& b : {bytes, compressed(bytes)}) {
      const io::Decoded d = io::decode(b);
      ASSERT_TRUE(d) << d.error;
      EXPECT_EQ(d.histogram->lowest_discernible(), Span{power});
      EXPECT_EQ(d.histogram->total_count(), 3u);
      EXPECT_EQ(d.histogram->value_at_percentile(50), java_layout.value_at_percentile(50));
      EXPECT_EQ(d.histogram->max(), java_layout.highest_equivalent(Span{40 * power}));
    }
    // velk's own histogram of that lowest value is written as its smallest
    // step, which both read alike; values keep their size.
    Histogram own{Span{power - 1}, Span{std::uint64_t{1} << 62}, digits};
    own.record(Span{3 * power});
    const io::Decoded back = io::decode(io::encode(own));
    ASSERT_TRUE(back) << back.error;
    EXPECT_EQ(back.histogram->lowest_discernible(), Span{power / 2});
    EXPECT_TRUE(std::ranges::equal(back.histogram->counts(), own.counts()));
    EXPECT_EQ(back.histogram->max(), own.highest_equivalent(Span{3 * power}));
  }
  // Below 2^48 nothing changes.
  Histogram low{Span{(std::uint64_t{1} << 40) - 1}, Span{std::uint64_t{1} << 62}, 3};
  const io::Decoded d = io::decode(io::encode(low));
  ASSERT_TRUE(d);
  EXPECT_EQ(d.histogram->lowest_discernible(), low.lowest_discernible());
}

// A run of empty steps may end exactly on the last step; one past it is
// refused.
TEST(Decoding, ARunMayEndOnTheLastStep) {
  const Histogram layout{Span{1}, Span{2048}, 1};
  const auto steps = static_cast<std::int64_t>(layout.counts().size());
  for (std::int64_t past : {0, 1}) {
    SCOPED_TRACE(past);
    Bytes payload;
    put_word(payload, 1);
    put_word(payload, -(steps - 1 + past));
    Bytes b = header(io::v2_cookie, static_cast<std::uint32_t>(payload.size()), 1, 1, 2048);
    b.insert(b.end(), payload.begin(), payload.end());
    const io::Decoded d = io::decode(b);
    EXPECT_EQ(d.histogram.has_value(), past == 0) << d.error;
    if (past == 1) {
      EXPECT_EQ(d.error, "refused: a run of empty steps passes the last step");
    }
  }
}

// max_encoded_bytes counts the whole encoding, its 40-byte header too.
TEST(Decoding, TheLimitCountsTheHeader) {
  Histogram h;
  for (std::uint64_t v = 1; v < 5000; v += 7) h.record(Span{v * 1000});
  const Bytes plain = io::encode(h);
  const Bytes z = io::encode_compressed(h);
  io::Decode_limits limits;
  limits.max_encoded_bytes = plain.size();
  EXPECT_TRUE(io::decode(plain, limits));
  EXPECT_TRUE(io::decode(z, limits));
  limits.max_encoded_bytes = plain.size() - 1;
  EXPECT_FALSE(io::decode(plain, limits));
  EXPECT_EQ(io::decode(z, limits).error, "refused: the payload is longer than the limit");
}

}  // namespace codec_bytes_test
