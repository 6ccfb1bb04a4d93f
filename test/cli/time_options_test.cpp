// time_options.cpp: where velk time's own options end and the command's
// words begin.
#include "time_options.hpp"
#include "time_test_support.hpp"
#include <CLI/CLI.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace time_options_test {

using namespace time_test;

TEST(CliPlanTest, TheCommandStartsWhereTimesOptionsEnd) {
  struct Case {
    std::vector<std::string> args;
    // options_end counts the arguments taken by time's own options, and command is the index of
    // the command's first word. They differ by one where a "--" separates the two: {"--runs=3",
    // "--", "-x"} gives 1 and 2, so "-x" is a word to run and not an option.
    std::size_t options_end, command;
  };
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
  CLI::App app;
  velk_cli::Time_options o;
  const CLI::App* time = velk_cli::add_time_command(app, o);
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    // With no command given, as in {"-r", "3"}, both numbers are the argument count, 2.
    const auto start = velk_cli::command_start(*time, c.args);
    EXPECT_EQ(start.options_end, c.options_end);
    EXPECT_EQ(start.command, c.command);
  }
}

}  // namespace time_options_test
