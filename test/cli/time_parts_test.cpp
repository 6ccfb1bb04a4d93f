// velk time's parts below its command line: the verdict and the baseline
// comparison on recorded series, the exporters, and the plan of commands
// and parameters.
#include "baseline.hpp"
#include "build_paths.hpp"
#include "exporters.hpp"
#include "output_file.hpp"
#include "report.hpp"
#include "schema_check.hpp"
#include "statistics.hpp"
#include "temp_dir.hpp"
#include "plan.hpp"
#include "time_options.hpp"
#include "verdict.hpp"
#include "wording.hpp"

#include <CLI/CLI.hpp>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <regex>
#include <iterator>
#include <limits>

#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace {

using Counts = std::vector<std::uint64_t>;

// Runs drawn from a log-normal distribution around `median` ns, with a
// spread of 10%: what timing series look like.  Its own generator and
// transform, so that the draws are the same with every standard library.
class Draws {
 public:
  // The same seed gives the same series on each run of the tests. One Draws is shared by all the
  // cases of a test, so adding, removing or reordering calls to series() changes the numbers that
  // later cases get.
  explicit Draws(std::uint64_t seed) : state_{seed} {}
  // Each value takes two uniform draws, which the Box-Muller transform turns into one standard
  // normal z. Then median * exp(0.1 * z) is cut to whole nanoseconds: z = 0 gives the median
  // itself, and z = 1 with a median of 10e6 gives 11051709.
  Counts series(std::size_t n, double median) {
    Counts out;
    for (std::size_t i = 0; i < n; ++i) {
      const double u1 = uniform(), u2 = uniform();
      const double z = std::sqrt(-2 * std::log(u1)) * std::cos(6.283185307179586 * u2);
      out.push_back(static_cast<std::uint64_t>(median * std::exp(0.1 * z)));
    }
    return out;
  }

 private:
  // One step of the SplitMix64 generator: the state moves on by a fixed odd constant, wrapping
  // modulo 2^64, and the shifts and multiplications mix a copy of it. The top 53 bits, as many as
  // a double holds exactly, are scaled by 2^53. The added half keeps the result above 0, where the
  // logarithm in series() would be infinite.
  double uniform() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15U);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9U;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBU;
    z ^= z >> 31;
    return (static_cast<double>(z >> 11) + 0.5) / 9007199254740992.0;  // in (0, 1)
  }
  std::uint64_t state_;
};

// Builds a command as if it had been run, with one Run for each time in real and only the real
// time set. An empty real stands for a command that never ran. The statistics are taken once,
// after the last run is added, so a test that changes m.runs later must compute them again.
velk_cli::Measured measured(const std::string& name, const Counts& real) {
  velk_cli::Measured m;
  m.command.name = name;
  m.command.given = {name};
  for (const std::uint64_t r : real) {
    velk_cli::Run run;
    run.real = r;
    m.runs.push_back(run);
  }
  m.statistics = velk_cli::statistics_of(m.runs);
  return m;
}

// Both series come from one distribution, so a significant result here is a false alarm. At a
// confidence of 95% about one trial in twenty gives one by chance, which is why one in the 20
// trials is let pass. The fixed seed makes the count the same each time.
TEST(CliVerdictTest, SameDistributionIsNoSignificantDifference) {
  Draws draws{20261217};
  int significant = 0;
  for (int i = 0; i < 20; ++i) {
    // The elements of a braced list are evaluated from left to right, so "a" gets the earlier 30
    // draws and "b" the later 30 with every compiler.
    const std::vector<velk_cli::Measured> commands{measured("a", draws.series(30, 10e6)),
                                                   measured("b", draws.series(30, 10e6))};
    const auto v = velk_cli::verdict_of(commands);
    ASSERT_TRUE(v);
    ASSERT_EQ(v->others.size(), 1U);
    significant += v->others[0].significant();
    const velk_cli::Ratio& r = v->others[0].ratio;
    EXPECT_GE(r.estimate, 1);  // against the one with the least median
    EXPECT_LT(r.estimate, 1.1);
  }
  EXPECT_LE(significant, 1);
}

// The true ratio is 20e6 / 10e6 = 2, and the interval has to contain it in all 20 trials. A 95%
// interval may miss the true value now and then, so this strictness rests on the seed: with
// another seed a trial could fail though nothing is broken.
TEST(CliVerdictTest, TwiceAsLongIsSignificantEveryTime) {
  Draws draws{42};
  for (int i = 0; i < 20; ++i) {
    SCOPED_TRACE(i);
    // The slower one first: the verdict still finds the faster.
    const std::vector<velk_cli::Measured> commands{measured("slow", draws.series(10, 20e6)),
                                                   measured("fast", draws.series(10, 10e6))};
    const auto v = velk_cli::verdict_of(commands);
    ASSERT_TRUE(v);
    // fastest and Comparison::command are indices into the vector given to verdict_of, so here 1
    // is "fast" and 0 is "slow". The ratio is the slower one's time over the fastest one's.
    EXPECT_EQ(v->fastest, 1U);
    ASSERT_EQ(v->others.size(), 1U);
    const velk_cli::Comparison& c = v->others[0];
    EXPECT_EQ(c.command, 0U);
    EXPECT_TRUE(c.significant()) << c.test.p;
    EXPECT_LE(c.ratio.low, 2);
    EXPECT_GE(c.ratio.high, 2);
    EXPECT_NEAR(c.ratio.estimate, 2, 0.25);
  }
}

// A verdict needs at least two commands with runs. With only one left there is no verdict at all,
// rather than one with no others.
TEST(CliVerdictTest, CommandsThatNeverRanAreLeftOut) {
  const std::vector<velk_cli::Measured> one{measured("a", {10, 11}), measured("b", {})};
  EXPECT_FALSE(velk_cli::verdict_of(one));
  const std::vector<velk_cli::Measured> three{measured("a", {30, 31, 32}), measured("b", {}),
                                              measured("c", {10, 11, 12})};
  const auto v = velk_cli::verdict_of(three);
  ASSERT_TRUE(v);
  // Leaving out "b" does not renumber the rest: "c" keeps index 2 and "a" index 0, the places they
  // have in the caller's vector.
  EXPECT_EQ(v->fastest, 2U);
  ASSERT_EQ(v->others.size(), 1U);
  EXPECT_EQ(v->others[0].command, 0U);
}

