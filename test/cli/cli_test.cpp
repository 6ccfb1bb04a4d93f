// The velk command, run as a real process: exit status, standard output and
// standard error each checked on their own.
#include <velk/velk.hpp>

#include <gtest/gtest.h>

#include "run.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>


namespace {

struct Result {
  int status = -1;  // the exit status, or 128 + the signal
  std::string out;
  std::string err;
};

// Runs velk with args, standard input from `input` and the environment
// changed by `env` ("NAME=value", replacing NAME), and collects the rest.
Result velk(std::vector<std::string> args, std::string_view input = {}, const std::vector<std::string>& env = {}) {
  args.insert(args.begin(), VELK_BINARY);
  const velk_test::Outcome o = velk_test::run({.argv = args, .input = std::string{input}, .env = env});
  return {o.shell_status(), o.out, o.err};
}

std::string bad_count(std::string_view text) {
  return "velk: not a count of nanoseconds: '" + std::string{text} + "'\n";
}

TEST(CliFmtTest, PrintsEachCount) {
  struct Case {
    std::vector<std::string> args;
    std::string_view out;
  };
  const Case cases[] = {
      {{"fmt", "0"}, "0ns\n"},
      {{"fmt", "1500", "1234567", "5400000000000"}, "1.5μs\n1.24ms\n1h30min\n"},
      {{"fmt", "999", "1000", "59999999999", "31557600000000000"}, "999ns\n1μs\n1min\n1a\n"},
      {{"fmt", "18446744073709551615"}, "584a198d\n"},
      {{"fmt", "007", "00000000000000000000000001"}, "7ns\n1ns\n"},
      {{"fmt", "--raw", "1500", "007", "18446744073709551615"}, "1500\n7\n18446744073709551615\n"},
      {{"fmt", "1500", "--raw"}, "1500\n"},
      {{"fmt", "--", "1500"}, "1.5μs\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const Result r = velk(c.args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
  }
}

TEST(CliFmtTest, ReadsStandardInputWithoutCounts) {
  struct Case {
    std::vector<std::string> args;
    std::string_view in;
    std::string_view out;
  };
  const Case cases[] = {
      {{"fmt"}, "", ""},
      {{"fmt"}, "1500\n", "1.5μs\n"},
      {{"fmt"}, "1500\n999001\n5400000000000\n18446744073709551615\n", "1.5μs\n1ms\n1h30min\n584a198d\n"},
      {{"fmt"}, "1500\n60000000000", "1.5μs\n1min\n"},  // a last line without a line break
      {{"fmt", "--raw"}, "1500\n0\n", "1500\n0\n"},
      {{"fmt", "7"}, "1500\n", "7ns\n"},  // counts given: the input is not read
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.in));
    const Result r = velk(c.args, c.in);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
  }
}

const std::string_view bad_counts[] = {
    "-5", "+5", "-0", "1.5", "1e3", "0x10", "abc", "12x", "x12", " 1", "1 ", "1\t", "1,000", "1_000",
    "18446744073709551616", "99999999999999999999", "100000000000000000000000", "1500ns", "١٢", "1\r",
};

TEST(CliFmtTest, RefusesWhatIsNotACountAndGoesOn) {
  for (const auto bad : bad_counts) {
    SCOPED_TRACE(testing::PrintToString(std::string{bad}));
    const Result r = velk({"fmt", "1", std::string{bad}, "1500"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "1ns\n1.5μs\n");
    EXPECT_EQ(r.err, bad_count(bad));
  }
  const Result empty = velk({"fmt", ""});
  EXPECT_EQ(empty.status, 1);
  EXPECT_EQ(empty.out, "");
  EXPECT_EQ(empty.err, bad_count(""));
}

TEST(CliFmtTest, RefusesBadLinesAndGoesOn) {
  std::string in = "1\n\n";  // an empty line is not a count either
  std::string err = bad_count("");
  for (const auto bad : bad_counts) {
    in.append(bad).append("\n1500\n");
    err += bad_count(bad);
  }
  std::string out = "1ns\n";
  for (std::size_t i = 0; i < std::size(bad_counts); ++i) out += "1.5μs\n";
  const Result r = velk({"fmt"}, in);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, out);
  EXPECT_EQ(r.err, err);

  const Result raw = velk({"fmt", "--raw"}, "12\nx\n");
  EXPECT_EQ(raw.status, 1);
  EXPECT_EQ(raw.out, "12\n");
  EXPECT_EQ(raw.err, bad_count("x"));
}

