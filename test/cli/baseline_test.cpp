// baseline.cpp: reading a saved series back (velk's report or hyperfine's
// layout), refusing what would mislead, and reading a file with a bound.
#include "baseline.hpp"
#include "time_test_support.hpp"
#include "temp_dir.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace baseline_test {

using namespace time_test;

TEST(CliBaselineTest, ReadsAReportsResults) {
  std::string why;
  const auto b = velk_cli::baseline_of(
      R"({"results":[{"name":"sleep 0.01","real":{"median":5,"times":[4,5,6]}},{"name":"x","real":null}],"p":0.5})",
      why);
  ASSERT_TRUE(b) << why;
  ASSERT_EQ(b->size(), 1U);
  EXPECT_EQ((*b)[0].name, "sleep 0.01");
  EXPECT_EQ((*b)[0].real, (Counts{4, 5, 6}));
  for (const char* bad : {"", "{}", "[1]", R"({"results":[]})", R"({"results":[{"name":"a"}]})",
                          R"({"results":[{"name":"a","real":{"times":[1.5]}}]})", R"({"results":[{"name":"a","real":{"times":[-1]}}]})"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(velk_cli::baseline_of(bad, why));
    EXPECT_FALSE(why.empty());
  }
}

// hyperfine's files (and velk's --export-json, in their layout) are
// baselines too: times in seconds, each to the nearest nanosecond.
TEST(CliBaselineTest, ReadsHyperfinesLayout) {
  std::string why;
  const auto b = velk_cli::baseline_of(
      R"({"results":[{"command":"sleep 0.01","mean":0.02,"times":[0.022493324000000002,1e-9,4e-10,0.5]}]})", why);
  ASSERT_TRUE(b) << why;
  ASSERT_EQ(b->size(), 1U);
  EXPECT_EQ((*b)[0].name, "sleep 0.01");
  EXPECT_EQ((*b)[0].real, (Counts{22493324, 1, 1, 500000000}));
  struct Case {
    const char* text;
    const char* why;
  };
  const Case cases[] = {
      {R"({"results":[{"command":"a","times":[0]}]})", "not a number of seconds above 0"},
      {R"({"results":[{"command":"a","times":[-0.5]}]})", "not a number of seconds above 0"},
      {R"({"results":[{"command":"a","times":["0.5"]}]})", "not a number of seconds above 0"},
      {R"({"results":[{"command":"a","times":[1e300]}]})", "not a number of seconds above 0"},
      {R"({"results":[{"command":"a","times":[null]}]})", "not a number of seconds above 0"},
      {R"({"results":[{"command":7,"times":[1]}]})", "without its command or times"},
      {R"({"results":[{"command":"a","times":{}}]})", "without its command or times"},
      {R"({"results":[{"command":"a","times":[]}]})", "no command with times in it"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_FALSE(velk_cli::baseline_of(c.text, why));
    EXPECT_NE(why.find(c.why), std::string::npos) << why;
  }
}

// Beside the values compared, the times a file holds, to be shown beside
// the command's: a baseline of instructions keeps its real times apart
// from its counts, and times that are not counts are left out, not read.
TEST(CliBaselineTest, KeepsTheTimesToShowApartFromTheValuesCompared) {
  std::string why;
  const auto b = velk_cli::baseline_of(
      R"({"metric":"instructions","method":"valgrind-callgrind","results":[)"
      R"({"name":"a","real":{"times":[40,50,60]},"user":{"times":[0,1,2]},"sys":{"times":[1,-2,3]},)"
      R"("metric_values":[7000,7001,7002]}]})",
      why);
  ASSERT_TRUE(b) << why;
  const velk_cli::Baseline_entry& e = b->at(0);
  EXPECT_EQ(e.real, (Counts{7000, 7001, 7002}));
  EXPECT_EQ(e.real_ns, (Counts{40, 50, 60}));
  EXPECT_EQ(e.user_ns, (Counts{0, 1, 2}));
  EXPECT_TRUE(e.sys_ns.empty());
  // Compared: the counts are the metric's, the real times what is drawn.
  velk_cli::Measured m = measured("a", {45, 55, 65});
  for (std::size_t i = 0; i < 3; ++i) m.runs[i].instructions = 7100 + i;
  const auto r = velk_cli::compare_with_baseline({m}, *b, 0.05, 0.002, velk_cli::Metric::instructions);
  ASSERT_EQ(r.comparisons.size(), 1U);
  const auto& c = r.comparisons[0];
  EXPECT_EQ(c.baseline_real, (Counts{40, 50, 60}));
  EXPECT_EQ(velk::Span::to_uint64_ns(c.baseline_figures.median), 50U);
  EXPECT_EQ(velk::Span::to_uint64_ns(c.baseline_metric.median), 7001U);
  ASSERT_TRUE(c.baseline_user);
  EXPECT_EQ(velk::Span::to_uint64_ns(c.baseline_user->max), 2U);
  EXPECT_FALSE(c.baseline_sys);
  // hyperfine's layout holds real times only.
  const auto h = velk_cli::baseline_of(R"({"results":[{"command":"a","times":[1e-6,2e-6]}]})", why);
  ASSERT_TRUE(h) << why;
  EXPECT_EQ(h->at(0).real_ns, (Counts{1000, 2000}));
  EXPECT_TRUE(h->at(0).user_ns.empty());
}

TEST(CliBaselineTest, RefusesWhatWouldMislead) {
  std::string why;
  struct Case {
    std::string text;
    std::string why;
  };
  const Case cases[] = {
      {R"({"results":[{"name":"a","real":{"times":[0]}}]})", "has a time that is not a count"},
      {R"({"results":[{"name":"a","real":{"times":[18446744073709551615]}}]})", "has a time that is not a count"},
      {R"({"results":[{"name":"a","real":{"times":[18446744073709551616]}}]})", "has a time that is not a count"},
      {R"({"results":[{"name":"a","real":{"times":[1e3]}}]})", "has a time that is not a count"},
      {std::string(50000, '[') + std::string(50000, ']'), "nested deeper than 32 levels"},
      {std::string(33, '[') + std::string(33, ']'), "nested deeper than 32 levels"},
      {"{\"results\":[", "not JSON"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 80));
    EXPECT_FALSE(velk_cli::baseline_of(c.text, why));
    EXPECT_NE(why.find(c.why), std::string::npos) << why;
  }
  // Just within the bounds.
  const auto edge = velk_cli::baseline_of(R"({"results":[{"name":"a","real":{"times":[1,18446744073709551614]}}]})", why);
  ASSERT_TRUE(edge) << why;
  EXPECT_EQ((*edge)[0].real, (Counts{1, 18446744073709551614U}));
  EXPECT_FALSE(velk_cli::baseline_of(std::string(32, '[') + std::string(32, ']'), why));
  EXPECT_EQ(why, "not a report of velk time with its results");  // deep enough to be read, then refused

  // A file that never ends is read no further than the bound.
  EXPECT_FALSE(velk_cli::read_bounded("/dev/zero", why));
  EXPECT_EQ(why, "larger than 256 MiB");
}

}  // namespace baseline_test