TEST(CliBaselineTest, SlowerBeyondTheThresholdIsARegression) {
  Draws draws{7};
  const Counts base = draws.series(12, 10e6);
  const std::vector<velk_cli::Baseline_entry> baseline{{"sleep 0.01", base}};
  // The threshold is a fraction, not a percentage: 0.05 asks for a ratio past 1.05, and 2.0 for
  // one past 3. The change is judged apart from it, so a command twice as slow is Change::slower
  // under both thresholds but a regression only under the first.
  struct Case {
    double median;
    double threshold;
    velk_cli::Baseline_comparison::Change change;
    bool regression;
  };
  using Change = velk_cli::Baseline_comparison::Change;
  const Case cases[] = {
      {10e6, 0.05, Change::same, false},
      {20e6, 0.05, Change::slower, true},
      {20e6, 2.0, Change::slower, false},  // slower, but within a threshold of 200%
      {5e6, 0.05, Change::faster, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.median << " " << c.threshold);
    const std::vector<velk_cli::Measured> commands{measured("sleep 0.02", draws.series(12, c.median))};
    const auto r = velk_cli::compare_with_baseline(commands, baseline, c.threshold);
    ASSERT_EQ(r.comparisons.size(), 1U);
    EXPECT_EQ(r.comparisons[0].baseline_name, "sleep 0.01");  // by place, the names differing
    EXPECT_EQ(r.comparisons[0].change, c.change);
    EXPECT_EQ(r.comparisons[0].regression, c.regression);
    EXPECT_TRUE(r.unmatched.empty());
  }
}

// Names are matched first, wherever they stand: "c" is the first command but takes the third
// baseline entry. The commands left over then take the entries left over in order, so "x" gets "a"
// and "y" gets "b". Nothing remains for "z", which is reported in unmatched and has no comparison.
TEST(CliBaselineTest, MatchedByNameThenByPlace) {
  const std::vector<velk_cli::Baseline_entry> baseline{{"a", {1, 2, 3}}, {"b", {4, 5, 6}}, {"c", {7, 8, 9}}};
  const std::vector<velk_cli::Measured> commands{measured("c", {7}), measured("x", {1}), measured("y", {2}),
                                                 measured("z", {3})};
  const auto r = velk_cli::compare_with_baseline(commands, baseline, 0.05);
  ASSERT_EQ(r.comparisons.size(), 3U);
  EXPECT_EQ(r.comparisons[0].baseline_name, "c");
  EXPECT_EQ(r.comparisons[1].baseline_name, "a");
  EXPECT_EQ(r.comparisons[2].baseline_name, "b");
  EXPECT_EQ(r.unmatched, std::vector<std::string>{"z"});
}