// "real 1.24s  user 1.01s  sys 35.2ms", each span read back.
struct Times {
  velk::Span real, user, sys;
};

std::optional<Times> times_of(const std::string& err) {
  static const std::regex line{"real (\\S+)  user (\\S+)  sys (\\S+)\n"};
  std::smatch m;
  if (!std::regex_match(err, m, line)) return std::nullopt;
  const auto real = velk::Span::of_string(m.str(1));
  const auto user = velk::Span::of_string(m.str(2));
  const auto sys = velk::Span::of_string(m.str(3));
  if (!real || !user || !sys) return std::nullopt;
  return Times{*real, *user, *sys};
}

TEST(CliTimeTest, RunsTheCommandAndPrintsItsTimes) {
  const Result r = velk({"time", "sleep", "0.05"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  const auto t = times_of(r.err);
  ASSERT_TRUE(t) << r.err;
  EXPECT_GE(t->real, velk::Span{50'000'000});  // sleep takes at least that long
}

TEST(CliTimeTest, CountsTheCommandsCpuTime) {
  // A busy loop of a fixed number of steps: its user time is what it spends.
  const Result r = velk({"time", "sh", "-c", "i=0; while [ $i -lt 200000 ]; do i=$((i+1)); done"});
  EXPECT_EQ(r.status, 0);
  const auto t = times_of(r.err);
  ASSERT_TRUE(t) << r.err;
  EXPECT_GT(t->user + t->sys, velk::Span::zero);
  // CPU time cannot exceed the wall time by more than the clocks' grain.
  EXPECT_LE(t->user + t->sys, t->real + velk::Span{20'000'000});
}

TEST(CliTimeTest, PassesArgumentsAsTheyAreAndKeepsTheStreams) {
  struct Case {
    std::vector<std::string> args;
    std::string_view in;
    std::string_view out;
  };
  const Case cases[] = {
      {{"time", "printf", "%s|", "a b", "*", "$HOME", "", "--help", "-x"}, "", "a b|*|$HOME||--help|-x|"},
      {{"time", "--", "printf", "%s|", "--", "-x"}, "", "--|-x|"},
      {{"time", "cat"}, "from velk's input\n", "from velk's input\n"},
      {{"time", "sh", "-c", "echo out; echo err >&2"}, "", "out\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const Result r = velk(c.args, c.in);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, c.out);
    const std::string times = r.err.substr(r.err.find("real "));
    EXPECT_TRUE(times_of(times)) << r.err;
  }
  EXPECT_TRUE(velk({"time", "sh", "-c", "echo err >&2"}).err.starts_with("err\nreal "));
}

TEST(CliTimeTest, ExitsWithTheCommandsStatus) {
  struct Case {
    std::vector<std::string> args;
    int status;
  };
  const Case cases[] = {
      {{"time", "true"}, 0},
      {{"time", "false"}, 1},
      {{"time", "sh", "-c", "exit 3"}, 3},
      {{"time", "sh", "-c", "exit 255"}, 255},
      {{"time", "sh", "-c", "kill -TERM $$"}, 128 + SIGTERM},
      {{"time", "sh", "-c", "kill -KILL $$"}, 128 + SIGKILL},
      {{"time", "sh", "-c", "kill -INT $$"}, 128 + SIGINT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const Result r = velk(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_TRUE(times_of(r.err)) << r.err;
  }
}

TEST(CliTimeTest, CommandThatCannotStart) {
  struct Case {
    std::string command;
    std::string_view reason;
  };
  const std::string dir = testing::TempDir();
  const Case cases[] = {
      {"velk-no-such-command", "No such file or directory"},
      {"/nonexistent/velk", "No such file or directory"},
      {dir, "Permission denied"},  // a directory
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    const Result r = velk({"time", c.command, "arg"});
    EXPECT_EQ(r.status, 127);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "velk: cannot run '" + c.command + "': " + std::string{c.reason} + "\n");
  }
}

TEST(CliClockTest, NowIsAMonotonicTimestamp) {
  const std::regex timestamp{"([0-9]+)ns\n"};
  std::uint64_t last = 0;
  for (int i = 0; i < 3; ++i) {
    const Result r = velk({"now"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(r.out, m, timestamp)) << r.out;
    const std::uint64_t ns = std::stoull(m.str(1));
    EXPECT_GE(ns, last);  // one clock for every process
    last = ns;
  }
}

TEST(CliClockTest, PeriodIsASpan) {
  const Result r = velk({"period"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  ASSERT_TRUE(r.out.ends_with('\n'));
  const auto period = velk::Span::of_string(std::string_view{r.out}.substr(0, r.out.size() - 1));
  ASSERT_TRUE(period) << r.out;
  EXPECT_GT(*period, velk::Span::zero);
  EXPECT_EQ(velk::to_string(*period) + "\n", r.out);
}

#ifdef VELK_CLOCK_SHIM
// The system's clock calls made to fail in the velk process.
std::vector<std::string> clock_fault(const char* what) {
  const char* asan = std::getenv("ASAN_OPTIONS");
  return {std::string{"LD_PRELOAD="} + VELK_CLOCK_SHIM, std::string{"VELK_CLOCK_FAULT="} + what,
          // the shim precedes a sanitizer runtime
          std::string{"ASAN_OPTIONS="} + (asan != nullptr ? std::string{asan} + ":" : "") + "verify_asan_link_order=0"};
}

TEST(CliClockTest, PeriodWhenTheSystemGivesNone) {
  const Result r = velk({"period"}, {}, clock_fault("getres"));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "velk: the system gives no resolution for its monotonic clock\n");
}

TEST(CliClockTest, ClockThatCannotBeRead) {
  // The clock library comes up without its start reading and says nothing;
  // each command that reads the clock reports the failure itself, and the
  // others run as ever.
  for (const std::vector<std::string>& args : std::initializer_list<std::vector<std::string>>{{"now"}, {"time", "true"}}) {
    SCOPED_TRACE(testing::PrintToString(args));
    const Result r = velk(args, {}, clock_fault("gettime"));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "velk: Velk_clock: clock_gettime () failed\n");
  }
  const Result r = velk({"fmt", "1500"}, {}, clock_fault("gettime"));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "1.5μs\n");
  EXPECT_EQ(r.err, "");
}
#endif

TEST(CliTest, HelpAndVersion) {
  for (const std::vector<std::string>& args : std::initializer_list<std::vector<std::string>>{
           {"--help"}, {"-h"}, {"fmt", "--help"}, {"time", "--help"}, {"now", "--help"}, {"period", "--help"}}) {
    SCOPED_TRACE(testing::PrintToString(args));
    const Result r = velk(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("Usage: velk"), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "");
  }
  EXPECT_NE(velk({"--help"}).out.find("fmt"), std::string::npos);
  EXPECT_NE(velk({"time", "--help"}).out.find("COMMAND"), std::string::npos);

  const Result v = velk({"--version"});
  EXPECT_EQ(v.status, 0);
  EXPECT_EQ(v.out, "velk " VELK_VERSION "\n");
  EXPECT_EQ(v.err, "");
}

TEST(CliTest, CommandLinesThatDoNotParse) {
  for (const std::vector<std::string>& args : std::initializer_list<std::vector<std::string>>{
           {}, {"bogus"}, {"--bogus"}, {"-x"}, {"fmt", "--bogus"}, {"time"}, {"time", "--"},
           {"time", "--bogus", "true"}, {"now", "extra"}, {"now", "--raw"}, {"period", "1"}, {"FMT", "1"}}) {
    SCOPED_TRACE(testing::PrintToString(args));
    const Result r = velk(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err.starts_with("velk: ")) << r.err;
    EXPECT_NE(r.err.find("Usage: velk"), std::string::npos) << r.err;
  }
}

}  // namespace
