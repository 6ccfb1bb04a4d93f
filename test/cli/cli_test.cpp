// The velk command, run as a real process: exit status, standard output and
// standard error each checked on their own.
#include "exit_status.hpp"
#include "build_paths.hpp"
#include "run.hpp"
#include "temp_dir.hpp"

#include <nlohmann/json.hpp>

#include <velk/velk.hpp>
#if VELK_TIME_HDR_HISTOGRAM
#include <velk/histogram_io.hpp>
#endif

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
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

// Starts the built velk program with a given argument list, input and environment, and compares
// what it printed and how it ended with expected values. Most tests go through velk(), which turns
// the outcome of velk_test::run into a Result; scenarios that need a pipeline, a trap or a signal
// from outside run a shell through velk_test::run directly. Reports are then read back, text by
// regular expressions and JSON by a parser, so that values and not just wording are checked. Where
// the order or number of runs matters, the timed command appends to a log file, which must be
// removed before each series.
struct Result {
  int status = -1;  // the exit status, or 128 + the signal
  std::string out;
  std::string err;
};

// A JSON text read back, or none when it is not JSON.
std::optional<nlohmann::json> parse_json(const std::string& text) {
  // The false turns exceptions off, so malformed text gives a discarded value. A garbled report
  // then fails the caller's ASSERT_TRUE, which prints the text, instead of ending the test with an
  // exception.
  nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
  if (j.is_discarded()) return std::nullopt;
  return j;
}

std::string read_file(const std::string& path) {
  // Binary mode keeps the bytes as they are, which the byte-for-byte comparisons of baselines and
  // the CRLF check of the CSV need. A file that cannot be opened reads as an empty string, so a
  // log that no command created looks the same as an empty one.
  std::ifstream in{path, std::ios::binary};
  return {std::istreambuf_iterator<char>{in}, std::istreambuf_iterator<char>{}};
}

// Runs velk with args, standard input from `input` and the environment
// changed by `env` ("NAME=value", replacing NAME), and collects the rest;
// its standard error a pseudo-terminal when error_on_terminal.
Result velk(std::vector<std::string> args, std::string_view input = {}, const std::vector<std::string>& env = {},
            bool error_on_terminal = false) {
  args.insert(args.begin(), velk_test::build::velk_binary);
  const velk_test::Outcome o = velk_test::run(
      {.argv = args, .input = std::string{input}, .env = env, .error_on_terminal = error_on_terminal});
  return {o.shell_status(), o.out, o.err};
}

// The message for a text that is not a count, as the message shows it;
// `line` is the line of standard input it was on, 0 for an argument.
std::string bad_count(std::string_view shown, int line = 0) {
  return "velk: " + (line > 0 ? "line " + std::to_string(line) + ": " : std::string{}) +
         "not a count of nanoseconds: '" + std::string{shown} + "'\n";
}

TEST(CliFmtTest, PrintsEachCount) {
  struct Case {
    std::vector<std::string> args;
    std::string_view out;
  };
  // Texts round up: 1234567 ns is 1.234567 ms and prints as 1.24ms, and 59999999999 ns, one short
  // of a minute, prints as 1min. 31557600000000000 ns is 365.25 days, the year behind "1a".
  // Leading zeros do not make a number octal, and --raw counts as an option after the counts too.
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
  // Empty input is a success with no output, not an error. With --raw the counts pass through as
  // plain numbers, and the output still has one line for each line read.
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
  // Many lines, across the reader's buffer boundaries.
  std::string in, out;
  // The largest product, 29999 * 7919 = 237562081, still fits an int. The expected texts come from
  // the library's own to_string, so this checks that the command agrees with it and that no number
  // is split or lost where one read of the input ends and the next begins.
  for (int i = 0; i < 30000; ++i) {
    in += std::to_string(i * 7919) + "\n";
    out += velk::to_string(velk::Span{static_cast<std::uint64_t>(i) * 7919}) + "\n";
  }
  // One process reads all 30000 lines, and comparing the whole output at once also checks their
  // order.
  const Result many = velk({"fmt"}, in);
  EXPECT_EQ(many.status, 0);
  EXPECT_EQ(many.out, out);
  EXPECT_EQ(many.err, "");
}

// Texts that are not counts, and how a message shows them.
struct Bad_text {
  std::string_view text, shown;
};
// 18446744073709551616 is 2^64, the first value that does not fit, and the longer rows of digits
// must not wrap round to a small count. Signs, spaces, separators, exponents, units and digits of
// another script are refused rather than trimmed or half read. An entry must not be empty or hold
// a line feed, because RefusesBadLinesAndGoesOn puts each on one line of input and counts lines
// from that.
const Bad_text bad_counts[] = {
    {"-5", "-5"}, {"+5", "+5"}, {"-0", "-0"}, {"1.5", "1.5"}, {"1e3", "1e3"}, {"0x10", "0x10"}, {"abc", "abc"},
    {"12x", "12x"}, {"x12", "x12"}, {" 1", " 1"}, {"1 ", "1 "}, {"1\t", "1\\t"}, {"1,000", "1,000"},
    {"1_000", "1_000"}, {"18446744073709551616", "18446744073709551616"},
    {"99999999999999999999", "99999999999999999999"}, {"100000000000000000000000", "100000000000000000000000"},
    {"1500ns", "1500ns"}, {"١٢", "١٢"}, {"1\r", "1\\r"},
};

// A good count stands on each side of the bad one: both must still be printed, so a refusal
// neither stops the command nor takes back earlier output. It shows in the status, 1, and in the
// message.
TEST(CliFmtTest, RefusesWhatIsNotACountAndGoesOn) {
  for (const auto& bad : bad_counts) {
    SCOPED_TRACE(testing::PrintToString(std::string{bad.text}));
    const Result r = velk({"fmt", "1", std::string{bad.text}, "1500"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "1ns\n1.5μs\n");
    EXPECT_EQ(r.err, bad_count(bad.shown));
  }
  // An empty argument is a refused count, unlike an empty standard input, which is a success
  // without output.
  const Result empty = velk({"fmt", ""});
  EXPECT_EQ(empty.status, 1);
  EXPECT_EQ(empty.out, "");
  EXPECT_EQ(empty.err, bad_count(""));
}

TEST(CliFmtTest, RefusesBadLinesAndGoesOn) {
  std::string in = "1\n\n";  // an empty line is not a count either
  std::string err = bad_count("", 2);
  int line = 2;
  for (const auto& bad : bad_counts) {
    in.append(bad.text).append("\n1500\n");
    err += bad_count(bad.shown, line += 1);
    line += 1;
  }
  std::string out = "1ns\n";
  for (std::size_t i = 0; i < std::size(bad_counts); ++i) out += "1.5μs\n";
  const Result r = velk({"fmt"}, in);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, out);
  EXPECT_EQ(r.err, err);

  // --raw changes how good counts are printed, not which texts are refused or how the message
  // reads.
  const Result raw = velk({"fmt", "--raw"}, "12\nx\n");
  EXPECT_EQ(raw.status, 1);
  EXPECT_EQ(raw.out, "12\n");
  EXPECT_EQ(raw.err, bad_count("x", 2));
}

// Input that would make a message lie or flood the terminal: at most 64
// characters of it, each control character and each byte of invalid UTF-8
// escaped.
TEST(CliFmtTest, MessagesShowBadInputSafely) {
  // 60000 bytes stay below the 65536 that the message for overlong lines names, so the ordinary
  // refusal is expected on standard input as well. It is also within what Linux allows for a
  // single argument.
  const std::string long_digits(60'000, '7');  // an argument, and a line the reader keeps whole
  const std::string sixty_four(64, '7');
  struct Case {
    std::string text;
    std::string shown;
  };
  // The literals that are split in two, such as the one ending in \xfe before "1", must stay so: a
  // hexadecimal escape takes in every hexadecimal digit after it, so "\xfe1" would be read as one
  // oversized escape. In the last case 63 letters and the é make 64 characters in 65 bytes; the y
  // is the 65th character and turns into the ellipsis.
  const Case cases[] = {
      {long_digits + "x", sixty_four + "…"},
      {std::string(64, 'x'), std::string(64, 'x')},  // exactly 64: no ellipsis
      {std::string(65, 'x'), std::string(64, 'x') + "…"},
      {std::string(70, 'x') + "\x1b[2J", std::string(64, 'x') + "…"},
      {"12\r", "12\\r"},  // a line from a CRLF file
      {"\x1b[31mred\x1b[0m", "\\x1b[31mred\\x1b[0m"},
      {"a\tb\x7f\x01", "a\\tb\\x7f\\x01"},
      {"back\\slash", "back\\\\slash"},
      {"\xff\xfe" "1", "\\xff\\xfe1"},
      {"\xc3\x28", "\\xc3("},              // a lead byte without its continuation
      {"\xed\xa0\x80", "\\xed\\xa0\\x80"},  // an encoded surrogate
      {"\xc0\xaf", "\\xc0\\xaf"},           // an overlong '/'
      {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},  // past U+10FFFF
      {"μs\u202eevil", "μs\\u202eevil"},   // a bidirectional override
      {"\xc2\x9b" "2J", "\\u009b2J"},       // the C1 control sequence introducer
      {std::string(63, 'x') + "é" + "y", std::string(63, 'x') + "é…"},  // characters, not bytes
  };
  // Each text is tried twice: alone as an argument in the loop, then as one line of a single input
  // that collects them all. The second pass checks that the escaping does not depend on where the
  // text came from and that the line numbers keep step.
  std::string in, err;
  int line = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.shown));
    const Result r = velk({"fmt", c.text});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, bad_count(c.shown));
    in += c.text + "\n";
    err += bad_count(c.shown, ++line);
  }
  // The good count at the end shows that the reader is still in step after lines with invalid
  // UTF-8, control characters and great length.
  const Result r = velk({"fmt"}, in + "5\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "5ns\n");
  EXPECT_EQ(r.err, err);
}

TEST(CliFmtTest, LineLongerThanTheReaderKeeps) {
  // Refused on its own, however long, and the next line is read as usual.
  const std::string huge(5'000'000, '1');
  const Result r = velk({"fmt"}, "2\n" + huge + "\n3\n" + huge);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "2ns\n3ns\n");
  // This message differs from bad_count: it names the limit in bytes, while the text it shows is
  // cut at 64 characters like other bad input.
  const std::string message = "longer than 65536 bytes: '" + std::string(64, '1') + "…'\n";
  EXPECT_EQ(r.err, "velk: line 2: " + message + "velk: line 4: " + message);
}

TEST(CliParseTest, PrintsTheCountOfEachText) {
  struct Case {
    std::vector<std::string> args;
    std::string_view in;
    std::string_view out;
  };
  // 584a198d adds up to 18446745600 seconds, a little more than 2^64 - 1 nanoseconds, because the
  // printer rounds up. The parser still takes it as the largest count, so that the text fmt prints
  // for that count can be read back; 585a is refused in the test below.
  const Case cases[] = {
      {{"parse", "1h30min"}, "", "5400000000000\n"},
      {{"parse", "0ns", "999ns", "1.5us", "1.05μs", "1.24ms", "59.9s", "1min1s"}, "",
       "0\n999\n1500\n1050\n1240000\n59900000000\n61000000000\n"},
      {{"parse", "584a198d", "1a"}, "", "18446744073709551615\n31557600000000000\n"},
      {{"parse"}, "1h\n250ms\n", "3600000000000\n250000000\n"},
      {{"parse"}, "1s", "1000000000\n"},  // a last line without a line break
      {{"parse"}, "", ""},
      {{"parse", "1s"}, "2s\n", "1000000000\n"},  // texts given: the input is not read
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const Result r = velk(c.args, c.in);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
  }
}