// A result whose real is null is a command that never ran. It is passed over, so two results give
// one entry, and keys the reader has no use for, such as "p", do no harm.
TEST(CliBaselineTest, ReadsAReportsResults) {
  std::string why;
  const auto b = velk_cli::baseline_of(
      R"({"results":[{"name":"sleep 0.01","real":{"median":5,"times":[4,5,6]}},{"name":"x","real":null}],"p":0.5})",
      why);
  ASSERT_TRUE(b) << why;
  ASSERT_EQ(b->size(), 1U);
  EXPECT_EQ((*b)[0].name, "sleep 0.01");
  EXPECT_EQ((*b)[0].real, (Counts{4, 5, 6}));
  // These differ from a null real: a result with no real key at all, or with a time that is
  // fractional or negative, makes the whole text refused. So does a list of results that is empty.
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
  // 0.022493324000000002 s is 22493324 ns once rounded, the last digits being noise of the double.
  // 4e-10 s is 0.4 ns and would round to 0, but it becomes 1, so that a time above 0 never turns
  // into a zero count, which ratios could not use.
  EXPECT_EQ((*b)[0].real, (Counts{22493324, 1, 1, 500000000}));
  struct Case {
    const char* text;
    const char* why;
  };
  // Three kinds of refusal: a time that is no usable number (0, negative, text, null, or 1e300 s,
  // far past what 64 bits of nanoseconds hold), a field of the wrong type, and a well-formed entry
  // whose list of times is empty.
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

// Options with just the command words set. The other fields keep their defaults, so a test that
// uses this also covers those, as GroupsAndParameters does with a threshold of 5%.
velk_cli::Time_options options(std::vector<std::string> command) {
  velk_cli::Time_options o;
  o.command = std::move(command);
  return o;
}

// Each group between ":::" is planned once for every combination of values, even where it does not
// use a parameter, so "sleep 0.1" comes three times, once for each n. With 2 groups, 3 values of t
// and 3 of n there are 18 commands. The group varies slowest, then the scan, and the list fastest:
// index 10 is group 1, t = 0.1 and the second n.
TEST(CliPlanTest, GroupsAndParameters) {
  velk_cli::Time_options o = options({"sleep", "{t}", ":::", "echo", "{n}-{t}", "{ x }"});
  o.scans = {{"t", "0.1", "0.3"}};
  o.step = "0.1";
  // An empty item between two commas is a value too, so "a,,b" has three values and the middle one
  // puts nothing in place of {n}.
  o.lists = {{"n", "a,,b"}};
  const velk_cli::Plan p = velk_cli::plan(o);
  ASSERT_EQ(p.error, "");
  std::vector<std::string> names;
  for (const auto& c : p.commands) names.push_back(c.name);
  const std::vector<std::string> expected{
      "sleep 0.1", "sleep 0.1", "sleep 0.1", "sleep 0.2", "sleep 0.2", "sleep 0.2", "sleep 0.3", "sleep 0.3",
      "sleep 0.3", "echo a-0.1 '{ x }'", "echo -0.1 '{ x }'", "echo b-0.1 '{ x }'", "echo a-0.2 '{ x }'", "echo -0.2 '{ x }'",
      "echo b-0.2 '{ x }'", "echo a-0.3 '{ x }'", "echo -0.3 '{ x }'", "echo b-0.3 '{ x }'"};
  // The name is text to be shown, so a word with spaces or braces is quoted there. The words that
  // are run, checked further down, have no quotes added.
  EXPECT_EQ(names, expected);
  // A scan's values are numbers; a list's where they read as decimals.
  EXPECT_EQ(p.commands[10].parameters, (std::vector<velk_cli::Parameter>{{"t", "0.1", 0.1}, {"n", "", std::nullopt}}));
  EXPECT_EQ(p.commands[9].parameters.at(1), (velk_cli::Parameter{"n", "a", std::nullopt}));
  // A brace around what cannot be a name is the command's own.
  EXPECT_EQ(p.commands[10].words, (std::vector<std::string>{"echo", "-0.1", "{ x }"}));
  EXPECT_DOUBLE_EQ(p.threshold, 0.05);
}

// Values run from the first bound in equal steps, 1 when none is given, and include the last bound
// only if a step lands on it: 0 to 10 by 4 ends at 8. Each is written with as many decimals as the
// finest of the numbers given, so 0 to 1 by 0.25 starts with "0.00".
TEST(CliPlanTest, Scans) {
  struct Case {
    std::string from, to;
    std::optional<std::string> step;
    std::vector<std::string> values;
  };
  const Case cases[] = {
      {"1", "3", std::nullopt, {"1", "2", "3"}},
      {"-2", "1", std::nullopt, {"-2", "-1", "0", "1"}},
      {"0", "10", "4", {"0", "4", "8"}},
      {"0", "1", "0.25", {"0.00", "0.25", "0.50", "0.75", "1.00"}},
      {"0.5", "0.5", std::nullopt, {"0.5"}},
      {"-0.1", "0.1", "0.1", {"-0.1", "0.0", "0.1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.from + " " + c.to);
    velk_cli::Time_options o = options({"echo", "{v}"});
    o.scans = {{"v", c.from, c.to}};
    o.step = c.step;
    const velk_cli::Plan p = velk_cli::plan(o);
    ASSERT_EQ(p.error, "");
    std::vector<std::string> values;
    for (const auto& command : p.commands) {
      values.push_back(command.parameters.at(0).value);
      // Each value's number is the one its text reads as.
      EXPECT_EQ(command.parameters.at(0).number, std::stod(command.parameters.at(0).value));
    }
    EXPECT_EQ(values, c.values);
  }
}

// Each case has one thing wrong and the other fields valid, and the whole message is compared, so
// a change of wording has to be made here too. The threshold is given as 5% in the cases that are
// not about it, to keep it from being what is refused.
TEST(CliPlanTest, Refusals) {
  struct Case {
    std::vector<std::string> command;
    std::vector<std::tuple<std::string, std::string, std::string>> scans;
    std::optional<std::string> step;
    std::vector<std::pair<std::string, std::string>> lists;
    std::string threshold;
    std::string error;
  };
  // A ":::" at either end leaves a group with no words, which is refused like any empty command. A
  // name may be used once over scans and lists together. Parameters are put in before unknown ones
  // are looked for, so with n = 1 the word "a{n}{nn}" is quoted in the message as "a1{nn}".
  const Case cases[] = {
      {{":::", "true"}, {}, {}, {}, "5%", "an empty command: ':::' separates commands, each with at least its name"},
      {{"true", ":::"}, {}, {}, {}, "5%", "an empty command: ':::' separates commands, each with at least its name"},
      {{"true"}, {}, "2", {}, "5%", "--step is the step of --parameter-scan, which is not given"},
      {{"true"}, {{"n", "3", "1"}}, {}, {}, "5%", "--parameter-scan n: 3 is past 1"},
      {{"true"}, {{"n", "1", "x"}}, {}, {}, "5%", "not a number for --parameter-scan: 'x'"},
      {{"true"}, {{"n", "1", "3"}}, "0", {}, "5%", "--step must be more than 0"},
      {{"true"}, {{"n", "1", "3"}}, "-1", {}, "5%", "--step must be more than 0"},
      {{"true"}, {{"n", "1", "1000000"}}, {}, {}, "5%", "--parameter-scan n gives more than 100000 values"},
      {{"true"}, {{"a{", "1", "3"}}, {}, {}, "5%", "not a parameter name: 'a{'"},
      {{"true"}, {}, {}, {{"", "1"}}, "5%", "not a parameter name: ''"},
      {{"true"}, {{"n", "1", "2"}}, {}, {{"n", "1"}}, "5%", "the parameter 'n' is given twice"},
      {{"true"}, {}, {}, {}, "x%", "not a threshold: 'x%' (a percentage such as 5%)"},
      {{"echo", "{m}"}, {{"n", "1", "2"}}, {}, {}, "5%", "no parameter defines '{m}' in '{m}'"},
      {{"echo", "a{n}{nn}"}, {}, {}, {{"n", "1"}}, "5%", "no parameter defines '{nn}' in 'a1{nn}'"},
      {{"true"}, {}, {}, {}, "-5%", "not a threshold: '-5%' (a percentage such as 5%)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    velk_cli::Time_options o = options(c.command);
    o.scans = c.scans;
    o.step = c.step;
    o.lists = c.lists;
    o.threshold = c.threshold;
    EXPECT_EQ(velk_cli::plan(o).error, c.error);
  }
  // The percent sign may be left out, but the number is still a percentage: "2.5" is 0.025, not
  // 2.5 times.
  velk_cli::Time_options o = options({"true"});
  o.threshold = "2.5";
  EXPECT_DOUBLE_EQ(velk_cli::plan(o).threshold, 0.025);
}

// With a shell, the words of a group are joined by single spaces and passed as one argument after
// -c. Nothing is quoted, so "&&" works as an operator and "a b" reaches echo as two words.
// Parameters are replaced in the prepare command as well as in the words.
TEST(CliPlanTest, ShellJoinsTheWords) {
  velk_cli::Time_options o = options({"sleep 0.{n}", "&&", "true", ":::", "echo", "a b"});
  o.shell = true;
  o.lists = {{"n", "1"}};
  o.prepare = "rm -f {n}";
  const velk_cli::Plan p = velk_cli::plan(o);
  ASSERT_EQ(p.commands.size(), 2U);
  EXPECT_EQ(p.commands[0].words, (std::vector<std::string>{velk_cli::shell_path, "-c", "sleep 0.1 && true"}));
  EXPECT_EQ(p.commands[0].name, "sleep 0.1 && true");
  EXPECT_EQ(p.commands[0].prepare, "rm -f 1");
  EXPECT_EQ(p.commands[1].words, (std::vector<std::string>{velk_cli::shell_path, "-c", "echo a b"}));
  // Without a shell, a word with a space is quoted in the name.
  o.shell = false;
  EXPECT_EQ(velk_cli::plan(o).commands[1].name, "echo 'a b'");
}

TEST(CliReportTest, Texts) {
  EXPECT_EQ(velk_cli::ratio_with_interval({2, 1.9, 2.1}), "2.00 (95% interval 1.90 to 2.10)");
  // An interval far from symmetric keeps its two ends.
  EXPECT_EQ(velk_cli::interval_text({1.04, 0.38, 5.92}), "0.38 to 5.92");
  EXPECT_EQ(velk_cli::fixed_ratio(0.0123), "0.012");
  EXPECT_EQ(velk_cli::p_text(0.0004), "p < 0.001");
  EXPECT_EQ(velk_cli::p_text(0.0432), "p = 0.043");
  EXPECT_EQ(velk_cli::percent_text(0.05), "5%");
  EXPECT_EQ(velk_cli::percent_text(0.025), "2.5%");
}

TEST(CliVerdictTest, TheFastestIsSoByTheRatiosItShows) {
  // Series of one distribution, where the least median and the ratios'
  // estimate often disagree on which is faster: whichever is named the
  // fastest, no ratio to it is below 1.
  Draws draws{2026};
  // Counts the trials with no fastest. With three commands the pairwise estimates can put the
  // first ahead of the second, the second ahead of the third and the third ahead of the first, and
  // then no choice would have all its ratios at 1 or more.
  int circles = 0;
  for (int i = 0; i < 300; ++i) {
    std::vector<velk_cli::Measured> commands;
    for (int k = 0; k < 3; ++k) commands.push_back(measured(std::to_string(k), draws.series(6, 10e6)));
    const auto v = velk_cli::verdict_of(commands);
    ASSERT_TRUE(v);
    // Unless the ratios go round in a circle, when none is named fastest.
    if (!v->ordered) {
      ++circles;
      continue;
    }
    for (const auto& c : v->others) EXPECT_GE(c.ratio.estimate, 1.0) << i;
  }
  // Fewer than 15 of 300, below 5%. Without this bound a verdict that always gave up on an order
  // would skip the check in the loop and still pass.
  EXPECT_LT(circles, 15);
  // The case where they disagree, by hand: b has the lesser median, a the
  // lesser ratio estimate.
  const std::vector<velk_cli::Measured> two{measured("a", {10, 11, 30, 31, 32}), measured("b", {20, 21, 22, 23, 24})};
  const auto v = velk_cli::verdict_of(two);
  ASSERT_TRUE(v);
  ASSERT_EQ(v->others.size(), 1U);
  EXPECT_GE(v->others[0].ratio.estimate, 1.0);
}

// The series do not overlap at all and differ tenfold, yet nothing is claimed. Three and three
// values can be interleaved in only 20 ways, so a two-sided test on ranks cannot get below 2/20 =
// 0.1, however large the difference is.
TEST(CliVerdictTest, TooFewRunsClaimNothing) {
  const std::vector<velk_cli::Measured> commands{measured("a", {10, 11, 12}), measured("b", {100, 110, 120})};
  const auto v = velk_cli::verdict_of(commands);
  ASSERT_TRUE(v);
  EXPECT_FALSE(v->others[0].decidable);
  EXPECT_FALSE(v->others[0].significant());
  EXPECT_EQ(velk_cli::claim_text(v->others[0]), ": too few runs to decide (4 or more on each side)");
}

TEST(CliBaselineTest, ARegressionNeedsTheIntervalsLowEndPastTheThreshold) {
  // About 10% slower, with an interval reaching below 1.05: the estimate
  // alone is past a threshold of 5%, the interval is not.
  const Counts base{100, 101, 102, 103, 104, 105, 106, 107, 108, 109};
  const Counts now{104, 106, 108, 110, 112, 114, 116, 118, 120, 122};
  const std::vector<velk_cli::Measured> commands{measured("x", now)};
  const auto r = velk_cli::compare_with_baseline(commands, {{"x", base}}, 0.05);
  ASSERT_EQ(r.comparisons.size(), 1U);
  const auto& c = r.comparisons[0];
  // These three assertions check the premise: the estimate is past 1.05 and the low end lies
  // between 1 and 1.05. If a change to the statistics moved the interval, the test would stop here
  // instead of passing or failing for another reason.
  ASSERT_GT(c.comparison.ratio.estimate, 1.05);
  ASSERT_LT(c.comparison.ratio.low, 1.05);
  ASSERT_GT(c.comparison.ratio.low, 1.0);
  EXPECT_EQ(c.change, velk_cli::Baseline_comparison::Change::slower);
  EXPECT_FALSE(c.regression);
  // With a threshold below the low end, it is one.
  const auto lower = velk_cli::compare_with_baseline(commands, {{"x", base}}, c.comparison.ratio.low - 1 - 0.001);
  EXPECT_TRUE(lower.comparisons[0].regression);
}

// What counts is both sides together, not their sum: two runs against seven make nine, yet they
// can be interleaved in only 36 ways, and 2/36 is about 0.056, still above 0.05. Every pair here
// is about twice as slow, so it is the number of runs alone that leaves them undecided. An
// undecided change is never a regression.
TEST(CliBaselineTest, TooFewRunsOnEitherSideAreUndecided) {
  struct Case {
    Counts now, base;
  };
  const Case cases[] = {
      {{2000}, {1000}},                    // one against one: no interval at all
      {{2000, 2001}, {1000}},              // two against one
      {{2000, 2001, 2002}, {1000, 1001, 1002}},  // three against three: 90% at best
      {{2000, 2001}, {1000, 1001, 1002, 1003, 1004, 1005, 1006}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.now));
    const std::vector<velk_cli::Measured> commands{measured("x", c.now)};
    const auto r = velk_cli::compare_with_baseline(commands, {{"x", c.base}}, 0.05);
    ASSERT_EQ(r.comparisons.size(), 1U);
    EXPECT_EQ(r.comparisons[0].change, velk_cli::Baseline_comparison::Change::undecided);
    EXPECT_FALSE(r.comparisons[0].regression);
  }
  // Four against four, every one twice as long: decided, a regression.
  const std::vector<velk_cli::Measured> four{measured("x", {2000, 2001, 2002, 2003})};
  const auto r = velk_cli::compare_with_baseline(four, {{"x", {1000, 1001, 1002, 1003}}}, 0.05);
  EXPECT_EQ(r.comparisons[0].change, velk_cli::Baseline_comparison::Change::slower);
  EXPECT_TRUE(r.comparisons[0].regression);
}

TEST(CliBaselineTest, RefusesWhatWouldMislead) {
  std::string why;
  struct Case {
    std::string text;
    std::string why;
  };
  // Counts of nanoseconds must be whole numbers from 1 to 2^64 - 2. The largest 64-bit value is
  // refused, and one more does not fit, so the parser would hand it over as a rounded double. 1e3
  // is refused too: its value is whole, but its notation makes it a floating-point number in JSON.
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
    // Only the start of the text goes into the trace, since one of the cases is 100000 brackets
    // long.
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

// A report of recorded series, with what every exporter must cope with: a
// command that never ran, parameters, quotes and commas in names, a
// verdict, a baseline, an interrupt.
velk_cli::Report recorded_report() {
  // Commands come before the verdict and the baseline, which are computed from them. The baseline
  // has the single entry "b", matched by name, so the first command finds none. The second one's
  // least time, 100, is nearly twice the baseline's greatest, 53, which makes its change slower.
  velk_cli::Report r;
  r.commands = {measured("a \"quoted\", name", {10, 20, 30, 40, 50}), measured("b", {100, 110, 120, 130, 140}),
                measured("never ran", {})};
  r.commands[2].error = "cannot run 'never': No such file or directory";
  // All three commands get the same parameter, the one that never ran included, so that its row
  // and section have something to show as well.
  for (auto& m : r.commands) m.command.parameters = {{"n", "1", 1.0}};
  r.runs = 5;
  r.interrupted_by = SIGTERM;
  r.stop = velk_cli::Stop{velk_cli::Stop::Reason::interrupted, 2, 1};
  // The shell's convention for a process ended by a signal: 128 plus the signal's number, 143 for
  // SIGTERM.
  r.status = 128 + SIGTERM;
  r.histogram = true;
  r.verdict = velk_cli::verdict_of(r.commands);
  r.baseline = velk_cli::compare_with_baseline(r.commands, {{"b", {50, 51, 52, 53}}}, 0.05);
  r.warnings = {"a warning"};
  return r;
}

// CSV fields of each line, quotes undone (RFC 4180).
std::vector<std::vector<std::string>> csv_rows(const std::string& text) {
  // Starts with one row holding one empty field, so rows.back().back() is always there to append
  // to. An empty text therefore gives one row with one empty field, not none.
  std::vector<std::vector<std::string>> rows(1, std::vector<std::string>(1));
  bool quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      // The doubled quote has to be tested before the single one, or the first of the pair would
      // end the field. For "a ""b""" the field read is a "b", and the extra index step skips the
      // second quote of each pair.
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        rows.back().back() += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        rows.back().back() += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      rows.back().emplace_back();
    } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      ++i;
      // A new row is opened only if text follows, so the line ending after the last row adds no
      // empty row. A line feed without a carriage return is taken as part of a field, and so is a
      // line ending within quotes.
      if (i + 1 < text.size()) rows.emplace_back(1);
    } else {
      rows.back().back() += c;
    }
  }
  return rows;
}

// --time-unit: thousandths of the unit, rounded up as velk's printer
// rounds, so that no time reads less than it is, up to the longest span.
TEST(CliExportTest, TimesInAUnitAskedNeverReadLess) {
  using velk_cli::Time_unit;
  constexpr std::uint64_t top = std::numeric_limits<std::uint64_t>::max();
  struct Case {
    std::uint64_t ns;
    Time_unit unit;
    const char* text;
  };
  // 1234567 ns is 1.234567 ms and reads 1.235, while 1234000 divides evenly and stays 1.234. A
  // single nanosecond in seconds reads 0.001, not zero. The cases at top also catch a round-up
  // done by adding the divisor less one before dividing: near 2^64 that sum would wrap round to a
  // small number. Nanoseconds are whole, so they have no decimals.
  const Case cases[] = {
      {1234567, Time_unit::ms, "1.235"},  {1234000, Time_unit::ms, "1.234"},
      {1234001, Time_unit::ms, "1.235"},  {0, Time_unit::s, "0.000"},
      {1, Time_unit::s, "0.001"},         {999, Time_unit::us, "0.999"},
      {1000, Time_unit::us, "1.000"},     {59999999999, Time_unit::s, "60.000"},
      {top, Time_unit::ns, "18446744073709551615"},
      {top, Time_unit::us, "18446744073709551.615"},
      {top, Time_unit::s, "18446744073.710"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ns);
    EXPECT_EQ(velk_cli::time_number(velk::Span{c.ns}, c.unit), c.text);
  }
  velk_cli::Report r;
  r.time_unit = Time_unit::us;
  EXPECT_EQ(velk_cli::time_text(velk::Span{1500}, r), "1.500μs");
  r.ascii = true;
  EXPECT_EQ(velk_cli::time_text(velk::Span{1500}, r), "1.500us");
  // With no unit asked the unit is chosen to fit and needless zeros are dropped, so 1500 ns is
  // 1.5us here but 1.500us when microseconds are asked for.
  r.time_unit = Time_unit::automatic;
  EXPECT_EQ(velk_cli::time_text(velk::Span{1500}, r), "1.5us");
}

// The Markdown, AsciiDoc and Org mode tables: the same rows, each in its
// markup, a name's '|' kept from splitting its row, units in the headings
// when one is asked.
TEST(CliExportTest, TablesInEachMarkup) {
  velk_cli::Report r;
  // The figures in the first row can be worked out by hand: 1 to 4 μs have a mean and median of
  // 2.5, and squared deviations that add up to 5. A sample's deviation divides by 3, giving the
  // square root of 5/3, 1.291. Dividing by 4 would give 1.118.
  r.commands = {measured("a|b", {1000, 2000, 3000, 4000}), measured("c", {10000, 20000, 30000, 40000})};
  r.runs = 4;
  r.verdict = velk_cli::verdict_of(r.commands);
  r.time_unit = velk_cli::Time_unit::us;
  const std::string md = velk_cli::markdown_report(r);
  EXPECT_TRUE(md.starts_with("| Command | Runs | Median [μs] | Mean ± σ [μs] | Min [μs] | Max [μs] | Relative |\n"
                             "|:---|---:|---:|---:|---:|---:|---:|\n"
                             "| a\\|b | 4 | 2.500 | 2.500 ± 1.291 | 1.000 | 4.000 | 1.00 |\n"))
      << md;
  const std::string adoc = velk_cli::asciidoc_report(r);
  EXPECT_TRUE(adoc.starts_with("[cols=\"<,>,>,>,>,>,>\",options=\"header\"]\n|===\n"
                               "|Command |Runs |Median [μs] |Mean ± σ [μs] |Min [μs] |Max [μs] |Relative\n"
                               "\n|`+a\\|b+`\n|4\n|2.500\n"))
      << adoc;
  EXPECT_NE(adoc.find("\n|===\n\n`+a\\|b+` is the fastest."), std::string::npos) << adoc;
  const std::string org = velk_cli::orgmode_report(r);
  EXPECT_TRUE(org.starts_with("| Command | Runs | Median [μs] | Mean ± σ [μs] | Min [μs] | Max [μs] | Relative |\n"
                              "|---+---+---+---+---+---+---|\n"
                              "| =a\\vert{}b= | 4 | 2.500 | "))
      << org;
  // Every row of a table has as many cells as its heading.
  for (const std::string* table : {&md, &org}) {
    std::size_t rows = 0;
    // Goes line by line while lines begin with '|', so it stops where the table ends and the text
    // on the verdict begins.
    for (std::size_t at = 0; at < table->size() && (*table)[at] == '|'; ++rows) {
      const std::size_t end = table->find('\n', at);
      const std::string line = table->substr(at, end - at);
      std::size_t bars = 0;
      // An escaped bar is part of a name and does not count. Seven columns have eight bars. The
      // Org rule line joins its columns with '+' and has fewer, so lines starting with "|---" are
      // passed over; the Markdown rule starts with "|:---" and is counted.
      for (std::size_t i = 0; i < line.size(); ++i) bars += line[i] == '|' && (i == 0 || line[i - 1] != '\\');
      if (!line.starts_with("|---")) {
        EXPECT_EQ(bars, 8U) << line;
      }
      at = end + 1;
    }
    // The heading, the rule below it and one row for each of the two commands.
    EXPECT_EQ(rows, 4U) << *table;
  }
}

TEST(CliExportTest, CsvRowsHoldEveryFieldAndQuotesAreDoubled) {
  const velk_cli::Report r = recorded_report();
  const std::string csv = velk_cli::csv_report(r);
  const auto rows = csv_rows(csv);
  // The heading and three commands. A command that never ran keeps its row, with 0 runs, and has
  // the same number of fields as the others.
  ASSERT_EQ(rows.size(), 4U) << csv;
  for (const auto& row : rows) EXPECT_EQ(row.size(), rows[0].size()) << csv;
  EXPECT_EQ(rows[1][0], "a \"quoted\", name");
  EXPECT_NE(csv.find("\"a \"\"quoted\"\", name\""), std::string::npos) << csv;
  EXPECT_EQ(rows[3][0], "never ran");
  EXPECT_EQ(rows[3][1], "0");
  // Finds a column by its heading, so that the test does not depend on the order of columns. For a
  // name that is missing it gives the number of columns, which is no valid index.
  const auto column = [&](std::string_view name) {
    return static_cast<std::size_t>(std::find(rows[0].begin(), rows[0].end(), name) - rows[0].begin());
  };
  ASSERT_LT(column("q3_ns"), rows[0].size());
  // Interpolated quantiles of five sorted values fall at position 4q. For q3 that is 3, the value
  // 40 of 10 to 50; for q1 it is 1, the value 110 of 100 to 140.
  EXPECT_EQ(rows[1][column("q3_ns")], "40");
  EXPECT_EQ(rows[2][column("q1_ns")], "110");
  EXPECT_EQ(rows[3][column("interrupted_by")], "SIGTERM");
  EXPECT_EQ(rows[3][column("parameter_n")], "1");
}

// The report is checked in two ways: its shape against the schema kept with the tool, and its
// figures against the library called directly on the same five times. A change to the report's
// fields therefore needs a matching change to the schema.
TEST(CliExportTest, JsonFollowsTheSchema) {
  std::ifstream in{std::string{velk_test::build::source_dir} + "/tools/time/report.schema.json"};
  const velk_test::Schema_check schema(nlohmann::json::parse(in));
  const velk_cli::Report r = recorded_report();
  const auto j = nlohmann::json::parse(velk_cli::json_report(r));
  const auto errors = schema.errors(j);
  EXPECT_TRUE(errors.empty()) << testing::PrintToString(errors);
  // Each figure as the library's statistics give it, by velk time's
  // conventions (interpolated quantiles, a sample's deviation).
  const auto& a = j["results"][0]["real"];
  const std::vector<velk::Span> times{velk::Span{10}, velk::Span{20}, velk::Span{30}, velk::Span{40}, velk::Span{50}};
  const velk::Summary s = velk::summarize(times, velk::sample_conventions);
  ASSERT_TRUE(a.contains("q1") && a.contains("q3")) << a;
  EXPECT_EQ(a.at("q1").get<double>(), velk::quantile_ns(times, 0.25, velk::Quantile_rule::interpolated));
  EXPECT_EQ(a.at("q3").get<double>(), velk::quantile_ns(times, 0.75, velk::Quantile_rule::interpolated));
  EXPECT_EQ(a.at("median").get<std::uint64_t>(), velk::Span::to_uint64_ns(*s.quantile(0.5)));
  EXPECT_EQ(a.at("stddev").get<std::uint64_t>(), velk::Span::to_uint64_ns(s.stddev));
  EXPECT_EQ(a.at("mean").get<std::uint64_t>(), velk::Span::to_uint64_ns(s.mean));
  EXPECT_EQ(j["results"][0]["name"].get<std::string>(), "a \"quoted\", name");
  // A command with no runs has null in place of its figures, which is the form that baseline_of
  // passes over when it reads a report back.
  EXPECT_TRUE(j["results"][2]["real"].is_null());
  EXPECT_TRUE(j["interrupted"].get<bool>());
  EXPECT_EQ(j["interrupted_by"].get<std::string>(), "SIGTERM");
  EXPECT_FALSE(j["complete"].get<bool>());
  EXPECT_EQ(j["stopped"]["reason"].get<std::string>(), "interrupted");
  EXPECT_EQ(j["baseline"]["comparisons"][0]["change"].get<std::string>(), "slower");

  // The checker itself catches what is missing or out of place.
  auto broken = j;
  broken["results"][0]["real"].erase("q3");
  broken["results"][1]["runs"] = -1;
  broken["surprise"] = 1;
  EXPECT_EQ(schema.errors(broken).size(), 3U) << testing::PrintToString(schema.errors(broken));

  // Text that is not UTF-8 becomes U+FFFD; control characters are escaped.
  velk_cli::Report odd = recorded_report();
  // One invalid byte, a line feed and a control character. The byte is replaced by the three bytes
  // of U+FFFD, so the name read back at the end differs from the original in that place, while the
  // other two characters come back unchanged.
  odd.commands[0].command.name = "a\xff\n\x01";
  const std::string text = velk_cli::json_report(odd);
  EXPECT_NE(text.find("\"a\xef\xbf\xbd\\n\\u0001\""), std::string::npos) << text;
  EXPECT_EQ(nlohmann::json::parse(text)["results"][0]["name"].get<std::string>(), "a\xef\xbf\xbd\n\x01");
}

TEST(CliExportTest, IntervalsByTheirEndsAndTheSignalInEveryFormat) {
  const velk_cli::Report r = recorded_report();
  const std::string text = velk_cli::text_report(r, 80);
  const std::string markdown = velk_cli::markdown_report(r);
  for (const std::string* out : {&text, &markdown}) {
    // A ± only for means: never after a ratio.
    EXPECT_EQ(out->find(" times faster than 'a") , std::string::npos);
    EXPECT_NE(out->find("95% interval "), std::string::npos) << *out;
    EXPECT_NE(out->find("SIGTERM"), std::string::npos) << *out;
  }
  EXPECT_NE(text.find("'a \"quoted\", name' is the fastest:\n  "), std::string::npos) << text;
  // Looks for a decimal number, a ± or its ASCII form, another decimal number and then an opening
  // parenthesis, which is how a ratio with a symmetric error would read.
  const std::regex ratio_then_pm{R"([0-9]\.[0-9]+ (±|\+-) [0-9]\.[0-9]+ \()"};
  EXPECT_FALSE(std::regex_search(text, ratio_then_pm)) << text;
  EXPECT_FALSE(std::regex_search(markdown, ratio_then_pm)) << markdown;
}

// Moves on by one character after each find, so overlapping matches count separately: "aa" is
// found twice in "aaa".
std::size_t occurrences(const std::string& text, std::string_view what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(CliHtmlTest, OutsideTextIsEscapedEverywhere) {
  struct Case {
    std::string_view text, escaped;
  };
  // The ampersand shows whether the order is right. If '<' were replaced before '&', the "&lt;"
  // just written would turn into "&amp;lt;". Replacing character by character, or '&' first,
  // avoids that.
  const Case cases[] = {
      {"plain", "plain"},
      {"a & b", "a &amp; b"},
      {"<script>", "&lt;script&gt;"},
      {R"(say "hi" & 'bye')", "say &quot;hi&quot; &amp; &#39;bye&#39;"},
      {"&amp;", "&amp;amp;"},  // already escaped text is text too
      {"μs", "μs"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(velk_cli::html_escaped(c.text), c.escaped);
  }

  // Whatever came from outside, in every place the page shows it: command
  // lines (title, headings, tables, plot titles), parameters, the
  // baseline's file and names, warnings.
  velk_cli::Report r = recorded_report();
  const std::string attack = "echo '<script>alert(1)</script>'";
  // The names are changed after the verdict and the baseline were computed. The verdict refers to
  // commands by index, so its table has to take the new name from the report's commands.
  r.commands[0].command.name = attack;
  r.commands[1].command.parameters = {{"n", "<img src=x onerror=alert(2)>", std::nullopt}};
  r.baseline->file = "<b>base</b>.json";
  r.baseline->comparisons.at(0).baseline_name = "<i>b</i>";
  r.warnings = {"'" + attack + "': <u>warned</u>"};
  const std::string html = velk_cli::html_report(r);
  // None of these tags may occur in the whole page, so the page's own markup must do without them
  // too. Using <b> or <i> in the layout would make this test fail.
  for (const std::string_view raw : {"<script", "<img", "<b>", "<i>", "<u>"}) {
    EXPECT_EQ(html.find(raw), std::string::npos) << raw << "\n" << html;
  }
  // Counts the escaped form as well, since a page that dropped the name would also have no raw tag
  // in it.
  EXPECT_GE(occurrences(html, "echo &#39;&lt;script&gt;alert(1)&lt;/script&gt;&#39;"), 4U) << html;
  EXPECT_NE(html.find("&lt;img src=x onerror=alert(2)&gt;"), std::string::npos);
  EXPECT_NE(html.find("&lt;b&gt;base&lt;/b&gt;.json"), std::string::npos);
  EXPECT_NE(html.find("&lt;i&gt;b&lt;/i&gt;"), std::string::npos);
  EXPECT_NE(html.find("&lt;u&gt;warned&lt;/u&gt;"), std::string::npos);
}

TEST(CliHtmlTest, ThePageHoldsEachPartOfTheReport) {
  const velk_cli::Report r = recorded_report();
  const std::string html = velk_cli::html_report(r);
  EXPECT_TRUE(html.starts_with("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">")) << html;
  EXPECT_TRUE(html.ends_with("</html>\n"));
  // The two commands that ran have their three plots; the one that never
  // ran, its section and why.
  for (const std::string_view plot : {"<svg class=\"box-plot\"", "<svg class=\"histogram\"", "<svg class=\"series\""}) {
    EXPECT_EQ(occurrences(html, plot), 2U) << plot;
  }
  EXPECT_EQ(occurrences(html, "<section class=\"command\""), 3U);
  EXPECT_EQ(occurrences(html, "role=\"img\""), 6U);
  EXPECT_NE(html.find("cannot run &#39;never&#39;: No such file or directory"), std::string::npos) << html;
  // The verdict as the text report words it, one row for the other command.
  EXPECT_NE(html.find("&#39;a &quot;quoted&quot;, name&#39; is the fastest:"), std::string::npos) << html;
  // Cuts out the verdict's table up to its closing tag, because the other tables may have rows of
  // the same form. If the table is missing, find gives npos and substr throws, which fails the
  // test.
  const auto verdict = html.substr(html.find("<table class=\"verdict\">"));
  EXPECT_EQ(occurrences(verdict.substr(0, verdict.find("</table>")), "<tr data-command="), 1U) << verdict;
  // The baseline's runs drawn beside the series compared with them.
  EXPECT_NE(html.find("<table class=\"baseline\">"), std::string::npos);
  // Only "b" was compared with a baseline, so only its plot has the second group of points.
  EXPECT_EQ(occurrences(html, "<g class=\"baseline\">"), 1U);
  EXPECT_NE(html.find("<p class=\"interrupted\">interrupted by SIGTERM: the series is incomplete.</p>"),
            std::string::npos);
  EXPECT_NE(html.find("<li>a warning</li>"), std::string::npos);
  // Nothing to fetch, nothing to run.
  for (const std::string_view outside : {"<script", "<link", "src=", "@import", "url("}) {
    EXPECT_EQ(html.find(outside), std::string::npos) << outside;
  }
}

TEST(CliHtmlTest, ALongSeriesStaysAPage) {
  // 100000 runs, 2000 of them far out: every run is in the picture, but
  // not one element a run.
  Counts real;
  // i % 50 == 7 holds for 2000 of the 100000 runs, which take 900 ms. The rest lie between 1000000
  // and 1099000 ns, as i % 100 is taken before the multiplication. They are so close together that
  // the far ones are clearly outliers.
  for (std::uint64_t i = 0; i < 100000; ++i) real.push_back(i % 50 == 7 ? 900'000'000 : 1'000'000 + i % 100 * 1000);
  velk_cli::Report r;
  r.commands = {measured("long", real)};
  r.runs = real.size();
  const std::string html = velk_cli::html_report(r);
  // The limit comes to four characters a run, too few for an element each, so the size itself
  // shows that the runs are drawn together.
  EXPECT_LT(html.size(), 400'000U);
  EXPECT_EQ(occurrences(html, "<circle class=\"run\""), 0U);
  EXPECT_EQ(occurrences(html, "<circle class=\"outlier\""), 2000U);  // box plot and series, 1000 each
  EXPECT_NE(html.find("the first 1000 of its 2000 outliers ringed"), std::string::npos);
}

TEST(CliHtmlTest, AxisLabelsReadBackToTheirTicks) {
  // Edges that the rounding-up printer would show higher than they are.
  struct Label {
    std::uint64_t ns;
    std::string_view text;
  };
  // Labels are exact however many digits that takes: 10250 ns keeps both its decimals, and one
  // nanosecond past a minute is written out in full. Rounding would place a label away from its
  // tick.
  const Label labels[] = {
      {0, "0ns"}, {999, "999ns"}, {1500, "1.5μs"}, {10200, "10.2μs"}, {10240, "10.24μs"}, {10250, "10.25μs"},
      {1'000'001, "1.000001ms"}, {5'400'000'000'000, "1h30min"}, {60'000'000'001, "1min0.000000001s"},
  };
  for (const auto& l : labels) {
    SCOPED_TRACE(l.ns);
    EXPECT_EQ(velk_cli::edge_text(l.ns), l.text);
  }

  constexpr std::uint64_t top = std::numeric_limits<std::uint64_t>::max();
  struct Range {
    std::uint64_t low, high;
  };
  // The hard ranges are here on purpose: both ends equal, ends on either side of a change of unit
  // such as 999 and 1001, and ends next to the greatest 64-bit value, where stepping on could
  // wrap.
  const Range ranges[] = {
      {0, 0},           {1, 1},          {0, 7},          {10'240, 10'290},         {999, 1001},
      {13'600'000, 24'600'000},          {999'999'999, 1'000'000'001},            {59'900'000'000, 61'000'000'000},
      {3'600'000'000'000, 5'400'000'000'000}, {1, 86'400'000'000'000},            {top - 10, top - 1},
      {0, top - 1},
  };
  for (const auto& c : ranges) {
    SCOPED_TRACE(std::to_string(c.low) + " " + std::to_string(c.high));
    // The 6 is the number of steps aimed at, so there are at most 7 ticks. Even a range of no
    // width gets two, so that an axis always has a length to scale by, and the outer ticks enclose
    // the range.
    const auto ticks = velk_cli::axis_ticks(c.low, c.high, 6);
    ASSERT_GE(ticks.size(), 2U);
    EXPECT_LE(ticks.size(), 7U);
    EXPECT_LE(ticks.front(), c.low);
    EXPECT_GE(ticks.back(), c.high);
    for (std::size_t i = 1; i < ticks.size(); ++i) {
      EXPECT_LT(ticks[i - 1], ticks[i]);
      // One step throughout, but where the last is cut at the longest span.
      if (i + 1 < ticks.size()) {
        EXPECT_EQ(ticks[i] - ticks[i - 1], ticks[1] - ticks[0]);
      }
    }
    for (const std::uint64_t t : ticks) {
      // Span's own parser reads the label back, and the result must be the tick to the nanosecond.
      // It also shows that each label is a duration the parser accepts, compound ones such as
      // 1h30min included.
      const auto back = velk::Span::of_string(velk_cli::edge_text(t));
      ASSERT_TRUE(back) << velk_cli::edge_text(t);
      EXPECT_EQ(velk::Span::to_uint64_ns(*back), t) << velk_cli::edge_text(t);
    }
  }
}

TEST(CliPlanTest, TheCommandStartsWhereTimesOptionsEnd) {
  struct Case {
    std::vector<std::string> args;
    std::size_t options_end, command;
  };
  // Once the command has begun, the rest is the command's: the "-r" after "true" and the "--"
  // after "echo" are not time's. Only a "--" directly after the options is dropped, so in the case
  // with two of them the second is the command itself.
  const Case cases[] = {
      {{"true"}, 0, 0},
      {{"-r", "3", "true"}, 2, 2},
      {{"-r3", "true", "-r"}, 1, 1},
      {{"--runs=3", "--", "-x"}, 1, 2},
      {{"--shell", "--format", "json", "echo"}, 3, 3},
      {{"--parameter-list", "n", "1,2", "--", "sh", "-c", "exit 0"}, 3, 4},
      {{"--parameter-scan", "t", "1", "2", "--", "echo", "-n", "{t}"}, 4, 5},
      {{"--parameter-scan", "t", "1", "2", "echo", "--", "-n"}, 4, 4},
      {{"--ignore-failure", "--", "--"}, 1, 2},
      {{"-r", "3"}, 2, 2},
  };
  // One app serves all the cases: command_start takes it as const, so no case can leave anything
  // behind for the next. app and o are declared before the loop and outlive the pointer.
  CLI::App app;
  velk_cli::Time_options o;
  const CLI::App* time = velk_cli::add_time_command(app, o);
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const auto start = velk_cli::command_start(*time, c.args);
    EXPECT_EQ(start.options_end, c.options_end);
    EXPECT_EQ(start.command, c.command);
  }
}

// Reads the bytes as they are, with no change to line endings. A file that cannot be opened gives
// an empty string, so a missing file shows up as a difference from the expected text.
std::string contents(const std::string& path) {
  std::ifstream in{path, std::ios::binary};
  return {std::istreambuf_iterator<char>{in}, std::istreambuf_iterator<char>{}};
}

// An Output_file is opened first, which shows whether the path can be written, and takes the whole
// text in commit. Going out of scope without a commit leaves the target as it was.
TEST(CliOutputFileTest, TheOldFileStaysUntilTheNewOneIsWhole) {
  namespace fs = std::filesystem;
  const velk_test::Temp_dir tmp;
  const std::string dir = tmp.path().string() + "/";
  const std::string path = dir + "report.json";
  // The temporary stream closes at the end of the statement, so "old" is on disk before the mode
  // is set and the file is opened again.
  std::ofstream{path} << "old";
  ::chmod(path.c_str(), 0640);
  {
    velk_cli::Output_file f;
    ASSERT_TRUE(f.open(path));
    EXPECT_EQ(contents(path), "old");  // nothing touched yet
    // Dropped, or never finished: the old file as it was, nothing beside it.
  }
  EXPECT_EQ(contents(path), "old");
  // One entry in the directory means that no temporary file was left beside the report. The same
  // count is taken after a commit.
  EXPECT_EQ(std::distance(fs::directory_iterator{dir}, fs::directory_iterator{}), 1);

  velk_cli::Output_file f;
  ASSERT_TRUE(f.open(path));
  ASSERT_TRUE(f.commit("new"));
  EXPECT_EQ(contents(path), "new");
  EXPECT_EQ(fs::status(path).permissions(), fs::perms{0640});  // its mode kept
  EXPECT_EQ(std::distance(fs::directory_iterator{dir}, fs::directory_iterator{}), 1);

  // Through a symbolic link, the file it names is replaced, the link kept.
  const std::string link = dir + "link.json";
  // A rename onto the link's own path would replace the link with a plain file and leave the
  // report with its old text. The two checks below tell these apart: the link is still a link, and
  // the file it names has the new text.
  fs::create_symlink(path, link);
  velk_cli::Output_file through;
  ASSERT_TRUE(through.open(link));
  ASSERT_TRUE(through.commit("linked"));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(contents(path), "linked");

  // What is not a regular file is written as it is, never replaced.
  velk_cli::Output_file null;
  ASSERT_TRUE(null.open("/dev/null"));
  EXPECT_TRUE(null.commit("nothing"));
  // Replacing by rename would put a regular file where the device was, if the test had the rights
  // to do so.
  EXPECT_TRUE(fs::is_character_file("/dev/null"));

  // A directory that does not exist: refused at once.
  velk_cli::Output_file nowhere;
  // The failure comes from open and not from commit, so a caller learns of a bad path before it
  // has a report to write.
  EXPECT_FALSE(nowhere.open(dir + "no/such/report.json"));
}

}  // namespace
