// plan.cpp: the commands a command line asks for, expanded over their
// parameters, and what it refuses.
#include "plan.hpp"
#include "time_options.hpp"
#include "time_test_support.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace plan_test {

using namespace time_test;

// Fills in options by hand, passes them to plan() and checks the commands, parameter values, names
// and threshold it returns, or the message it refuses with. This helper sets the command words
// alone and leaves the other options at their defaults, so each test states just what it is about.
// An accepted plan has an empty error, which most tests assert before they index into its
// commands.
velk_cli::Time_options options(std::vector<std::string> command) {
  velk_cli::Time_options o;
  o.command = std::move(command);
  return o;
}

TEST(CliPlanTest, GroupsAndParameters) {
  // The separator makes two groups, and each is repeated for every pair of values, even sleep,
  // which does not use n. With three values of t and three of n that is 2 * 3 * 3 = 18 commands.
  // The group changes slowest and n fastest, so index 10 is the second group with t at 0.1 and n
  // at its second value, the empty one between the two commas.
  velk_cli::Time_options o = options({"sleep", "{t}", ":::", "echo", "{n}-{t}", "{ x }"});
  o.scans = {{"t", "0.1", "0.3"}};
  o.step = "0.1";
  o.lists = {{"n", "a,,b"}};
  const velk_cli::Plan p = velk_cli::plan(o);
  ASSERT_EQ(p.error, "");
  std::vector<std::string> names;
  for (const auto& c : p.commands) names.push_back(c.name);
  const std::vector<std::string> expected{
      "sleep 0.1", "sleep 0.1", "sleep 0.1", "sleep 0.2", "sleep 0.2", "sleep 0.2", "sleep 0.3", "sleep 0.3",
      "sleep 0.3", "echo a-0.1 '{ x }'", "echo -0.1 '{ x }'", "echo b-0.1 '{ x }'", "echo a-0.2 '{ x }'", "echo -0.2 '{ x }'",
      "echo b-0.2 '{ x }'", "echo a-0.3 '{ x }'", "echo -0.3 '{ x }'", "echo b-0.3 '{ x }'"};
  EXPECT_EQ(names, expected);
  // A scan's values are numbers; a list's where they read as decimals.
  EXPECT_EQ(p.commands[10].parameters, (std::vector<velk_cli::Parameter>{{"t", "0.1", 0.1}, {"n", "", std::nullopt}}));
  EXPECT_EQ(p.commands[9].parameters.at(1), (velk_cli::Parameter{"n", "a", std::nullopt}));
  // A brace around what cannot be a name is the command's own.
  EXPECT_EQ(p.commands[10].words, (std::vector<std::string>{"echo", "-0.1", "{ x }"}));
  // The threshold was left at its default, and comes back as a fraction, not a percentage.
  EXPECT_DOUBLE_EQ(p.threshold, 0.05);
}

// A list's values are numbers where they read as decimals, for the scan
// plot's axis; the others are text alone.
TEST(CliPlanTest, ListValuesKeepTheirNumbers) {
  velk_cli::Time_options o = options({"echo", "{v}"});
  // Six values, as the trailing comma adds an empty one. Neither that nor 1e3 gets a number:
  // exponent notation does not count as a decimal here, though std::stod would read it.
  o.lists = {{"v", "1,2.5,-3,x,1e3,"}};
  const velk_cli::Plan p = velk_cli::plan(o);
  ASSERT_EQ(p.error, "");
  std::vector<std::optional<double>> numbers;
  for (const auto& c : p.commands) numbers.push_back(c.parameters.at(0).number);
  EXPECT_EQ(numbers, (std::vector<std::optional<double>>{1.0, 2.5, -3.0, std::nullopt, std::nullopt, std::nullopt}));
}

TEST(CliPlanTest, Scans) {
  struct Case {
    std::string from, to;
    std::optional<std::string> step;
    std::vector<std::string> values;
  };
  // Without a step the scan goes by 1. The end is included only when a step lands on it: 0 to 10
  // by 4 stops at 8, since 12 is past. Values of one scan share their number of decimals, so a
  // step of 0.25 turns 0 into 0.00, and the middle of -0.1 to 0.1 reads 0.0 without a minus sign.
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

TEST(CliPlanTest, Refusals) {
  struct Case {
    std::vector<std::string> command;
    // The parameter's name, then the first and last value of the scan.
    std::vector<std::tuple<std::string, std::string, std::string>> scans;
    std::optional<std::string> step;
    std::vector<std::pair<std::string, std::string>> lists;
    std::string threshold;
    std::string error;
  };
  // Most rows run a command that uses no parameter, so scans and lists are checked even when no
  // word refers to them. In the row with a{n}{nn}, the message shows a1{nn}: n is already
  // replaced, and {n} is not mistaken for the start of {nn}.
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
    // This overwrites the default, which is why rows about something else still give 5%.
    o.threshold = c.threshold;
    EXPECT_EQ(velk_cli::plan(o).error, c.error);
  }
  velk_cli::Time_options o = options({"true"});
  // The percent sign may be left out; the number is still a percentage, so 2.5 means 0.025.
  o.threshold = "2.5";
  EXPECT_DOUBLE_EQ(velk_cli::plan(o).threshold, 0.025);
}

TEST(CliPlanTest, ShellJoinsTheWords) {
  // With a shell the words are joined by single spaces and not quoted, so "a b" reaches it as two
  // words and && keeps its meaning. The separator still splits the groups, and parameters are
  // filled in within the prepare command too.
  velk_cli::Time_options o = options({"sleep 0.{n}", "&&", "true", ":::", "echo", "a b"});
  o.shell = true;
  o.lists = {{"n", "1"}};
  o.prepare = "rm -f {n}";
  const velk_cli::Plan p = velk_cli::plan(o);
  ASSERT_EQ(p.commands.size(), 2U);
  EXPECT_EQ(p.commands[0].words, (std::vector<std::string>{velk_cli::shell_path, "-c", "sleep 0.1 && true"}));
  // The name is the joined line alone, without the shell and its -c.
  EXPECT_EQ(p.commands[0].name, "sleep 0.1 && true");
  EXPECT_EQ(p.commands[0].prepare, "rm -f 1");
  EXPECT_EQ(p.commands[1].words, (std::vector<std::string>{velk_cli::shell_path, "-c", "echo a b"}));
  // Without a shell, a word with a space is quoted in the name.
  o.shell = false;
  EXPECT_EQ(velk_cli::plan(o).commands[1].name, "echo 'a b'");
}

}  // namespace plan_test