TEST(CliParseTest, RefusesWhatIsNotASpanAndGoesOn) {
  struct Case {
    std::string text;
    std::string shown;
    std::string_view why;  // the reason, the column where the refused part starts, and a hint
  };
  // Columns start at 1. "1h30" has four characters and its missing unit is reported at column 5,
  // one past the end. In "1μs5m" the m is the fifth character but the sixth byte, and an invalid
  // byte takes one column, like a character. For a fraction that is too fine, the column is that
  // of its first digit: 3 in "1.0005μs".
  const Case cases[] = {
      {"", "", "empty text at column 1"},
      {"1h30", "1h30", "missing unit at column 5"},
      {"1min 1s", "1min 1s", "unknown unit at column 2: space between components"},
      {"1s1h", "1s1h", "units must descend at column 4"},
      {"-1s", "-1s", "expected digits at column 1: spans are never negative"},
      {"585a", "585a", "past the longest span at column 1"},
      {"1.0005μs", "1.0005μs", "fraction finer than a nanosecond at column 3"},
      // Columns count characters, not bytes.
      {"1μs5m", "1μs5m", "unknown unit at column 5: minutes are 'min', months are not a unit"},
      {"1h5m", "1h5m", "unknown unit at column 4: minutes are 'min', months are not a unit"},
      {"1 s", "1 s", "unknown unit at column 2: space before the unit"},
      {"1x", "1x", "unknown unit at column 2"},
      {"1\xffs", "1\\xffs", "unknown unit at column 2"},
      {"1s\r", "1s\\r", "unknown unit at column 2: trailing space"},
      {"\x1b[2J", "\\x1b[2J", "expected digits at column 1"},
      {std::string(100, '9'), std::string(64, '9') + "…", "past the longest span at column 1"},
  };
  // As in the fmt tests, each text is tried as an argument and then once more as a line of one
  // long input, collected here.
  std::string in, err;
  int line = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    // The two ways of input share this part of the message; the prefix differs, "velk: " for an
    // argument and "velk: line N: " for standard input.
    const std::string message = "not a span: '" + c.shown + "': " + std::string{c.why} + "\n";
    const Result r = velk({"parse", "1s", c.text, "2s"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "1000000000\n2000000000\n");
    EXPECT_EQ(r.err, "velk: " + message);
    in += c.text + "\n3s\n";
    err += "velk: line " + std::to_string(++line) + ": " + message;
    ++line;
  }
  std::string out;
  for (std::size_t i = 0; i < std::size(cases); ++i) out += "3000000000\n";
  const Result r = velk({"parse"}, in);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, out);
  EXPECT_EQ(r.err, err);
}

TEST(CliFmtTest, OutputClosedEarlyEndsQuietly) {
  // A reader that stops after one line: velk ends by SIGPIPE, as any filter
  // does, with no message of its own.
  struct Case {
    std::string_view command, line, first;
  };
  const Case cases[] = {{"fmt", "1500\n", "1.5μs\n"}, {"parse", "1.5us\n", "1500\n"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    std::string in;
    for (int i = 0; i < 200000; ++i) in += c.line;
    const std::string pipeline = std::string{"\""} + velk_test::build::velk_binary + "\" " + std::string{c.command} +
                                 " | head -n 1; echo \"status ${PIPESTATUS[0]}\" >&2";
    const velk_test::Outcome o = velk_test::run({.argv = {"/bin/bash", "-c", pipeline}, .input = in});
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, c.first);
    EXPECT_EQ(o.err, "status " + std::to_string(128 + SIGPIPE) + "\n");
  }
}

