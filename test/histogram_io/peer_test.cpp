// Round trips through an implementation that none of us wrote, both ways:
// a histogram recorded here and decoded there, and one recorded there and
// decoded here, give the same count, min, max and percentiles, and the
// same count in every step (each side encodes what it decoded, and the
// other compares it step for step).  velk_test::build::peer is the peer's
// command line, its words separated by '|'.
#include <velk/histogram_io.hpp>

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "build_paths.hpp"
#include "run.hpp"

namespace {

using velk::Histogram;
using velk::Span;
namespace io = velk::histogram_io;

std::vector<std::string> peer(std::vector<std::string> args) {
  std::vector<std::string> argv;
  std::stringstream words{velk_test::build::peer};
  for (std::string w; std::getline(words, w, '|');) argv.push_back(w);
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

// "key value" lines.
std::map<std::string, std::string> fields(const std::string& out) {
  std::map<std::string, std::string> m;
  std::istringstream in{out};
  for (std::string line; std::getline(in, line);) {
    const auto space = line.find(' ');
    if (space != std::string::npos) m[line.substr(0, space)] = line.substr(space + 1);
  }
  return m;
}

// What the peer says must be what velk says of the same histogram as
// decoded (min and max at their steps' bounds, as the format keeps them).
void expect_description(const std::map<std::string, std::string>& said, const Histogram& h) {
  EXPECT_EQ(said.at("total"), std::to_string(h.total_count()));
  EXPECT_EQ(said.at("min"), std::to_string(Span::to_uint64_ns(h.lowest_equivalent(h.min()))));
  EXPECT_EQ(said.at("max"), std::to_string(Span::to_uint64_ns(h.highest_equivalent(h.max()))));
  const std::pair<const char*, double> ps[] = {{"p50.0", 50}, {"p90.0", 90}, {"p99.0", 99}, {"p99.9", 99.9}, {"p100.0", 100}};
  for (const auto& [key, p] : ps)
    EXPECT_EQ(said.at(key), std::to_string(Span::to_uint64_ns(h.highest_equivalent(h.value_at_percentile(p))))) << key;
}

// Distributions with a count whose percentiles above are whole ranks, so
// that every implementation's rounding of the rank agrees.
std::vector<std::pair<std::uint64_t, std::uint64_t>> sample(int which) {
  std::mt19937_64 g{static_cast<std::uint64_t>(which)};
  std::vector<std::pair<std::uint64_t, std::uint64_t>> v;
  if (which == 0) {
    std::lognormal_distribution<double> d{11.0, 1.5};
    for (int i = 0; i < 10000; ++i) v.emplace_back(1 + static_cast<std::uint64_t>(std::min(d(g), 3.0e12)), 1);
  } else if (which == 1) {
    v.emplace_back(1, 5000);
    v.emplace_back(3599999999999, 4000);
    v.emplace_back(777777, 1000);
  } else {
    for (std::uint64_t i = 1; i <= 1000; ++i) v.emplace_back(i * 1000003, 10);
  }
  return v;
}

class Peer : public testing::TestWithParam<int> {};

TEST_P(Peer, DecodesWhatVelkEncodes) {
  Histogram h{Span{1}, Span::hour, 3};
  for (const auto& [v, c] : sample(GetParam())) h.record(Span{v}, c);
  const auto out = velk_test::run({.argv = peer({"describe"}), .input = io::to_base64(h) + "\n"});
  ASSERT_EQ(out.status, 0) << out.err;
  const auto said = fields(out.out);
  const auto decoded = io::from_base64(io::to_base64(h));
  ASSERT_TRUE(decoded);
  expect_description(said, *decoded.histogram);
  const auto back = io::from_base64(said.at("encoded"));
  ASSERT_TRUE(back) << back.error;
  EXPECT_TRUE(std::ranges::equal(back.histogram->counts(), h.counts()));
}

TEST_P(Peer, VelkDecodesWhatThePeerEncodes) {
  std::string input;
  Histogram h{Span{1}, Span::hour, 3};
  for (const auto& [v, c] : sample(GetParam())) {
    input += std::to_string(v) + " " + std::to_string(c) + "\n";
    h.record(Span{v}, c);
  }
  const auto out = velk_test::run({.argv = peer({"record", "1", "3600000000000", "3"}), .input = input});
  ASSERT_EQ(out.status, 0) << out.err;
  const auto said = fields(out.out);
  const auto decoded = io::from_base64(said.at("encoded"));
  ASSERT_TRUE(decoded) << decoded.error;
  EXPECT_TRUE(std::ranges::equal(decoded.histogram->counts(), h.counts()));
  expect_description(said, *decoded.histogram);
  expect_description(said, h);
}

// The levels of velk's percentile table are the peer's, line for line:
// the same percentile, the same count at or below; the value the same step's
// top, or velk's exact largest value where that is lower.
TEST_P(Peer, PercentileTableHasThePeersLevels) {
  std::string input;
  Histogram h{Span{1}, Span::hour, 3};
  for (const auto& [v, c] : sample(GetParam())) {
    input += std::to_string(v) + " " + std::to_string(c) + "\n";
    h.record(Span{v}, c);
  }
  const auto out = velk_test::run({.argv = peer({"table", "1", "3600000000000", "3"}), .input = input});
  ASSERT_EQ(out.status, 0) << out.err;
  struct Line {
    double value;
    std::string percentile;
    std::uint64_t count;
  };
  std::vector<Line> theirs;
  std::istringstream in{out.out};
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields{line};
    Line l{};
    if (line.empty() || line[0] == '#' || !(fields >> l.value >> l.percentile >> l.count)) continue;
    theirs.push_back(l);
  }
  const auto ours = h.percentiles(5);
  ASSERT_EQ(ours.size(), theirs.size()) << out.out;
  for (std::size_t i = 0; i < ours.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "line " << i << ": " << theirs[i].percentile);
    // The same level; its twelfth decimal may round the other way.
    EXPECT_NEAR(ours[i].percentile / 100.0, std::stod(theirs[i].percentile), 1.5e-12);
    EXPECT_EQ(ours[i].count_at_or_below, theirs[i].count);
    const auto value = static_cast<double>(Span::to_uint64_ns(ours[i].value));
    if (value < theirs[i].value) {
      EXPECT_EQ(ours[i].value, h.max());
    } else {
      EXPECT_EQ(value, theirs[i].value);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Distributions, Peer, testing::Values(0, 1, 2));

// Lowest values just below a power of two, where the peer's layout is
// computed in doubles: what it encodes, velk reads as it means it, and what
// velk encodes, it reads as velk means it.
#ifndef VELK_PEER_HOLDS_64_BITS
#define VELK_PEER_HOLDS_64_BITS 0
#endif

TEST(PeerLayouts, LowestValuesJustBelowAPowerOfTwo) {
  if (!VELK_PEER_HOLDS_64_BITS) GTEST_SKIP() << "this peer holds values as doubles";
  for (int k : {40, 47, 48, 49, 52, 53, 54, 56}) {
    const std::uint64_t lowest = (std::uint64_t{1} << k) - 1;
    const int digits = k > 50 ? 1 : 2;
    SCOPED_TRACE(testing::Message() << "2^" << k << " - 1, " << digits << " digits");
    const std::uint64_t highest = std::uint64_t{1} << 62;
    std::string input;
    Histogram h{Span{lowest}, Span{highest}, digits};
    for (std::uint64_t m : {3u, 5u, 17u, 100u, 101u}) {
      input += std::to_string(m << k) + " 1\n";
      h.record(Span{m << k});
    }
    const auto out = velk_test::run(
        {.argv = peer({"record", std::to_string(lowest), std::to_string(highest), std::to_string(digits)}),
         .input = input});
    ASSERT_EQ(out.status, 0) << out.err;
    const auto said = fields(out.out);
    const auto decoded = io::from_base64(said.at("encoded"));
    ASSERT_TRUE(decoded) << decoded.error;
    expect_description(said, *decoded.histogram);
    // velk's own histogram, through the peer.
    const auto back = velk_test::run({.argv = peer({"describe"}), .input = io::to_base64(h) + "\n"});
    ASSERT_EQ(back.status, 0) << back.err;
    const auto decoded_own = io::from_base64(io::to_base64(h));
    ASSERT_TRUE(decoded_own);
    expect_description(fields(back.out), *decoded_own.histogram);
  }
}

// The peer's log writer, for histograms whose times were never set.
TEST(PeerLogs, AnUntimedLogIsReadWhole) {
  if (!VELK_PEER_HOLDS_64_BITS) GTEST_SKIP() << "this peer writes no logs";
  const auto out = velk_test::run({.argv = peer({"untimed-log"})});
  ASSERT_EQ(out.status, 0) << out.err;
  io::Log_reader r{out.out};
  std::vector<std::uint64_t> maxima;
  while (r.next() == io::Log_reader::Status::interval) maxima.push_back(Span::to_uint64_ns(r.interval().histogram.max()));
  EXPECT_EQ(r.status(), io::Log_reader::Status::end) << r.error() << "\n" << out.out;
  EXPECT_EQ(maxima.size(), 2u);
}

}  // namespace
