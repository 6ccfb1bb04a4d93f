// %timeit's and %time's logic, without the compiler: the options, the loop
// count chosen by time, and the lines printed.

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "input/timeit.hpp"

namespace {

using velk::Span;
using velk_repl::Timeit_request;
using velk_repl::Timeit_result;

Timeit_request asking(std::uint64_t loops, std::uint64_t repeats) {
  Timeit_request r;
  r.loops = loops;
  r.repeats = repeats;
  r.expression = "x";
  return r;
}

TEST(ParseTimeit, OptionsThenTheExpression) {
  struct Case {
    std::string_view argument;
    std::uint64_t loops, repeats;
    std::string_view expression;
    int optimisation = 2;
    std::string_view other = {};
  };
  const Case cases[] = {
      {"f(x)", 0, 7, "f(x)"},
      {"-O0 f(x)", 0, 7, "f(x)", 0},
      {"-n 3 -O1 -r 2 f(x)", 3, 2, "f(x)", 1},
      {"-O2 -O0 f(x)", 0, 7, "f(x)", 0},  // the last one said
      {"-Other", 0, 7, "-Other"},          // an expression
      {"f(x) %% g(x)", 0, 7, "f(x)", 2, "g(x)"},
      {"-r 4 f(\"%%\") %% /* %% */ g('%')", 0, 4, "f(\"%%\")", 2, "/* %% */ g('%')"},
      {"a %%b%%c", 0, 7, "a", 2, "b%%c"},
      // A raw string's delimiter holds no ')': the literal ends at the first ')"'.
      {"std::string(R\"(a(b))\").size()", 0, 7, "std::string(R\"(a(b))\").size()"},
      {"R\"x(a)\")x\" + std::string{\")\"}", 0, 7, "R\"x(a)\")x\" + std::string{\")\"}"},
      // Digit separators are no quotes, odd or even in number.
      {"std::max(1'000, 2)", 0, 7, "std::max(1'000, 2)"},
      {"std::max(1'000'000, 2)", 0, 7, "std::max(1'000'000, 2)"},
      {"0x1'F + 0b1'0'1 + 1'0.5'0 + 'a'", 0, 7, "0x1'F + 0b1'0'1 + 1'0.5'0 + 'a'"},
      {"  -n 100 -r 3  f(x) + 1 ", 100, 3, "f(x) + 1"},
      {"-n100 -r3 f(x)", 100, 3, "f(x)"},
      {"-r 2 -n 5 v.size()", 5, 2, "v.size()"},
      {"-x", 0, 7, "-x"},                   // not an option: an expression
      {"-n 2 -nothing", 2, 7, "-nothing"},  // nor is this
      {"-- -n", 0, 7, "-n"},
      {"--x", 0, 7, "--x"},
      {"-n 1000000000000 -r 1000 0", 1'000'000'000'000, 1000, "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argument);
    const auto parsed = velk_repl::parse_timeit(c.argument);
    ASSERT_TRUE(std::holds_alternative<Timeit_request>(parsed)) << std::get<std::string>(parsed);
    const Timeit_request& r = std::get<Timeit_request>(parsed);
    EXPECT_EQ(r.loops, c.loops);
    EXPECT_EQ(r.repeats, c.repeats);
    EXPECT_EQ(r.expression, c.expression);
    EXPECT_EQ(r.optimisation, c.optimisation);
    EXPECT_EQ(r.other, c.other);
  }
}

TEST(ParseTimeit, RefusesWrongCountsAndNoExpression) {
  struct Case {
    std::string_view argument, says;
  };
  const Case cases[] = {
      {"", "%timeit needs an expression to time"},
      {"-n 10", "%timeit needs an expression to time"},
      {"-n 0 f()", "%timeit -n takes a number of loops from 1 to 1000000000000, not 0"},
      {"-n 1000000000001 f()", "%timeit -n takes a number of loops from 1 to 1000000000000, not 1000000000001"},
      {"-r 1001 f()", "%timeit -r takes a number of repeats from 1 to 1000, not 1001"},
      {"-r 3x f()", "%timeit -r takes a number of repeats from 1 to 1000, not 3x"},
      {"-n", "%timeit -n takes a number of loops from 1 to 1000000000000"},
      {"-n 99999999999999999999999 f()",
       "%timeit -n takes a number of loops from 1 to 1000000000000, not 99999999999999999999999"},
      // What would reach out of the loop's own function, or leave it open.
      {"}", "%timeit takes an expression whose brackets, comments and literals close within it, not }"},
      {"1; }; int f() { return 2; } void g() { (void)0",
       "%timeit takes an expression whose brackets, comments and literals close within it, not 1; }; int f() { "
       "return 2; } void g() { (void)0"},
      {"f(", "%timeit takes an expression whose brackets, comments and literals close within it, not f("},
      {"x /* y", "%timeit takes an expression whose brackets, comments and literals close within it, not x /* y"},
      {"-n 5 R\"({)\" + std::string{\")\"}", {}},
      {"-O3 f()", "%timeit -O takes 0, 1 or 2, not 3"},
      {"-O22 f()", "%timeit -O takes 0, 1 or 2, not 22"},
      {"f() %%", "%timeit needs an expression on each side of %%"},
      {"%% f()", "%timeit needs an expression on each side of %%"},
      {"f() %% g(", "%timeit takes an expression whose brackets, comments and literals close within it, not g("},
      {"f( %% g()", "%timeit takes an expression whose brackets, comments and literals close within it, not f( %% g()"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argument);
    const auto parsed = velk_repl::parse_timeit(c.argument);
    if (c.says.data() == nullptr) {  // accepted: brackets in a literal do not count
      EXPECT_TRUE(std::holds_alternative<Timeit_request>(parsed));
      continue;
    }
    ASSERT_TRUE(std::holds_alternative<std::string>(parsed));
    EXPECT_EQ(std::get<std::string>(parsed), c.says);
  }
}

// A loop that takes `per_loop` ns a pass, recording the counts it is asked.
struct Fake_loop {
  std::uint64_t per_loop;
  std::vector<std::uint64_t> asked;
  std::optional<std::size_t> stop_at;  // the call that Ctrl-C stops
  std::optional<Span> operator()(std::uint64_t loops) {
    asked.push_back(loops);
    if (stop_at && asked.size() - 1 == *stop_at) return std::nullopt;
    return Span{loops * per_loop};
  }
};

TEST(TimeLoops, ChoosesTheFirstCountOfOneTwoFiveWhoseRepeatTakesTheLeastTime) {
  struct Case {
    std::uint64_t per_loop;
    std::vector<std::uint64_t> tried;  // then the repeats, each of the last
  };
  const Case cases[] = {
      {300'000'000, {1}},                          // one pass is enough
      {200'000'000, {1}},                          // exactly the least
      {199'999'999, {1, 2}},
      {40'000'000, {1, 2, 5}},                     // 5 passes: exactly 0.2 s
      {39'999'999, {1, 2, 5, 10}},
      {1000, {1, 2, 5, 10, 20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000, 50000, 100000, 200000}},
      {0, {}},                                     // stops at 10^10 loops
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.per_loop);
    Fake_loop loop{c.per_loop, {}, {}};
    const std::optional<Timeit_result> r =
        velk_repl::time_loops(asking(0, 3), [&](std::uint64_t n) { return loop(n); });
    ASSERT_TRUE(r);
    std::vector<std::uint64_t> tried = c.tried;
    if (c.per_loop == 0) {
      for (std::uint64_t decade = 1; decade <= 1'000'000'000; decade *= 10) tried.insert(tried.end(), {decade, 2 * decade, 5 * decade});
      tried.push_back(10'000'000'000);
    }
    const std::uint64_t chosen = tried.back();
    EXPECT_EQ(r->loops, chosen);
    tried.insert(tried.end(), 3, chosen);
    EXPECT_EQ(loop.asked, tried);
    EXPECT_EQ(r->runs, std::vector<Span>(3, Span{chosen * c.per_loop}));
  }
}

TEST(TimeLoops, AGivenCountIsUsedAsItIsAndAStopEndsEverything) {
  Fake_loop given{1, {}, {}};
  const auto r = velk_repl::time_loops(asking(50, 2), [&](std::uint64_t n) { return given(n); });
  ASSERT_TRUE(r);
  EXPECT_EQ(given.asked, (std::vector<std::uint64_t>{50, 50}));

  for (const std::size_t stop : {0U, 2U, 4U}) {  // while choosing, at the first repeat, at the last
    SCOPED_TRACE(stop);
    Fake_loop stopped{100'000'000, {}, stop};
    EXPECT_FALSE(velk_repl::time_loops(asking(0, 3), [&](std::uint64_t n) { return stopped(n); }));
    EXPECT_EQ(stopped.asked.size(), stop + 1) << "ran on after the stop";
  }
}

// A time per loop is the whole time over the loops, exactly, with three
// significant digits, rounded up.
TEST(PerLoopText, ExactFractionOfTheWholeTimeRoundedUpToThreeDigits) {
  struct Case {
    std::uint64_t ns, loops;
    std::string_view text;
  };
  constexpr std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
  const Case cases[] = {
      {0, 1, "0ns"},
      {0, 1'000'000'000'000, "0ns"},
      {0, 0, "0ns"},                     // no loops read as one
      {7, 0, "7ns"},
      // Below 1 ns: to the picosecond, the least above zero 0.001ns.
      {342, 1000, "0.342ns"},
      {3421, 10000, "0.343ns"},          // 0.3421 ns
      {1, 1000, "0.001ns"},
      {1, 1'000'000'000'000, "0.001ns"},  // 10^-12 ns
      {50, 1000, "0.05ns"},
      {999, 1000, "0.999ns"},
      {9991, 10000, "1ns"},              // 0.9991 ns: 1.00 at three digits
      {9995, 10000, "1ns"},
      {1, 1, "1ns"},
      // From 1 ns to 100 ns: three digits.
      {1001, 1000, "1.01ns"},
      {1999, 1000, "2ns"},               // 1.999 ns: 2.00, never 1ns
      {1234, 1000, "1.24ns"},
      {3841, 1000, "3.85ns"},
      {25, 10, "2.5ns"},
      {9999, 1000, "10ns"},              // 9.999 ns: 10.0, not 10.00
      {10'001, 1000, "10.1ns"},
      {12'345, 1000, "12.4ns"},
      {99'900, 1000, "99.9ns"},
      {99'901, 1000, "100ns"},           // 99.901 ns: 100 at three digits
      {99'999, 1000, "100ns"},
      // From 100 ns on: velk's printer, of the nanoseconds rounded up.
      {100, 1, "100ns"},
      {999'000, 1000, "999ns"},
      {999'001, 1000, "1μs"},            // 999.001 ns
      {999'500, 1000, "1μs"},            // 999.5 ns
      {1'001'000, 1000, "1.01μs"},
      {1'234'567, 1, "1.24ms"},
      {most, 1, "584a198d"},
      {most, 1000, "213d13h"},
      // Loops past where picoseconds fit in 64 bits: whole nanoseconds, still up.
      {3, most, "1ns"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.ns) + " ns over " + std::to_string(c.loops) + " loops");
    EXPECT_EQ(velk_repl::per_loop_text(Span{c.ns}, c.loops), c.text);
  }
}

// Below 100 ns: never less than the time a loop took, and less than one
// step of the last digit written above it.
TEST(PerLoopText, NeverReadsLessThanTheLoopsTookNorAStepMore) {
  for (const std::uint64_t loops : {1ULL, 3ULL, 7ULL, 1000ULL, 9999ULL, 1'000'000ULL}) {
    for (std::uint64_t ns = 0; ns < 100 * loops; ns += 1 + ns / 97 + loops / 1000) {
      const std::string text = velk_repl::per_loop_text(Span{ns}, loops);
      SCOPED_TRACE(std::to_string(ns) + " ns over " + std::to_string(loops) + " loops: " + text);
      ASSERT_TRUE(text.ends_with("ns"));
      const std::string number = text.substr(0, text.size() - 2);
      const std::size_t point = number.find('.');
      const std::size_t decimals = point == std::string::npos ? 0 : number.size() - point - 1;
      std::string digits = number;
      if (point != std::string::npos) digits.erase(point, 1);
      ASSERT_LE(digits.find_first_not_of('0') == std::string::npos ? 0 : digits.size() - digits.find_first_not_of('0'), 3U);
      std::uint64_t ps = std::stoull(digits);
      for (std::size_t i = decimals; i < 3; ++i) ps *= 10;
      // One step of the third significant digit.
      const std::uint64_t step = ps < 1000 ? 1 : ps < 10'000 ? 10 : 100;
      EXPECT_GE(ps * loops, ns * 1000) << "reads less than the loops took";
      if (ns != 0) {
        EXPECT_LT((ps - step) * loops, ns * 1000) << "more than a step above";
      }
    }
  }
}

TEST(DescribeTimeit, MeanDeviationAndBestPerLoopRoundedUp) {
  struct Case {
    std::uint64_t loops;
    std::vector<std::uint64_t> runs;
    std::string_view line;
  };
  const Case cases[] = {
      // Equal runs deviate by nothing at all.
      {100000, std::vector<std::uint64_t>(7, 125'000'000),
       "1.25μs \xc2\xb1 0ns per loop (-O2, mean \xc2\xb1 std. dev. of 7 runs, 100000 loops each; best 1.25μs)\n"},
      // Mean 1001/1000 ns a loop: 1.01ns, never 1ns; the runs deviate by
      // 1 ns, 0.001 ns a loop.
      {1000, {1000, 1002}, "1.01ns \xc2\xb1 0.001ns per loop (-O2, mean \xc2\xb1 std. dev. of 2 runs, 1000 loops each; best 1ns)\n"},
      // Below a nanosecond a loop: the whole runs summarised, then divided.
      {100'000'000, {34'200'000, 34'300'000, 34'100'000},
       "0.342ns \xc2\xb1 0.001ns per loop (-O2, mean \xc2\xb1 std. dev. of 3 runs, 100000000 loops each; best 0.341ns)\n"},
      // Runs of 10, 20, 30 μs: mean 20 μs, population deviation 8.165 μs.
      {1, {10'000, 20'000, 30'000}, "20μs \xc2\xb1 8.17μs per loop (-O2, mean \xc2\xb1 std. dev. of 3 runs, 1 loop each; best 10μs)\n"},
      {1, {5}, "5ns \xc2\xb1 0ns per loop (-O2, mean \xc2\xb1 std. dev. of 1 run, 1 loop each; best 5ns)\n"},
      // Slowest over 4 times the fastest, and over 1 μs a loop: said.
      {10, {10'000, 10'000, 41'000},
       "2.04μs \xc2\xb1 1.47μs per loop (-O2, mean \xc2\xb1 std. dev. of 3 runs, 10 loops each; best 1μs)\n"
       "The slowest run took 4.10 times as long as the fastest: an intermediate result may be cached, or the "
       "machine was busy.\n"},
      // Exactly 4 times: not said; over 4 times but only 1 μs a loop: not said.
      {10, {10'000, 40'000}, "2.5μs \xc2\xb1 1.5μs per loop (-O2, mean \xc2\xb1 std. dev. of 2 runs, 10 loops each; best 1μs)\n"},
      // Best 1999 ns over 1000 loops: 1.999 ns a loop, shown as 2ns, never 1ns.
      {1000, {1999, 2001}, "2ns \xc2\xb1 0.001ns per loop (-O2, mean \xc2\xb1 std. dev. of 2 runs, 1000 loops each; best 2ns)\n"},
      {1000, {1999, 1999}, "2ns \xc2\xb1 0ns per loop (-O2, mean \xc2\xb1 std. dev. of 2 runs, 1000 loops each; best 2ns)\n"},
      {10, {2'000, 10'000}, "600ns \xc2\xb1 400ns per loop (-O2, mean \xc2\xb1 std. dev. of 2 runs, 10 loops each; best 200ns)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Timeit_result r{c.loops, {}};
    for (const std::uint64_t ns : c.runs) r.runs.emplace_back(ns);
    EXPECT_EQ(velk_repl::describe(r, 2), c.line);
  }
  Timeit_result r{10, {Span{100}}};
  EXPECT_EQ(velk_repl::describe(r, 0), "10ns \xc2\xb1 0ns per loop (-O0, mean \xc2\xb1 std. dev. of 1 run, 10 loops each; best 10ns)\n");
}

// Two expressions in turns, at one loop count: the smaller of the two
// that time chooses.
TEST(TimeTwo, InTurnsAtOneCount) {
  Fake_loop slow{100'000'000, {}, {}};  // chooses 2
  Fake_loop fast{1'000'000, {}, {}};    // would choose 200
  const auto r = velk_repl::time_two(asking(0, 3), [&](std::uint64_t n) { return slow(n); },
                                     [&](std::uint64_t n) { return fast(n); });
  ASSERT_TRUE(r);
  EXPECT_EQ(r->first.loops, 2U);
  EXPECT_EQ(r->second.loops, 2U);
  EXPECT_EQ(slow.asked, (std::vector<std::uint64_t>{1, 2, 2, 2, 2}));
  EXPECT_EQ(fast.asked.back(), 2U);
  EXPECT_EQ(r->first.runs, std::vector<Span>(3, Span{200'000'000}));
  EXPECT_EQ(r->second.runs, std::vector<Span>(3, Span{2'000'000}));

  Fake_loop stopped{1, {}, 1};
  EXPECT_FALSE(velk_repl::time_two(asking(5, 3), [&](std::uint64_t n) { return slow(n); },
                                   [&](std::uint64_t n) { return stopped(n); }));
  EXPECT_EQ(stopped.asked.size(), 2U);
}

// Whether two expressions differ is the library's comparison of their runs.
TEST(DescribeComparison, DifferCannotTellOrTooFewRuns) {
  const auto runs = [](std::vector<std::uint64_t> ns) {
    Timeit_result r{1, {}};
    for (const std::uint64_t n : ns) r.runs.emplace_back(n);
    return r;
  };
  const Timeit_result twice = runs({200, 202, 204, 206, 208, 210, 212});
  const Timeit_result once = runs({100, 101, 102, 103, 104, 105, 106});
  const std::string differ = velk_repl::describe_comparison(twice, once, "f()", "g()");
  EXPECT_TRUE(differ.starts_with("'f()' takes 2 times as long as 'g()' (95% interval ")) << differ;
  EXPECT_TRUE(differ.ends_with(": they differ.\n")) << differ;
  const Timeit_result mixed = runs({101, 106, 100, 105, 102, 104, 103});
  const std::string same = velk_repl::describe_comparison(mixed, once, "f()", "g()");
  EXPECT_TRUE(same.starts_with("'f()' takes 1 times as long as 'g()'")) << same;
  EXPECT_TRUE(same.ends_with(": they cannot be told apart.\n")) << same;
  EXPECT_EQ(velk_repl::describe_comparison(runs({2, 2}), runs({1, 1}), "f()", "g()"),
            "Too few runs to tell 'f()' and 'g()' apart: at least 4 each (-r).\n");
}

TEST(DescribeTime, CpuAndWallTime) {
  EXPECT_EQ(velk_repl::describe_time(Span{1'310'000}, {Span{1'200'000}, Span{0}}),
            "CPU times: user 1.2ms, sys 0ns, total 1.2ms\nWall time: 1.31ms (running its -O0 code, not compiling it)\n");
  EXPECT_EQ(velk_repl::describe_time(Span{90'000'000'000}, {Span{59'000'000'000}, Span{1'000'000'001}}),
            "CPU times: user 59s, sys 1.01s, total 1min1s\nWall time: 1min30s (running its -O0 code, not compiling it)\n");
}

}  // namespace