TEST(CliFmtTest, AsciiAndExactTexts) {
  struct Case {
    std::vector<std::string> args;
    std::string_view out;
  };
  // --exact keeps each nanosecond: 5400000000001 prints as 1h30min0.000000001s. The largest count
  // is written in days there and not in years: 213503 days are 18446659200 s, and the remaining
  // 84873.709551615 s bring it to 2^64 - 1 ns.
  const Case cases[] = {
      {{"fmt", "--ascii", "1500", "1234567", "5400000000000", "18446744073709551615"},
       "1.5us\n1.24ms\n1h30min\n584a198d\n"},
      {{"fmt", "--exact", "1500", "1234567", "5400000000001", "18446744073709551615"},
       "1.5μs\n1.234567ms\n1h30min0.000000001s\n213503d84873.709551615s\n"},
      {{"fmt", "--exact", "--ascii", "1234", "999", "60000000000"}, "1.234us\n999ns\n1min\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const Result r = velk(c.args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
  }

  // What fmt --exact prints, parse reads back to the very same counts, at
  // every unit's edges; what fmt prints, parse reads back to no less.
  std::vector<std::uint64_t> counts{0, 1, 999, 1000, 1001, 1499, 1500, 999999, 1000000, 59999999999, 60000000000,
                                    3599999999999, 3600000000000, 86399999999999, 86400000000000,
                                    31557600000000000, 18446744073709551614ULL, 18446744073709551615ULL};
  // The bound keeps n * 3 + 1 from wrapping: the last n that enters the loop is at most
  // 6148914691236517204, which gives 18446744073709551613. The series 7, 22, 67 and so on reaches
  // every order of magnitude between the edges listed above.
  for (std::uint64_t n = 7; n < 18446744073709551615ULL / 3; n = n * 3 + 1) counts.push_back(n);
  std::string in;
  for (const std::uint64_t n : counts) in += std::to_string(n) + "\n";
  for (const std::vector<std::string>& options : {std::vector<std::string>{"--exact"},
                                                  std::vector<std::string>{"--exact", "--ascii"}}) {
    // The first velk writes texts and the second reads that very output as its input, so the
    // comparison with the original input covers both commands. It can be exact to the byte because
    // the counts were written by std::to_string, without leading zeros, which is how parse prints
    // them.
    std::vector<std::string> args{"fmt"};
    args.insert(args.end(), options.begin(), options.end());
    const Result texts = velk(args, in);
    ASSERT_EQ(texts.status, 0) << texts.err;
    const Result back = velk({"parse"}, texts.out);
    EXPECT_EQ(back.status, 0) << back.err;
    EXPECT_EQ(back.out, in);
  }
  const Result texts = velk({"fmt"}, in);
  const Result back = velk({"parse"}, texts.out);
  ASSERT_EQ(back.status, 0) << back.err;
  std::istringstream read{back.out};
  // The output is matched to the counts by position, so a missing line stops the test at the
  // ASSERT instead of shifting later pairs. Equality would be too strict here: 999999 may read
  // back as a larger, rounded count.
  for (const std::uint64_t n : counts) {
    std::uint64_t m = 0;
    ASSERT_TRUE(read >> m);
    EXPECT_GE(m, n);  // the printer never shows less than the span
  }
}

// "real 1.24s  user 1.01s  sys 35.2ms  maxrss 3.52MiB", each span read back,
// and the signal line that may follow it.
struct Times {
  velk::Span real, user, sys;
  std::string max_rss;
  std::string signal;  // "killed by signal 9 (SIGKILL)", or empty
};

std::optional<Times> times_of(const std::string& err) {
  // The expression must match the whole of standard error, so anything else written there makes
  // the result empty; tests use that to show that a command was silent. It fits the short report
  // of a single run, not the table of a series, which row_of reads. Being static, it is compiled
  // once.
  static const std::regex report{
      "real (\\S+)  user (\\S+)  sys (\\S+)  maxrss ([0-9.]+[KMG]iB)\n(killed by [^\n]*\n)?"};
  std::smatch m;
  if (!std::regex_match(err, m, report)) return std::nullopt;
  const auto real = velk::Span::of_string(m.str(1));
  const auto user = velk::Span::of_string(m.str(2));
  const auto sys = velk::Span::of_string(m.str(3));
  if (!real || !user || !sys) return std::nullopt;
  // The fifth group is empty when no signal line follows. When there is one, the group includes
  // its line feed, which is dropped so that callers can compare with plain text.
  std::string signal = m.str(5);
  if (!signal.empty()) signal.pop_back();
  return Times{*real, *user, *sys, m.str(4), signal};
}

TEST(CliTimeTest, RunsTheCommandAndPrintsItsTimes) {
  const Result r = velk({"time", "-r", "1", "sleep", "0.05"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");  // the report is the program's result: on standard output
  const auto t = times_of(r.out);
  ASSERT_TRUE(t) << r.out;
  EXPECT_GE(t->real, velk::Span{50'000'000});  // sleep takes at least that long
  EXPECT_EQ(t->signal, "");
}

TEST(CliTimeTest, CountsTheCommandsCpuTime) {
  // A busy loop of a fixed number of steps: its user time is what it spends.
  const Result r = velk({"time", "-r", "1", "sh", "-c", "i=0; while [ $i -lt 200000 ]; do i=$((i+1)); done"});
  EXPECT_EQ(r.status, 0);
  const auto t = times_of(r.out);
  ASSERT_TRUE(t) << r.out;
  EXPECT_GT(t->user + t->sys, velk::Span::zero);
  // CPU time cannot exceed the wall time by more than the clocks' grain.
  EXPECT_LE(t->user + t->sys, t->real + velk::Span{20'000'000});
}

// Peak resident memory in MiB, from its text.
double mib(const std::string& text) {
  // std::stod stops at the first character that is not part of the number, so the unit can stay in
  // the text: "512KiB" gives 512 and then 512 / 1024 = 0.5. A text without one of the three units
  // is taken as bytes.
  const double n = std::stod(text);
  return text.ends_with("GiB") ? n * 1024 : text.ends_with("MiB") ? n : text.ends_with("KiB") ? n / 1024 : n / 1048576;
}

TEST(CliTimeTest, ReportsTheMaximumResidentMemory) {
  // dd with a 64 MiB buffer that it fills, beside a command that holds
  // almost nothing.  Both are counted from the few MiB of velk's own that
  // a command starts from.
  const Result big = velk({"time", "-r", "1", "dd", "if=/dev/zero", "of=/dev/null", "bs=64M", "count=1", "status=none"});
  const Result small = velk({"time", "-r", "1", "true"});
  const auto b = times_of(big.out), s = times_of(small.out);
  ASSERT_TRUE(b && s) << big.out << small.out;
  EXPECT_GE(mib(b->max_rss), 64.0) << b->max_rss;
  EXPECT_LT(mib(s->max_rss), 64.0) << s->max_rss;
}

TEST(CliTimeTest, PassesArgumentsAsTheyAre) {
  struct Case {
    std::vector<std::string> args;
    std::string_view in;
    std::string_view out;
  };
  const Case cases[] = {
      {{"time", "-r", "1", "--show-output", "printf", "%s|", "a b", "*", "$HOME", "", "--help", "-x"}, "",
       "a b|*|$HOME||--help|-x|"},
      {{"time", "-r", "1", "--show-output", "--", "printf", "%s|", "--", "-x"}, "", "--|-x|"},
      {{"time", "-r", "2", "--show-output", "printf", "%s|", "-r", "5"}, "", "-r|5|-r|5|"},
      {{"time", "--runs=2", "--warmup", "1", "--show-output", "--", "printf", "%s|", "--runs"}, "",
       "--runs|--runs|--runs|"},
      {{"time", "-r", "1", "--show-output", "cat"}, "from velk's input\n", "from velk's input\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const Result r = velk(c.args, c.in);
    EXPECT_EQ(r.status, 0);
    // The command's output, then the report.
    EXPECT_TRUE(r.out.starts_with(c.out)) << r.out;
    EXPECT_NE(r.out.find("real ", c.out.size()), std::string::npos) << r.out;
    // A word after "--" that is also velk's option is said to be the
    // command's; other words are not.
    EXPECT_EQ(r.err.find("velk: note: '--runs' comes after the command starts, so it is the command's word, not "
                         "velk's option --runs") != std::string::npos,
              c.out == "--runs|--runs|--runs|")
        << r.err;
  }
  const Result misplaced = velk({"time", "-r", "1", "--", "true", "--export-html=r.html"});
  EXPECT_NE(misplaced.err.find("velk: note: '--export-html=r.html' comes after the command starts, so it is the "
                               "command's word, not velk's option --export-html: velk time's options go before the "
                               "commands (and before '--')"),
            std::string::npos)
      << misplaced.err;
}

// The commands' output is dropped unless asked for, as hyperfine does:
// --output says where it goes, once for all commands or once for each.
TEST(CliTimeTest, TheCommandsOutputGoesWhereAsked) {
  const velk_test::Temp_dir tmp;
  const std::string file = tmp.file("command_output");
  ::unlink(file.c_str());
  const std::vector<std::string> both{"sh", "-c", "echo out $$; echo err >&2"};
  struct Case {
    std::vector<std::string> options;
    std::string_view out, err_start;
    bool file_written;
  };
  // The report follows the commands' output on standard output; velk's
  // own messages on standard error are warnings.
  const Case cases[] = {
      {{}, "1 run", "velk: warning: ", false},
      {{"--quiet-command"}, "1 run", "velk: warning: ", false},
      {{"--output=null"}, "1 run", "velk: warning: ", false},
      {{"--output", "pipe"}, "1 run", "velk: warning: ", false},
      {{"--show-output"}, "out ", "err\n", false},
      {{"--output=inherit"}, "out ", "err\n", false},
      {{"--output", file}, "1 run", "velk: warning: ", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.options));
    std::vector<std::string> args{"time", "-r", "1", "-w", "1"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back("--");
    args.insert(args.end(), both.begin(), both.end());
    const Result r = velk(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.out.starts_with(c.out)) << r.out;
    EXPECT_NE(r.out.find("1 run, after 1 warm-up run\n"), std::string::npos) << r.out;
    EXPECT_TRUE(r.err.starts_with(c.err_start)) << r.err;
    EXPECT_EQ(r.err.find("1 run, after"), std::string::npos) << r.err;
    if (c.file_written) {
      // Made anew for each run: the last run's output alone, standard error
      // dropped.
      const std::string text = read_file(file);
      EXPECT_TRUE(text.starts_with("out ") && text.ends_with("\n") && text.find('\n') == text.size() - 1) << text;
      ::unlink(file.c_str());
    }
  }

  // A pipe that velk keeps empty: more than it holds does not stop the
  // command.
  const Result lots = velk({"time", "-r", "2", "--output=pipe", "--timeout", "20s", "head", "-c", "4000000", "/dev/zero"});
  EXPECT_EQ(lots.status, 0) << lots.err;
  EXPECT_TRUE(lots.out.starts_with("2 runs\n")) << lots.out;

  // One place for each command, in order; the helpers' output goes with
  // the commands' only to the terminal.
  const Result each = velk({"time", "-r", "1", "--output", "null", "--output", "inherit", "--setup", "echo setup",
                            "--", "echo", "a", ":::", "echo", "b"});
  EXPECT_EQ(each.status, 0) << each.err;
  EXPECT_TRUE(each.out.starts_with("setup\nb\n'echo a'\n")) << each.out;

  const Result nowhere = velk({"time", "-r", "1", "--output", "/nonexistent/out", "sh", "-c", "echo ran"});
  EXPECT_EQ(nowhere.status, 125);
  EXPECT_EQ(nowhere.err, "velk: cannot write the commands' output to '/nonexistent/out': No such file or directory\n");

  struct Refused {
    std::vector<std::string> args;
    std::string_view message;
  };
  const Refused refused[] = {
      {{"--output", "null", "--output", "inherit", "true"}, "2 places (--output) for 1 commands"},
      {{"--output=", "true"}, "--output"},
      {{"--show-output", "--output", "null", "true"}, "excludes"},
      {{"--output", file, "-o", file, "true"}, "the commands' output would overwrite it"},
  };
  for (const Refused& c : refused) {
    std::vector<std::string> args{"time", "-r", "1"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(testing::PrintToString(args));
    const Result r = velk(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
}

TEST(CliTimeTest, ExitsWithTheCommandsStatus) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string_view signal;
  };
  const Case cases[] = {
      {{"time", "-r", "1", "true"}, 0, ""},
      {{"time", "-r", "1", "false"}, 1, ""},
      {{"time", "-r", "1", "sh", "-c", "exit 3"}, 3, ""},
      {{"time", "-r", "1", "sh", "-c", "exit 255"}, 255, ""},
      {{"time", "-r", "1", "sh", "-c", "kill -TERM $$"}, 128 + SIGTERM, "killed by signal 15 (SIGTERM)"},
      {{"time", "-r", "1", "sh", "-c", "kill -KILL $$"}, 128 + SIGKILL, "killed by signal 9 (SIGKILL)"},
      {{"time", "-r", "1", "sh", "-c", "kill -INT $$"}, 128 + SIGINT, "killed by signal 2 (SIGINT)"},
      {{"time", "-r", "1", "sh", "-c", "kill -USR1 $$"}, 128 + SIGUSR1, "killed by signal 10 (SIGUSR1)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const Result r = velk(c.args);
    EXPECT_EQ(r.status, c.status);
    const auto t = times_of(r.out);
    ASSERT_TRUE(t) << r.out;
    EXPECT_EQ(t->signal, c.signal);
  }
}

TEST(CliTimeTest, AnInterruptForVelkEndsEvenASingleRun) {
  // The command is in a process group of its own: the interrupt reaches
  // velk alone, which ends the run and says so.
  const Result r = velk({"time", "-r", "1", "sh", "-c", "kill -INT $PPID; sleep 5"});
  EXPECT_EQ(r.status, 128 + SIGINT);
  EXPECT_EQ(r.out, "0 of 1 run; interrupted during run 1 (SIGINT)\ninterrupted by SIGINT: no run completed\n");
  EXPECT_EQ(r.err, "");
}

TEST(CliTimeTest, SignalsIgnoredFromTheStartStayIgnored) {
  // Started as a background job is, with interrupts ignored: the command
  // ignores them too, as it would without velk.
  const std::string script = "trap '' INT QUIT; exec \"" + std::string{velk_test::build::velk_binary} +
                             "\" time -r 1 --show-output sh -c 'kill -INT $$; kill -QUIT $$; echo survived'";
  const velk_test::Outcome o = velk_test::run({.argv = {"/bin/sh", "-c", script}});
  EXPECT_EQ(o.shell_status(), 0);
  ASSERT_TRUE(o.out.starts_with("survived\n")) << o.out;
  EXPECT_TRUE(times_of(o.out.substr(9))) << o.out;
}

TEST(CliTimeTest, CommandThatCannotStart) {
  struct Case {
    std::string command;
    int status;
    std::string_view reason;
  };
  const velk_test::Temp_dir tmp;
  const std::string dir = tmp.path().string() + "/";
  const std::string not_executable = dir + "velk_cli_not_executable";
  std::ofstream{not_executable} << "#!/bin/sh\necho never\n";
  ::chmod(not_executable.c_str(), 0644);
  const Case cases[] = {
      {"velk-no-such-command", 127, "No such file or directory"},
      {"/nonexistent/velk", 127, "No such file or directory"},
      {not_executable, 126, "Permission denied"},  // found, but not executable
      {dir, 126, "Permission denied"},             // a directory
      {"/dev/null", 126, "Permission denied"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    const Result r = velk({"time", c.command, "arg"});
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "velk: cannot run '" + c.command + "': " + std::string{c.reason} + "\n");
  }
  ::unlink(not_executable.c_str());
  // The name shown safely, like any other input.
  const Result r = velk({"time", "no\x1b]0;such"});
  EXPECT_EQ(r.status, 127);
  EXPECT_EQ(r.err, "velk: cannot run 'no\\x1b]0;such': No such file or directory\n");
}

// The rows of a series' text report: "real    min   10.1ms  median ...".
struct Row {
  velk::Span min, median, mean, stddev, max;
};

std::optional<Row> row_of(const std::string& err, std::string_view name) {
  // The group around ± and its ASCII form +- does not capture, so the five spans stay groups 1 to
  // 5. The expression is searched for and not matched in full, since each row is one line of a
  // longer report.
  const std::regex row{std::string{name} +
                       " +min +(\\S+)  median +(\\S+)  mean +(\\S+) (?:±|\\+-) +(\\S+)  max +(\\S+)\n"};
  std::smatch m;
  if (!std::regex_search(err, m, row)) return std::nullopt;
  Row r;
  // The order here must be that of the groups in the expression above, since field i is filled
  // from group i + 1; group 0 is the whole match.
  velk::Span* fields[] = {&r.min, &r.median, &r.mean, &r.stddev, &r.max};
  for (std::size_t i = 0; i < 5; ++i) {
    const auto s = velk::Span::of_string(m.str(i + 1));
    if (!s) return std::nullopt;
    *fields[i] = *s;
  }
  return r;
}

// Columns on a terminal: one per code point, as for the histogram's
// characters.
std::size_t columns(std::string_view text) { return velk::display_width(text); }

// Lines a command appends to a file, one a run: how many runs there were.
std::size_t lines_in(const std::string& path) {
  // A log that was never created reads as empty and counts as 0 runs. Each run must write exactly
  // one line feed for the count to hold.
  const std::string text = read_file(path);
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

TEST(CliTimeSeriesTest, ReportsTheStatisticsOfTheRuns) {
  const velk_test::Temp_dir tmp;
  const std::string log = tmp.file("series_log");
  ::unlink(log.c_str());
  const Result r = velk({"time", "-r", "5", "--warmup", "2", "sh", "-c", "echo run >> " + log + "; sleep 0.01"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err.find("warm-up"), std::string::npos) << r.err;  // warnings at most
  EXPECT_EQ(lines_in(log), 7U);  // the warm-up runs run too
  EXPECT_TRUE(r.out.starts_with("5 runs, after 2 warm-up runs\n")) << r.out;
  const auto real = row_of(r.out, "real");
  ASSERT_TRUE(real) << r.out;
  EXPECT_GE(real->min, velk::Span{10'000'000});  // each run sleeps that long
  EXPECT_LE(real->min, real->median);
  EXPECT_LE(real->median, real->max);
  EXPECT_LE(real->min, real->mean);
  EXPECT_LE(real->mean, real->max);
  // The row's figures are printed to three digits, rounded up: runs that
  // differ by less than that print the same min and max.
  EXPECT_LE(real->stddev, velk::Span::abs_diff(real->max, real->min) + real->max / 50);
  EXPECT_LT(real->max, velk::Span{5'000'000'000});  // loosely: a loaded machine is slow, not that slow
  EXPECT_TRUE(row_of(r.out, "user")) << r.out;
  EXPECT_TRUE(row_of(r.out, "sys")) << r.out;
  EXPECT_NE(r.out.find("\nmaxrss  "), std::string::npos) << r.out;
  EXPECT_EQ(r.err.find('\r'), std::string::npos);  // no progress line off a terminal
  ::unlink(log.c_str());
}

TEST(CliTimeSeriesTest, AFailingRunStopsTheSeries) {
  const velk_test::Temp_dir tmp;
  const std::string log = tmp.file("failing_log");
  const std::string counting = "echo run >> " + log + "; ";
  struct Case {
    std::vector<std::string> args;
    std::string script;
    int status;
    std::size_t runs;  // warm-up runs included
    std::string_view first_line;
  };
  const Case cases[] = {
      {{"-r", "5"}, "exit 3", 3, 1, "1 of 5 runs; stopped by run 1: exit status 3\n"},
      {{"-r", "5", "-w", "2"}, "exit 4", 4, 1,
       "0 of 5 runs, after 2 warm-up runs; stopped by warm-up run 1: exit status 4\n"},
      {{"-r", "5", "--ignore-failure"}, "exit 3", 3, 5, "5 runs; 5 failed, the first with exit status 3\n"},
      {{"-r", "4"}, "[ $(wc -l < " + log + ") -lt 3 ]", 1, 3, "3 of 4 runs; stopped by run 3: exit status 1\n"},
      {{"-r", "4", "--ignore-failure"}, "[ $(wc -l < " + log + ") -ne 2 ]", 1, 4,
       "4 runs; 1 failed, the first with exit status 1\n"},
      {{"-r", "3"}, "kill -TERM $$", 128 + SIGTERM, 1,
       "1 of 3 runs; stopped by run 1: killed by signal 15 (SIGTERM)\n"},
      // An interrupt stops the series even when failures are ignored, and
      // the run it cut short counts nowhere: the command ended by it ...
      {{"-r", "3", "--ignore-failure"}, "kill -INT $$", 128 + SIGINT, 1,
       "0 of 3 runs; interrupted during run 1 (SIGINT)\n"},
      // ... or velk (the parent of sh -c) given it, after which the series
      // stops and does not exit 0.
      {{"-r", "4"}, "kill -INT $PPID", 128 + SIGINT, 1, "0 of 4 runs; interrupted during run 1 (SIGINT)\n"},
      {{"-r", "4", "-w", "1", "--ignore-failure"}, "kill -QUIT $PPID; exit 3", 128 + SIGQUIT, 1,
       "0 of 4 runs, after 1 warm-up run; interrupted during warm-up run 1 (SIGQUIT)\n"},
      {{"-r", "4"}, "[ $(wc -l < " + log + ") -lt 3 ] || kill -INT $PPID", 128 + SIGINT, 3,
       "2 of 4 runs; interrupted during run 3 (SIGINT)\n"},
      // A failure before the interrupt keeps its status.
      {{"-r", "4", "--ignore-failure"}, "[ $(wc -l < " + log + ") -lt 2 ] && exit 5 || kill -INT $PPID", 5, 2,
       "1 of 4 runs; interrupted during run 2 (SIGINT); 1 failed, the first with exit status 5\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    ::unlink(log.c_str());
    std::vector<std::string> args{"time"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.insert(args.end(), {"sh", "-c", counting + c.script});
    const Result r = velk(args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(lines_in(log), c.runs);
    EXPECT_TRUE(r.out.starts_with(c.first_line)) << r.out;
  }
  ::unlink(log.c_str());
}

TEST(CliTimeSeriesTest, JsonReportReadsBack) {
  const velk_test::Temp_dir tmp;
  const std::string report = tmp.file("report.json");
  const Result r = velk({"time", "-r", "4", "-w", "1", "--format", "json", "-o", report, "sleep", "0.01"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  // The report went to the file; the warnings to standard error as well.
  EXPECT_NE(r.err.find("velk: warning: only 4 runs: too few for the statistics to be trusted (10 or more)\n"),
            std::string::npos)
      << r.err;
  const std::string text = read_file(report);
  EXPECT_TRUE(text.ends_with("}\n"));
  const auto json = parse_json(text);
  ASSERT_TRUE(json) << text;
  const auto& j = *json;
  ASSERT_EQ(j["command"].size(), 2U);
  EXPECT_EQ(j["command"][0].get<std::string>(), "sleep");
  EXPECT_EQ(j["command"][1].get<std::string>(), "0.01");
  EXPECT_EQ(j["runs"].get<std::uint64_t>(), 4U);
  EXPECT_EQ(j["requested_runs"].get<std::uint64_t>(), 4U);
  EXPECT_EQ(j["warmup_runs"].get<std::uint64_t>(), 1U);
  EXPECT_EQ(j["failed_runs"].get<std::uint64_t>(), 0U);
  EXPECT_EQ(j["status"].get<std::uint64_t>(), 0U);
  EXPECT_TRUE(j["signal"].is_null());
  EXPECT_TRUE(j["error"].is_null());
  EXPECT_FALSE(j["interrupted"].get<bool>());
  EXPECT_GT(j["max_rss_bytes"].get<std::uint64_t>(), 0U);
  for (const char* name : {"real", "user", "sys"}) {
    SCOPED_TRACE(name);
    const auto& s = j[name];
    const auto& times = s["times"];
    ASSERT_EQ(times.size(), 4U);
    std::vector<std::uint64_t> t;
    for (const auto& x : times) t.push_back(x.get<std::uint64_t>());
    std::sort(t.begin(), t.end());
    // The statistics agree with the times they come from.
    EXPECT_EQ(s["min"].get<std::uint64_t>(), t.front());
    EXPECT_EQ(s["max"].get<std::uint64_t>(), t.back());
    EXPECT_EQ(s["median"].get<std::uint64_t>(), t[1] + (t[2] - t[1] + 1) / 2);
    __extension__ unsigned __int128 sum = 0;
    for (const auto x : t) sum += x;
    EXPECT_EQ(s["mean"].get<std::uint64_t>(), static_cast<std::uint64_t>((sum + 3) / 4));
    EXPECT_LE(s["stddev"].get<std::uint64_t>(), t.back() - t.front());
  }
  for (const auto& x : j["real"]["times"]) EXPECT_GE(x.get<std::uint64_t>(), 10'000'000U);
  ::unlink(report.c_str());

  // A command killed by a signal, with its name escaped as JSON wants; the
  // report on standard output.
  const Result killed = velk({"time", "-r", "1", "--format", "json", "sh", "-c", "kill -KILL $$", "\"q\"\n\x01"});
  EXPECT_EQ(killed.status, 128 + SIGKILL);
  const auto k = parse_json(killed.out);
  ASSERT_TRUE(k) << killed.out;
  EXPECT_EQ((*k)["command"][3].get<std::string>(), "\"q\"\n\x01");
  EXPECT_EQ((*k)["status"].get<std::uint64_t>(), 128U + SIGKILL);
  EXPECT_EQ((*k)["signal"].get<std::uint64_t>(), 9U);
  EXPECT_EQ((*k)["signal_name"].get<std::string>(), "SIGKILL");
  EXPECT_EQ((*k)["real"]["times"].size(), 1U);

  // A series stopped by an interrupt that reached velk.
  const Result stopped = velk({"time", "-r", "3", "--format", "json", "sh", "-c", "kill -INT $PPID"});
  EXPECT_EQ(stopped.status, 128 + SIGINT);
  const auto st = parse_json(stopped.out);
  ASSERT_TRUE(st) << stopped.out;
  EXPECT_TRUE((*st)["interrupted"].get<bool>());
  EXPECT_EQ((*st)["runs"].get<std::uint64_t>(), 0U);  // the run cut short counts nowhere
  EXPECT_EQ((*st)["requested_runs"].get<std::uint64_t>(), 3U);
  EXPECT_EQ((*st)["status"].get<std::uint64_t>(), 128U + SIGINT);
}

TEST(CliTimeSeriesTest, JsonReportOfACommandThatCannotStart) {
  const velk_test::Temp_dir tmp;
  const std::string report = tmp.file("failed.json");
  const Result r = velk({"time", "--format", "json", "-o", report, "velk-no-such-command"});
  EXPECT_EQ(r.status, 127);
  EXPECT_EQ(r.err, "velk: cannot run 'velk-no-such-command': No such file or directory\n");
  const auto j = parse_json(read_file(report));
  ASSERT_TRUE(j) << read_file(report);
  EXPECT_EQ((*j)["runs"].get<std::uint64_t>(), 0U);
  EXPECT_EQ((*j)["status"].get<std::uint64_t>(), 127U);
  EXPECT_EQ((*j)["error"].get<std::string>(), "cannot run 'velk-no-such-command': No such file or directory");
  EXPECT_TRUE((*j)["real"].is_null());
  ::unlink(report.c_str());
}

TEST(CliTimeSeriesTest, ReportFile) {
  const velk_test::Temp_dir tmp;
  const std::string report = tmp.file("report.txt");
  const Result r = velk({"time", "-r", "1", "-o", report, "--show-output", "sh", "-c", "echo out; echo err >&2"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "out\n");
  EXPECT_EQ(r.err, "err\n");
  EXPECT_TRUE(times_of(read_file(report))) << read_file(report);
  ::unlink(report.c_str());

  // A report that cannot be written costs no run, and velk's own failure has
  // a status of its own.
  const Result bad = velk({"time", "-o", "/nonexistent/report", "sh", "-c", "echo ran"});
  EXPECT_EQ(bad.status, 125);
  EXPECT_EQ(bad.out, "");
  EXPECT_EQ(bad.err, "velk: cannot open '/nonexistent/report': No such file or directory\n");
}

TEST(CliTimeSeriesTest, Histogram) {
  const Result r = velk({"time", "-r", "12", "--histogram", "true"}, {}, {"COLUMNS=60"});
  EXPECT_EQ(r.status, 0);
  const auto at = r.out.find("real times:\n");
  ASSERT_NE(at, std::string::npos) << r.out;
  std::istringstream lines{r.out.substr(at + 12)};
  std::string line;
  std::size_t runs = 0, bars = 0;
  const std::regex bin{"  +(\\S+) – +(\\S+)  ([█▉▊▋▌▍▎▏]*) *  +([0-9]+)"};
  velk::Span last_high = velk::Span::zero;
  // The bins, the report's last lines (the warnings are on standard error).
  while (std::getline(lines, line)) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, bin)) << line;
    EXPECT_LE(columns(line), 60U) << line;
    const auto low = velk::Span::of_string(m.str(1)), high = velk::Span::of_string(m.str(2));
    ASSERT_TRUE(low && high) << line;
    EXPECT_LT(*low, *high);
    if (bars > 0) {
      EXPECT_EQ(*low, last_high);  // adjacent bins, exact edges
    }
    last_high = *high;
    runs += std::stoul(m.str(4));
    EXPECT_EQ(m.str(3).empty(), m.str(4) == "0") << line;
    ++bars;
  }
  EXPECT_EQ(runs, 12U);
  EXPECT_GE(bars, 1U);

  // sleep 0.0001: sub-millisecond times, printed in microseconds.
  const Result ascii = velk({"time", "-r", "10", "--histogram", "--ascii", "sleep", "0.0001"});
  EXPECT_EQ(ascii.status, 0);
  const auto a = ascii.out.find("real times:\n");
  ASSERT_NE(a, std::string::npos) << ascii.out;
  // The whole report, and the warnings: spans, the ± and the bars.
  for (const char c : ascii.out + ascii.err) EXPECT_LT(static_cast<unsigned char>(c), 0x80) << ascii.out << ascii.err;
  EXPECT_NE(ascii.out.find(" +- "), std::string::npos) << ascii.out;
  EXPECT_NE(ascii.out.find(" - "), std::string::npos);
  EXPECT_NE(ascii.out.find('#'), std::string::npos);

  const Result few = velk({"time", "-r", "9", "--histogram", "true"});
  EXPECT_EQ(few.status, 2);
  EXPECT_TRUE(few.err.starts_with("velk: --histogram needs a series of at least 10 runs")) << few.err;
}

TEST(CliTimeSeriesTest, ProgressOnATerminalOnly) {
  // Three runs of 0.4 s: the series takes more than a second.
  const std::vector<std::string> args{"time", "-r", "3", "sleep", "0.4"};
  const Result terminal = velk(args, {}, {}, true);
  EXPECT_EQ(terminal.status, 0);
  EXPECT_NE(terminal.err.find("\rrun 2/3, "), std::string::npos) << terminal.err;
  EXPECT_NE(terminal.err.find(" left"), std::string::npos) << terminal.err;
  // Cleared before the report (on standard output) and the warnings:
  // spaces over it, and the warnings from column 0.
  const auto warning = terminal.err.find("velk: warning: ");
  ASSERT_NE(warning, std::string::npos) << terminal.err;
  EXPECT_TRUE(terminal.err.substr(0, warning).ends_with("\r")) << terminal.err;
  EXPECT_EQ(terminal.err.find("3 runs\n"), std::string::npos) << terminal.err;
  EXPECT_TRUE(terminal.out.starts_with("3 runs\n")) << terminal.out;

  const Result file = velk(args);
  EXPECT_EQ(file.status, 0);
  EXPECT_EQ(file.err.find("run 2/3"), std::string::npos) << file.err;
  EXPECT_TRUE(file.out.starts_with("3 runs\n")) << file.out;

  // A quick series on a terminal shows none.
  const Result quick = velk({"time", "-r", "3", "true"}, {}, {}, true);
  EXPECT_EQ(quick.err.find("\rrun "), std::string::npos) << quick.err;
}

// What a file holds, as lines.
std::vector<std::string> lines_of(const std::string& path) {
  // Line breaks are removed and an empty file gives no lines; a last line without its line break
  // still counts as one.
  std::istringstream in{read_file(path)};
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

TEST(CliTimeCompareTest, CommandsRunInterleaved) {
  const velk_test::Temp_dir tmp;
  const std::string log = tmp.file("interleaved_log");
  ::unlink(log.c_str());
  const auto logging = [&](const std::string& word) {
    return std::vector<std::string>{"sh", "-c", "echo " + word + " >> " + log};
  };
  std::vector<std::string> args{"time", "-r", "3", "-w", "1", "--"};
  for (const char* word : {"a", "b", "c"}) {
    if (args.back() != "--") args.push_back(":::");
    const auto words = logging(word);
    args.insert(args.end(), words.begin(), words.end());
  }
  const Result r = velk(args);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file(log), "a\nb\nc\na\nb\nc\na\nb\nc\na\nb\nc\n");  // a warm-up round, then three
  // A report for each, then the verdict.
  for (const char* word : {"a", "b", "c"}) {
    EXPECT_NE(r.out.find("'sh -c 'echo " + std::string{word} + " >> "), std::string::npos) << r.out;
  }
  // (Three commands' ratios may go round in a circle, when none is the fastest.)
  EXPECT_TRUE(r.out.find(" is the fastest:\n") != std::string::npos ||
              r.out.find("no command is the fastest by every ratio") != std::string::npos)
      << r.out;

  // Shuffled: each round runs each command once, in an order the seed
  // repeats.
  std::string first;
  for (int i = 0; i < 2; ++i) {
    ::unlink(log.c_str());
    std::vector<std::string> shuffled{"time", "-r", "8", "--shuffle", "--seed", "5", "--"};
    shuffled.insert(shuffled.end(), args.begin() + 6, args.end());
    const Result s = velk(shuffled);
    EXPECT_EQ(s.status, 0) << s.err;
    const auto order = lines_of(log);
    ASSERT_EQ(order.size(), 24U);
    for (std::size_t round = 0; round < 8; ++round) {
      std::vector<std::string> one(order.begin() + static_cast<std::ptrdiff_t>(round * 3),
                                   order.begin() + static_cast<std::ptrdiff_t>(round * 3 + 3));
      std::sort(one.begin(), one.end());
      EXPECT_EQ(one, (std::vector<std::string>{"a", "b", "c"}));
    }
    if (i == 0) first = read_file(log);
    EXPECT_EQ(read_file(log), first);
  }
  EXPECT_NE(first, "a\nb\nc\na\nb\nc\na\nb\nc\na\nb\nc\na\nb\nc\na\nb\nc\na\nb\nc\na\nb\nc\n");
  ::unlink(log.c_str());
}

TEST(CliTimeCompareTest, VerdictNamesTheFastest) {
  const velk_test::Temp_dir tmp;
  const std::string report = tmp.file("verdict.json");
  const Result r = velk({"time", "-r", "10", "--export-velk-json", report, "--", "sleep", "0.1", ":::", "sleep", "0.01"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("'sleep 0.01' is the fastest:\n  "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(" times faster than 'sleep 0.1' (95% interval "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Mann–Whitney U test, p "), std::string::npos) << r.out;
  const auto j = parse_json(read_file(report));
  ASSERT_TRUE(j) << read_file(report);
  const auto& results = (*j)["results"];
  ASSERT_EQ(results.size(), 2U);
  EXPECT_EQ(results[0]["name"].get<std::string>(), "sleep 0.1");
  EXPECT_EQ(results[1]["name"].get<std::string>(), "sleep 0.01");
  EXPECT_EQ(results[1]["real"]["times"].size(), 10U);
  const auto& verdict = (*j)["verdict"];
  EXPECT_EQ(verdict["test"].get<std::string>(), "Mann-Whitney U");
  EXPECT_EQ(verdict["fastest"].get<std::uint64_t>(), 1U);
  const auto& c = verdict["comparisons"].at(0);
  EXPECT_EQ(c["command"].get<std::uint64_t>(), 0U);
  EXPECT_GT(c["ratio"].get<double>(), 1.0);
  EXPECT_LE(c["low"].get<double>(), c["ratio"].get<double>());
  EXPECT_GE(c["high"].get<double>(), c["ratio"].get<double>());
  EXPECT_TRUE(c["significant"].get<bool>());
  ::unlink(report.c_str());
}

TEST(CliTimeCompareTest, Parameters) {
  const velk_test::Temp_dir tmp;
  const std::string log = tmp.file("parameters_log");
  const std::string report = tmp.file("parameters.json");
  ::unlink(log.c_str());
  const Result r = velk({"time", "-r", "1", "--parameter-list", "x", "a,b", "--parameter-scan", "n", "1", "2",
                         "--export-velk-json", report, "--", "sh", "-c", "echo {x}{n} >> " + log});
  EXPECT_EQ(r.status, 0) << r.err;
  // The scan first, then the list; the first varies slowest.
  EXPECT_EQ(read_file(log), "a1\nb1\na2\nb2\n");
  const auto j = parse_json(read_file(report));
  ASSERT_TRUE(j) << read_file(report);
  const auto& results = (*j)["results"];
  ASSERT_EQ(results.size(), 4U);
  EXPECT_EQ(results[1]["parameters"]["n"].get<std::string>(), "1");
  EXPECT_EQ(results[1]["parameters"]["x"].get<std::string>(), "b");
  EXPECT_EQ(results[1]["command"][2].get<std::string>(), "echo b1 >> " + log);

  // A {name} that no parameter defines is a misspelling, not a text to run.
  const Result unknown = velk({"time", "-r", "1", "--parameter-scan", "n", "1", "2", "--", "echo", "{m}"});
  EXPECT_EQ(unknown.status, 2);
  EXPECT_EQ(unknown.err, "velk: no parameter defines '{m}' in '{m}'\n");

  ::unlink(log.c_str());
  const Result scan = velk({"time", "-r", "1", "--parameter-scan", "t", "0.01", "0.03", "--step", "0.01", "--", "sh",
                            "-c", "echo {t} >> " + log});
  EXPECT_EQ(scan.status, 0) << scan.err;
  EXPECT_EQ(read_file(log), "0.01\n0.02\n0.03\n");
  ::unlink(log.c_str());
  ::unlink(report.c_str());
}

TEST(CliTimeCompareTest, PrepareSetupAndCleanup) {
  const velk_test::Temp_dir tmp;
  const std::string log = tmp.file("prepare_log");
  ::unlink(log.c_str());
  const Result r = velk({"time", "-r", "2", "-w", "1", "--parameter-list", "n", "1,2", "--setup",
                         "echo setup {n} >> " + log, "--prepare", "echo prepare {n} >> " + log, "--cleanup",
                         "echo cleanup {n} >> " + log, "--", "sh", "-c", "echo run {n} >> " + log});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file(log),
            "setup 1\nsetup 2\n"
            "prepare 1\nrun 1\nprepare 2\nrun 2\n"   // the warm-up round
            "prepare 1\nrun 1\nprepare 2\nrun 2\n"
            "prepare 1\nrun 1\nprepare 2\nrun 2\n"
            "cleanup 1\ncleanup 2\n");

  // A --prepare that fails stops everything, with its status; cleanup
  // still follows what was prepared.
  ::unlink(log.c_str());
  const Result bad = velk({"time", "-r", "3", "--prepare", "exit 4", "--cleanup", "echo cleanup >> " + log, "true"});
  EXPECT_EQ(bad.status, 4);
  EXPECT_NE(bad.err.find("velk: --prepare of 'true' failed: exit status 4\n"), std::string::npos) << bad.err;
  EXPECT_EQ(read_file(log), "cleanup\n");  // the command never started, its --prepare did
  ::unlink(log.c_str());
}

TEST(CliTimeCompareTest, RunsChosenByTime) {
  // true takes a millisecond or so: about 3 s of it is far more than 4.
  const Result r = velk({"time", "--max-runs", "4", "--format", "json", "true"});
  EXPECT_EQ(r.status, 0);
  const auto j = parse_json(r.out);
  ASSERT_TRUE(j) << r.out;
  EXPECT_EQ((*j)["runs"].get<std::uint64_t>(), 4U);
  EXPECT_EQ((*j)["requested_runs"].get<std::uint64_t>(), 4U);
  EXPECT_TRUE((*j)["runs_chosen_by_time"].get<bool>());
  const Result few = velk({"time", "--min-runs", "2", "--max-runs", "2", "sleep", "0.01"});
  EXPECT_TRUE(few.out.starts_with("2 runs\n")) << few.out;

  for (const std::vector<std::string>& args : std::initializer_list<std::vector<std::string>>{
           {"time", "-r", "3", "--min-runs", "2", "true"},
           {"time", "-r", "3", "--max-runs", "2", "true"},
           {"time", "--min-runs", "0", "true"},
           {"time", "--seed", "3", "true"},
           {"time", "--threshold", "5%", "true"}}) {
    SCOPED_TRACE(testing::PrintToString(args));
    EXPECT_EQ(velk(args).status, 2);
  }
  const Result crossed = velk({"time", "--min-runs", "5", "--max-runs", "2", "true"});
  EXPECT_EQ(crossed.status, 2);
  EXPECT_EQ(crossed.err, "velk: --min-runs 5 is more than --max-runs 2\n");
}

TEST(CliTimeCompareTest, Exports) {
  const velk_test::Temp_dir tmp;
  const std::string dir = tmp.path().string() + "/";
  const std::string json = dir + "velk_cli_export.json", markdown = dir + "velk_cli_export.md",
                    csv = dir + "velk_cli_export.csv";
  const Result r = velk({"time", "-r", "3", "--parameter-list", "n", "1,2", "--export-velk-json", json,
                         "--export-markdown", markdown, "--export-csv", csv, "--", "sh", "-c", "exit 0 {n}"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("'sh -c 'exit 0 1''  (n = 1)\n3 runs\n"), std::string::npos) << r.out;  // the report as ever

  const auto j = parse_json(read_file(json));
  ASSERT_TRUE(j) << read_file(json);
  EXPECT_EQ((*j)["results"].size(), 2U);
  EXPECT_EQ((*j)["results"][0]["exit_statuses"].size(), 3U);
  EXPECT_FALSE((*j)["interrupted"].get<bool>());
  // Too short a series: said in the report, and on standard error, not
  // in the text report on standard output.
  ASSERT_FALSE((*j)["warnings"].empty());
  EXPECT_NE(r.err.find("velk: warning: 'sh -c 'exit 0 1'': only 3 runs: too few"), std::string::npos) << r.err;
  EXPECT_EQ(r.out.find("warning"), std::string::npos) << r.out;
#if VELK_TIME_HDR_HISTOGRAM
  // Each command's real times as an HdrHistogram, for its tools: every run,
  // its least and greatest time within the encoding's 3 digits.
  for (const auto& result : (*j)["results"]) {
    const auto h = velk::histogram_io::from_base64(result["hdr_histogram"].get<std::string>());
    ASSERT_TRUE(h) << h.error;
    EXPECT_EQ(h.histogram->total_count(), 3U);
    EXPECT_EQ(h.histogram->out_of_range_count(), 0U);
    const auto min = result["real"]["min"].get<std::uint64_t>(), max = result["real"]["max"].get<std::uint64_t>();
    EXPECT_TRUE(h.histogram->equivalent(h.histogram->min(), velk::Span{min})) << min;
    EXPECT_TRUE(h.histogram->equivalent(h.histogram->max(), velk::Span{max})) << max;
  }
  EXPECT_EQ((*j)["hdr_histogram"], (*j)["results"][0]["hdr_histogram"]);
#endif

  const auto md = lines_of(markdown);
  ASSERT_GE(md.size(), 4U) << read_file(markdown);
  EXPECT_EQ(md[0], "| Command | Runs | Median | Mean ± σ | Min | Max | Relative |");
  EXPECT_EQ(md[1], "|:---|---:|---:|---:|---:|---:|---:|");
  EXPECT_TRUE(md[2].starts_with("| sh -c 'exit 0 1' (n = 1) | 3 | ")) << md[2];
  EXPECT_TRUE(md[3].starts_with("| sh -c 'exit 0 2' (n = 2) | 3 | ")) << md[3];

  const std::string csv_text = read_file(csv);
  std::vector<std::string> rows;
  for (std::size_t at = 0; at < csv_text.size();) {
    const auto end = csv_text.find("\r\n", at);
    ASSERT_NE(end, std::string::npos) << csv_text;
    rows.push_back(csv_text.substr(at, end - at));
    at = end + 2;
  }
  ASSERT_EQ(rows.size(), 3U) << csv_text;
  EXPECT_TRUE(rows[0].starts_with("command,runs,failed_runs,median_ns,mean_ns,")) << rows[0];
  EXPECT_TRUE(rows[0].ends_with(",parameter_n")) << rows[0];
  EXPECT_TRUE(rows[1].starts_with("sh -c 'exit 0 1',3,0,")) << rows[1];
  EXPECT_TRUE(rows[2].ends_with(",2")) << rows[2];

  // The report itself in each format.
  const Result md_report = velk({"time", "-r", "2", "--format", "markdown", "true"});
  EXPECT_TRUE(md_report.out.starts_with("| Command |")) << md_report.out;
  const Result csv_report = velk({"time", "-r", "2", "--format", "csv", "true"});
  EXPECT_TRUE(csv_report.out.starts_with("command,runs,")) << csv_report.out;

  // A file that cannot be written costs no runs.
  const Result bad = velk({"time", "-r", "1", "--export-csv", "/nonexistent/x.csv", "sh", "-c", "echo ran"});
  EXPECT_EQ(bad.status, 125);
  EXPECT_EQ(bad.out, "");
  EXPECT_EQ(bad.err, "velk: cannot open '/nonexistent/x.csv': No such file or directory\n");
  for (const auto& f : {json, markdown, csv}) ::unlink(f.c_str());
}

#ifdef VELK_HYPERFINE_BUILT
// The same keys, in the same places, with the same JSON types, as a file
// that hyperfine itself wrote: what reads one reads the other.
void expect_same_layout(const nlohmann::json& ours, const nlohmann::json& theirs, const std::string& where) {
  SCOPED_TRACE(where);
  // hyperfine writes a mean of zero as 0.0, which reads back a float too.
  const auto kind = [](const nlohmann::json& j) {
    return j.is_number_float() ? "float" : j.is_number() ? "integer" : j.type_name();
  };
  ASSERT_STREQ(kind(ours), kind(theirs));
  if (ours.is_object()) {
    std::vector<std::string> a, b;
    for (const auto& [k, v] : ours.items()) a.push_back(k);
    for (const auto& [k, v] : theirs.items()) b.push_back(k);
    ASSERT_EQ(a, b);
    for (const auto& [k, v] : theirs.items()) expect_same_layout(ours[k], v, where + "." + k);
  } else if (ours.is_array()) {
    ASSERT_EQ(ours.size(), theirs.size());
    for (std::size_t i = 0; i < ours.size(); ++i) expect_same_layout(ours[i], theirs[i], where + "[" + std::to_string(i) + "]");
  }
}

TEST(CliTimeCompareTest, JsonInHyperfinesLayout) {
  const velk_test::Temp_dir tmp;
  const std::string dir = tmp.path().string() + "/";
  const std::string ours = dir + "velk_cli_ours.json", theirs = dir + "velk_cli_theirs.json";
  struct Case {
    std::string name;
    std::vector<std::string> velk, hyperfine;
  };
  const Case cases[] = {
      {"two commands", {"--", "sleep", "0.01", ":::", "sh", "-c", "exit 3"}, {"sleep 0.01", "sh -c 'exit 3'"}},
      {"named, a parameter", {"-n", "nap {t}", "--parameter-list", "t", "0.01,0.02", "--", "sleep", "{t}"},
       {"-n", "nap {t}", "--parameter-list", "t", "0.01,0.02", "sleep {t}"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> velk_args{"time", "-r", "3", "--ignore-failure", "--export-json", ours};
    velk_args.insert(velk_args.end(), c.velk.begin(), c.velk.end());
    const Result v = velk(velk_args);
    std::vector<std::string> hf{velk_test::build::hyperfine, "-N",           "--runs",        "3",
                                "--style",                   "none",         "--ignore-failure", "--export-json",
                                theirs};
    hf.insert(hf.end(), c.hyperfine.begin(), c.hyperfine.end());
    const velk_test::Outcome h = velk_test::run({.argv = hf});
    ASSERT_EQ(h.shell_status(), 0) << h.err;
    const auto a = parse_json(read_file(ours)), b = parse_json(read_file(theirs));
    ASSERT_TRUE(a && b) << read_file(ours) << read_file(theirs);
    expect_same_layout(*a, *b, "");
    // The same names, parameters and exit statuses; times within reason.
    for (std::size_t i = 0; i < (*b)["results"].size(); ++i) {
      const auto& x = (*a)["results"][i];
      const auto& y = (*b)["results"][i];
      EXPECT_EQ(x["command"], y["command"]);
      EXPECT_EQ(x["exit_codes"], y["exit_codes"]);
      if (y.contains("parameters")) {
        EXPECT_EQ(x["parameters"], y["parameters"]);
      }
      // Seconds, as hyperfine writes them: a sleep of 10 ms takes at least
      // 0.01, and nothing here takes a second ("sh -c 'exit 3'" may well
      // take less than a millisecond).
      const double min = x["min"].get<double>();
      EXPECT_GT(min, 0.0);
      EXPECT_LT(min, 1.0);
      if (y["command"].get<std::string>().find("sleep") != std::string::npos ||
          y["command"].get<std::string>().starts_with("nap")) {
        EXPECT_GE(min, 0.01);
      }
      EXPECT_LE(x["min"].get<double>(), x["median"].get<double>());
      EXPECT_LE(x["median"].get<double>(), x["max"].get<double>());
    }
  }
  // A file in this layout, velk's or hyperfine's, serves as a baseline.
  const Result compared = velk({"time", "-r", "3", "--compare-baseline", theirs, "-n", "nap {t}", "--parameter-list",
                                "t", "0.01,0.02", "--", "sleep", "{t}"});
  EXPECT_NE(compared.status, 125) << compared.err;
  EXPECT_NE(compared.out.find("'nap 0.01': too few runs to decide"), std::string::npos) << compared.out;
  ::unlink(ours.c_str());
  ::unlink(theirs.c_str());
}
#endif

TEST(CliTimeCompareTest, BaselineCatchesASlowerCommand) {
  // Times of a command ten times as fast, then the same command.  A loaded
  // machine adds tens of milliseconds to a run here and there, and drifts
  // between one series and the next: a big ratio, and for the same command
  // a threshold that such drift stays within.  (The statistics of a 2x
  // regression are checked on recorded series, in CliBaselineTest.)
  const velk_test::Temp_dir tmp;
  const std::string baseline = tmp.file("baseline.json");
  // One name for both, as a command is compared with the entry of its name.
  const Result saved = velk({"time", "-r", "4", "-w", "1", "-n", "job", "--save-baseline", baseline, "sleep", "0.02"});
  ASSERT_EQ(saved.status, 0) << saved.err;
  struct Case {
    std::string seconds, threshold;
    int status;
    std::string_view says;
  };
  const Case cases[] = {
      {"0.2", "5%", 3, "'job': slower, "},
      {"0.02", "100%", 0, "'job': "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seconds);
    const Result r = velk(
        {"time", "-r", "4", "-w", "1", "-n", "job", "--compare-baseline", baseline, "--threshold", c.threshold, "sleep",
         c.seconds});
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.out.find("against the baseline '" + baseline + "' (threshold " + c.threshold + ": exit 3 when slower, "),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find(" slower by the estimate):\n  " + std::string{c.says}), std::string::npos) << r.out;
  }
  // Another name has no baseline: it decides nothing.
  const Result other = velk({"time", "-r", "4", "--compare-baseline", baseline, "sleep", "0.02"});
  EXPECT_EQ(other.status, 4) << other.err;
  EXPECT_NE(other.out.find("\n  no baseline for 'sleep 0.02': it decides nothing\n"), std::string::npos) << other.out;
  const Result missing = velk({"time", "-r", "1", "--compare-baseline", "/nonexistent/b.json", "sh", "-c", "echo ran"});
  EXPECT_EQ(missing.status, 125);
  EXPECT_EQ(missing.out, "");
  EXPECT_EQ(missing.err, "velk: cannot read the baseline '/nonexistent/b.json': No such file or directory\n");
  const Result bad_threshold = velk({"time", "-r", "1", "--compare-baseline", baseline, "--threshold", "x", "true"});
  EXPECT_EQ(bad_threshold.status, 2);
  ::unlink(baseline.c_str());
}

TEST(CliTimeCompareTest, Shell) {
  const velk_test::Temp_dir tmp;
  const std::string log = tmp.file("shell_log");
  ::unlink(log.c_str());
  const Result r = velk({"time", "-r", "3", "--shell", "--format", "json", "--", "echo a >> " + log, "&&", "true"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file(log), "a\na\na\n");
  const auto j = parse_json(r.out);
  ASSERT_TRUE(j) << r.out;
  EXPECT_EQ((*j)["shell"]["path"].get<std::string>(), "/bin/sh");
  EXPECT_GT((*j)["shell"]["startup"]["real"].get<std::uint64_t>(), 0U);
  EXPECT_EQ((*j)["results"][0]["name"].get<std::string>(), "echo a >> " + log + " && true");
  ::unlink(log.c_str());

  // Without --shell, a one-word command with spaces says why it is not found.
  const Result no_shell = velk({"time", "-r", "1", "sleep 0.01"});
  EXPECT_EQ(no_shell.status, 127);
  EXPECT_EQ(no_shell.err,
            "velk: cannot run 'sleep 0.01': No such file or directory (no shell is used: pass the words separately, "
            "or use --shell)\n");
}

TEST(CliTimeCompareTest, InterruptDropsTheRunItCut) {
  // A series of three commands, velk interrupted during b's second run:
  // that run counts nowhere, and the report says how far it came.
  const velk_test::Temp_dir tmp;
  const std::string log = tmp.file("interrupt_log");
  ::unlink(log.c_str());
  const std::string report = tmp.file("interrupt.json");
  const std::string page = tmp.file("interrupt.html");
  const Result r = velk({"time", "-r", "5", "-o", report, "--format", "json", "--export-html", page, "--", "sh", "-c",
                         "echo a >> " + log,
                         ":::", "sh", "-c",
                         "echo b >> " + log + "; [ $(grep -c b " + log + ") -lt 2 ] || kill -INT $PPID", ":::",
                         "true"});
  EXPECT_EQ(r.status, 128 + SIGINT);
  const auto j = parse_json(read_file(report));
  ASSERT_TRUE(j) << read_file(report);
  EXPECT_TRUE((*j)["interrupted"].get<bool>());
  EXPECT_EQ((*j)["status"].get<std::uint64_t>(), 128U + SIGINT);
  const auto& results = (*j)["results"];
  EXPECT_EQ(results[0]["runs"].get<std::uint64_t>(), 2U);
  EXPECT_EQ(results[1]["runs"].get<std::uint64_t>(), 1U);
  EXPECT_EQ(results[2]["runs"].get<std::uint64_t>(), 1U);
  // The page too is written, and says that the series is incomplete.
  const std::string html = read_file(page);
  EXPECT_NE(html.find("<p class=\"interrupted\">interrupted by SIGINT: the series is incomplete.</p>"),
            std::string::npos) << html;
  EXPECT_NE(html.find("<p>1 of 5 runs; interrupted during run 2 (SIGINT)</p>"), std::string::npos) << html;
  EXPECT_NE(html.find("<section class=\"command\" data-command=\"2\">"), std::string::npos);
  ::unlink(page.c_str());

  ::unlink(log.c_str());
  const Result text = velk({"time", "-r", "5", "--", "sh", "-c", "echo a >> " + log, ":::", "sh", "-c",
                            "echo b >> " + log + "; [ $(grep -c b " + log + ") -lt 2 ] || kill -INT $PPID"});
  EXPECT_EQ(text.status, 128 + SIGINT);
  EXPECT_NE(text.out.find("\n1 of 5 runs; interrupted during run 2 (SIGINT)\n"), std::string::npos) << text.out;
  EXPECT_TRUE(text.out.starts_with("'sh -c 'echo a >> ")) << text.out;
  EXPECT_NE(text.out.find("\n2 of 5 runs\n"), std::string::npos) << text.out;
  ::unlink(log.c_str());
  ::unlink(report.c_str());
}

// The process number a command wrote to `path`, if it did.
std::optional<pid_t> pid_in(const std::string& path) {
  std::ifstream in{path};
  long pid = 0;
  if (!(in >> pid) || pid <= 0) return std::nullopt;
  return static_cast<pid_t>(pid);
}

// Whether the process `pid` is still running a second on (one killed may
// take a moment to go); a process that has ended but is not yet reaped
// ("Z" in its stat line) runs no more.
bool running(pid_t pid) {
  for (int i = 0; i < 10; ++i) {
    std::ifstream stat{"/proc/" + std::to_string(pid) + "/stat"};
    std::string line;
    if (!std::getline(stat, line)) return false;
    const std::size_t after_name = line.rfind(')');
    if (after_name == std::string::npos || line.compare(after_name, 3, ") Z") == 0) return false;
    ::usleep(100'000);
  }
  return true;
}

// Files in a directory whose names start with `prefix`.
std::size_t files_starting(const std::string& dir, const std::string& prefix) {
  std::size_t n = 0;
  // The comparison gives a bool, which adds 1 for each name that matches.
  for (const auto& e : std::filesystem::directory_iterator{dir}) n += e.path().filename().string().starts_with(prefix);
  return n;
}

TEST(CliTimeKeepTest, ASignalKeepsTheOldBaselineAndWritesTheRest) {
  const velk_test::Temp_dir tmp;
  const std::string dir = tmp.path().string() + "/";
  const std::string baseline = dir + "b.json", json = dir + "e.json", csv = dir + "e.csv";
  const Result saved = velk({"time", "-r", "3", "--save-baseline", baseline, "true"});
  ASSERT_EQ(saved.status, 0) << saved.err;
  const std::string before = read_file(baseline);
  ASSERT_FALSE(before.empty());
  struct Case {
    int sig;
    std::string name;
    std::string script;  // the command, which must not outlive velk
  };
  const std::string started = dir + "started", pid_file = dir + "pid";
  // The command's own child says who it is, so that the test looks for
  // that process alone.
  const std::string child = " & echo $! >" + pid_file + "; : >" + started + "; wait $!";
  const Case cases[] = {
      {SIGTERM, "TERM", "sleep 1000.25" + child},
      {SIGHUP, "HUP", "sleep 1000.5" + child},
      // A command that ignores SIGTERM is killed after the grace period.
      {SIGTERM, "TERM", "trap '' TERM; sleep 1000.75" + child},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    ::unlink(started.c_str());
    ::unlink(pid_file.c_str());
    const auto start = std::chrono::steady_clock::now();
    // The signal twice, as timeout(1) sends it, once the command runs: a
    // signal before the first run leaves nothing to clean up, and on a
    // loaded machine velk may take a while to get there.
    const std::string send = "kill -s " + c.name + " $v; ";
    const velk_test::Outcome o = velk_test::run(
        {.argv = {"/bin/sh", "-c",
                  "\"$@\" & v=$!; i=0; while [ ! -e \"$0\" ] && [ $i -lt 1000 ]; do sleep 0.01; i=$((i+1)); done; " +
                      send + send + "wait $v",
                  started, velk_test::build::velk_binary, "time", "--cleanup", "echo cleaned >> " + dir + "log", "--save-baseline",
                  baseline, "--export-velk-json", json, "--export-csv", csv, "--", "sh", "-c", c.script}});
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds{10});
    EXPECT_EQ(o.shell_status(), 128 + c.sig) << o.err;
    EXPECT_EQ(read_file(baseline), before);  // byte for byte
    EXPECT_NE(o.err.find("velk: the baseline '" + baseline + "' is not saved: the series was interrupted (SIG" +
                         c.name + "); the file is left as it was\n"),
              std::string::npos)
        << o.err;
    EXPECT_NE(o.out.find("0 runs; interrupted during run 1 (SIG" + c.name + ")\n"), std::string::npos) << o.out;
    const auto j = parse_json(read_file(json));
    ASSERT_TRUE(j) << read_file(json);
    EXPECT_TRUE((*j)["interrupted"].get<bool>());
    EXPECT_EQ((*j)["interrupted_by"].get<std::string>(), "SIG" + c.name);
    EXPECT_EQ((*j)["status"].get<int>(), 128 + c.sig);
    EXPECT_NE(read_file(csv).find(",SIG" + c.name), std::string::npos) << read_file(csv);
    const std::optional<pid_t> left = pid_in(pid_file);
    ASSERT_TRUE(left);
    EXPECT_FALSE(running(*left)) << *left;
    EXPECT_EQ(files_starting(dir, "."), 0U);  // no temporary file left behind
    // The cleanup runs after the signal that ended the series.
    EXPECT_EQ(read_file(dir + "log"), "cleaned\n") << o.err;
    ::unlink((dir + "log").c_str());
  }
}

TEST(CliTimeKeepTest, OnlyAWholeSuccessfulSeriesIsABaseline) {
  const velk_test::Temp_dir tmp;
  const std::string baseline = tmp.file("only_whole.json");
  const Result saved = velk({"time", "-r", "3", "--save-baseline", baseline, "true"});
  ASSERT_EQ(saved.status, 0) << saved.err;
  const std::string before = read_file(baseline);
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string why;
  };
  const Case cases[] = {
      {{"/nonexistent"}, 127, "a command could not be run"},
      {{"false"}, 1, "a run failed (--ignore-failure keeps failed runs)"},
      {{"--max-time", "300ms", "sleep", "0.2"}, 124, "the series was stopped at --max-time"},
      {{"--cleanup", "exit 5", "true"}, 5, "velk exits with status 5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    std::vector<std::string> args{"time", "-r", "3", "--save-baseline", baseline};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Result r = velk(args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(read_file(baseline), before);
    EXPECT_NE(r.err.find("is not saved: " + c.why + "; the file is left as it was\n"), std::string::npos) << r.err;
  }
  // Failed runs asked to be kept make a baseline.
  const Result kept = velk({"time", "-r", "3", "--ignore-failure", "--save-baseline", baseline, "false"});
  EXPECT_EQ(kept.status, 1);
  EXPECT_NE(read_file(baseline), before);
  const auto j = parse_json(read_file(baseline));
  ASSERT_TRUE(j);
  EXPECT_EQ((*j)["results"][0]["failed_runs"].get<int>(), 3);
  ::unlink(baseline.c_str());
}

TEST(CliTimeKeepTest, TimeoutEndsARunAndMaxTimeTheSeries) {
  const velk_test::Temp_dir tmp;
  const std::string pid_file = tmp.file("pid");
  const auto start = std::chrono::steady_clock::now();
  const Result r =
      velk({"time", "-r", "3", "--timeout", "200ms", "sh", "-c", "echo $$ >" + pid_file + "; exec sleep 1001.25"});
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds{4});
  EXPECT_EQ(r.status, 124);
  EXPECT_TRUE(r.out.starts_with("1 of 3 runs; stopped by run 1: timed out (--timeout)\n")) << r.out;
  // The shell writes its number before it becomes the sleep; on a machine
  // too loaded for it to get that far in 200ms, there is nothing to find.
  if (const std::optional<pid_t> left = pid_in(pid_file)) {
    EXPECT_FALSE(running(*left)) << *left;
  }

  const Result capped = velk({"time", "-r", "100", "--max-time", "500ms", "--format", "json", "sleep", "0.1"});
  EXPECT_EQ(capped.status, 124);
  const auto j = parse_json(capped.out);
  ASSERT_TRUE(j) << capped.out;
  EXPECT_EQ((*j)["stopped"]["reason"].get<std::string>(), "max_time");
  EXPECT_LT((*j)["runs"].get<int>(), 6);
  EXPECT_GE((*j)["runs"].get<int>(), 1);

  for (const char* bad : {"0s", "soon", "-1s"}) {
    SCOPED_TRACE(bad);
    const Result refused = velk({"time", "--timeout", bad, "true"});
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.err, "velk: not a span for --timeout: '" + std::string{bad} + "' (such as 30s, 1.5min, 2h)\n");
  }
}

TEST(CliTimeKeepTest, TooFewRunsAgainstABaselineDecideNothing) {
  const velk_test::Temp_dir tmp;
  const std::string one = tmp.file("one.json");
  std::ofstream{one} << R"({"results":[{"name":"true","real":{"times":[1000]}}]})";
  for (const char* runs : {"1", "2"}) {
    SCOPED_TRACE(runs);
    const Result r = velk({"time", "-r", runs, "--compare-baseline", one, "true"});
    EXPECT_EQ(r.status, 4) << r.err;
    EXPECT_NE(r.out.find("'true': too few runs to decide (4 or more on each side), "), std::string::npos) << r.out;
    EXPECT_EQ((r.out + r.err).find("slower beyond the threshold"), std::string::npos) << r.out;
  }
  ::unlink(one.c_str());
}

TEST(CliTimeKeepTest, HostileBaselinesAreRefused) {
  const velk_test::Temp_dir tmp;
  const std::string path = tmp.file("hostile.json");
  struct Case {
    std::string text;
    std::string why;
  };
  const Case cases[] = {
      {std::string(50000, '[') + std::string(50000, ']'), "nested deeper than 32 levels"},
      {R"({"results":[{"name":"true","real":{"times":[0,1,2,3]}}]})",
       "the result 'true' has a time that is not a count of nanoseconds from 1 to 18446744073709551614: 0"},
      {R"({"results":[{"name":"true","real":{"times":[18446744073709551615]}}]})",
       "the result 'true' has a time that is not a count of nanoseconds from 1 to 18446744073709551614: "
       "18446744073709551615"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    std::ofstream{path} << c.text;
    const Result r = velk({"time", "-r", "1", "--compare-baseline", path, "sh", "-c", "echo ran"});
    EXPECT_EQ(r.status, 125);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "velk: cannot read the baseline '" + path + "': " + c.why + "\n");
  }
  const auto start = std::chrono::steady_clock::now();
  const Result zero = velk({"time", "-r", "1", "--compare-baseline", "/dev/zero", "true"});
  EXPECT_EQ(zero.status, 125);
  EXPECT_EQ(zero.err, "velk: cannot read the baseline '/dev/zero': larger than 256 MiB\n");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds{30});
  ::unlink(path.c_str());
}

TEST(CliTimeKeepTest, WhatWouldMisleadIsRefused) {
  const velk_test::Temp_dir tmp;
  const std::string dir = tmp.path().string() + "/";
  const std::string x = dir + "velk_cli_twice";
  ::unlink(x.c_str());
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {{"--export-json", x, "--export-csv", x},
       "velk: '" + x + "' is given to both --export-json and --export-csv: one would overwrite the other\n"},
      {{"--save-baseline", x, "-o", dir + "/./velk_cli_twice"},
       "velk: '" + dir + "/./velk_cli_twice' is given to both --save-baseline and -o: one would overwrite the other\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.err);
    std::vector<std::string> args{"time", "-r", "1"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.insert(args.end(), {"sh", "-c", "echo ran"});
    const Result r = velk(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
  }
  EXPECT_FALSE(std::filesystem::exists(x));

  // A report that cannot be written where asked goes to standard output:
  // what was measured is not lost.
  const Result full = velk({"time", "-r", "1", "-o", "/dev/full", "true"});
  EXPECT_EQ(full.status, 125);
  EXPECT_EQ(full.err, "velk: cannot write '/dev/full': No space left on device\n");
  EXPECT_TRUE(times_of(full.out)) << full.out;

  // A failing --cleanup: the report, then its status.
  const Result cleanup = velk({"time", "-r", "2", "--cleanup", "exit 7", "true"});
  EXPECT_EQ(cleanup.status, 7);
  EXPECT_TRUE(cleanup.out.starts_with("2 runs\n")) << cleanup.out;
  EXPECT_NE(cleanup.err.find("warning: --cleanup of 'true' failed with exit status 7\n"), std::string::npos)
      << cleanup.err;

  // Words after "--" are the command's, straight after an option's values.
  const Result list = velk({"time", "-r", "4", "--parameter-list", "n", "1,2", "--", "sh", "-c", "exit 0", "{n}"});
  EXPECT_EQ(list.status, 0) << list.err;
  const Result scan = velk({"time", "-r", "1", "--show-output", "--parameter-scan", "t", "1", "2", "--", "echo", "-n", "{t}"});
  EXPECT_EQ(scan.status, 0) << scan.err;
  EXPECT_TRUE(scan.out.starts_with("12'echo -n 1'")) << scan.out;
  const Result dashes = velk({"time", "-r", "1", "--show-output", "--", "echo", "--", "-r"});
  EXPECT_EQ(dashes.status, 0) << dashes.err;
  EXPECT_TRUE(dashes.out.starts_with("-- -r\nreal ")) << dashes.out;
}

TEST(CliClockTest, NowIsAMonotonicTimestamp) {
  std::uint64_t last = 0;
  // `last` is carried across both forms, so a plain timestamp and a raw one from separate
  // processes are compared with each other and must come from the same clock.
  for (const bool raw : {false, false, true, true}) {
    const std::regex timestamp{raw ? "([0-9]+)\n" : "([0-9]+)ns\n"};
    // The plain form is a whole number of nanoseconds with its unit and not a rounded text, which
    // would make successive values equal or even out of order.
    const Result r = velk(raw ? std::vector<std::string>{"now", "--raw"} : std::vector<std::string>{"now"});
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

  const Result raw = velk({"period", "--raw"});
  EXPECT_EQ(raw.status, 0);
  EXPECT_EQ(raw.err, "");
  EXPECT_EQ(raw.out, std::to_string(velk::Span::to_uint64_ns(*period)) + "\n");
}

#ifdef VELK_CLOCK_SHIM_BUILT
// The system's clock calls made to fail in the velk process.
std::vector<std::string> clock_fault(const char* what) {
  const char* asan = std::getenv("ASAN_OPTIONS");
  return {std::string{"LD_PRELOAD="} + velk_test::build::clock_shim, std::string{"VELK_CLOCK_FAULT="} + what,
          // the shim precedes a sanitizer runtime
          std::string{"ASAN_OPTIONS="} + (asan != nullptr ? std::string{asan} + ":" : "") + "verify_asan_link_order=0"};
}

TEST(CliClockTest, PeriodWhenTheSystemGivesNone) {
  for (const std::vector<std::string>& args : std::initializer_list<std::vector<std::string>>{
           {"period"}, {"period", "--raw"}}) {
    SCOPED_TRACE(testing::PrintToString(args));
    // Both forms must fail in the same way: status 1 and no output, so that a script using --raw
    // does not take a 0 for the resolution.
    const Result r = velk(args, {}, clock_fault("getres"));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "velk: the system gives no resolution for its monotonic clock\n");
  }
}

TEST(CliClockTest, ClockThatCannotBeRead) {
  // The clock library comes up without its start reading and says nothing;
  // each command that reads the clock reports the failure itself, and the
  // others run as ever.
  for (const std::vector<std::string>& args : std::initializer_list<std::vector<std::string>>{{"now"}, {"time", "-r", "1", "true"}}) {
    SCOPED_TRACE(testing::PrintToString(args));
    const Result r = velk(args, {}, clock_fault("gettime"));
    EXPECT_EQ(r.status, 1);
    // For time the failure of the clock comes before any report, and the message is the same as
    // for now.
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "velk: Velk_clock: clock_gettime () failed\n");
  }
  const Result r = velk({"fmt", "1500"}, {}, clock_fault("gettime"));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "1.5μs\n");
  EXPECT_EQ(r.err, "");
}
#endif

TEST(CliTest, TimesExitStatusesAreQuotedAlike) {
  // The one table, in --help, the manual page and the guide to the command.
  const std::string table = velk_cli::time_exit_status_text();
  EXPECT_NE(velk({"time", "--help"}).out.find(table), std::string::npos);
  const std::string readme = read_file(std::string{velk_test::build::source_dir} + "/docs/command.md");
  EXPECT_NE(readme.find(table.substr(table.find('\n') + 1)), std::string::npos) << table;
  std::string man = read_file(std::string{velk_test::build::source_dir} + "/tools/man/velk.1");
  for (std::size_t at = man.find("\\-"); at != std::string::npos; at = man.find("\\-", at)) man.erase(at, 1);
  for (const velk_cli::Exit_status& s : velk_cli::time_exit_statuses) {
    SCOPED_TRACE(s.code);
    EXPECT_NE(man.find(".TP\n.B " + std::string{s.code} + "\n" + std::string{s.when} + "\n"), std::string::npos);
  }
}

TEST(CliTest, HelpAndVersion) {
  for (const std::vector<std::string>& args : std::initializer_list<std::vector<std::string>>{
           {"--help"}, {"-h"}, {"fmt", "--help"}, {"parse", "--help"}, {"time", "--help"}, {"now", "--help"},
           {"period", "--help"}, {"hist", "--help"}}) {
    SCOPED_TRACE(testing::PrintToString(args));
    const Result r = velk(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("Usage: velk"), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "");
  }
  EXPECT_NE(velk({"--help"}).out.find("fmt"), std::string::npos);
  EXPECT_NE(velk({"--help"}).out.find("parse"), std::string::npos);
  EXPECT_NE(velk({"time", "--help"}).out.find("COMMAND"), std::string::npos);
  EXPECT_NE(velk({"time", "--help"}).out.find("--warmup"), std::string::npos);
  EXPECT_NE(velk({"time", "--help"}).out.find("The report goes to standard output; progress, notes and warnings to "
                                              "standard error."),
            std::string::npos);

  const Result v = velk({"--version"});
  EXPECT_EQ(v.status, 0);
  EXPECT_EQ(v.out, "velk " VELK_VERSION "\n");
  EXPECT_EQ(v.err, "");
}

TEST(CliTest, CommandLinesThatDoNotParse) {
  // Among these are an empty command line, a "--" with no command after it, run counts of 0 and
  // 1000001, an option without its value, a command in capitals, and --raw together with --exact
  // or --ascii, which exclude it. Each must end the same way, without running anything.
  for (const std::vector<std::string>& args : std::initializer_list<std::vector<std::string>>{
           {}, {"bogus"}, {"--bogus"}, {"-x"}, {"fmt", "--bogus"}, {"time"}, {"time", "--"},
           {"time", "--bogus", "true"}, {"time", "-r", "0", "true"}, {"time", "-r", "x", "true"},
           {"time", "-r", "1000001", "true"}, {"time", "--format", "xml", "true"}, {"time", "-r"},
           {"now", "extra"}, {"now", "--bogus"}, {"period", "1"}, {"FMT", "1"}, {"parse", "--raw"},
           {"fmt", "--raw", "--exact", "1"}, {"fmt", "--ascii", "--raw", "1"}}) {
    SCOPED_TRACE(testing::PrintToString(args));
    const Result r = velk(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err.starts_with("velk: ")) << r.err;
    EXPECT_NE(r.err.find("Usage: velk"), std::string::npos) << r.err;
    EXPECT_TRUE(r.err.ends_with(" --help' for more information.\n")) << r.err;
  }
}

TEST(CliTest, UnknownCommandsAndStrayArguments) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
    std::string help;  // the command whose help the message points to
  };
  // An unknown option on its own is named as such, but when arguments that fit nowhere stand
  // beside it, all of them are listed. "fmt 1 --bogus 2" names just the option, because fmt takes
  // the two counts. After an unknown command its own arguments are not mentioned. The texts are
  // escaped and cut at 64 characters like other input.
  const Case cases[] = {
      {{"bogus", "a", "b", "c"}, "unknown command 'bogus'", "velk"},
      {{"FMT", "1"}, "unknown command 'FMT'", "velk"},
      {{"\x1b[2J"}, "unknown command '\\x1b[2J'", "velk"},
      {{std::string(100, 'z')}, "unknown command '" + std::string(64, 'z') + "…'", "velk"},
      {{"--bogus"}, "unknown option '--bogus'", "velk"},
      {{"--bogus", "x", "y"}, "unexpected arguments: '--bogus' 'x' 'y'", "velk"},
      {{"now", "extra"}, "unexpected argument 'extra'", "velk now"},
      {{"now", "a", "b", "--c"}, "unexpected arguments: 'a' 'b' '--c'", "velk now"},
      {{"fmt", "1", "--bogus", "2"}, "unknown option '--bogus'", "velk fmt"},
      {{"period", "--bogus", "x"}, "unexpected arguments: '--bogus' 'x'", "velk period"},
      {{"time", "--bogus", "true"}, "unknown option '--bogus'", "velk time"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const Result r = velk(c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    // c.help appears in the usage line and again in the closing hint, so a mistake inside a
    // subcommand points to that subcommand's help and not to the general one.
    EXPECT_TRUE(r.err.starts_with("velk: " + c.message + "\nUsage: " + c.help + " ")) << r.err;
    EXPECT_TRUE(r.err.ends_with("Run '" + c.help + " --help' for more information.\n")) << r.err;
  }
}

}  // namespace
