// %time and %timeit through the real program: the compiled loop, its
// optimisation and the comparison of two expressions.

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fstream>
#include <iterator>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <velk/velk.hpp>

#include "build_paths.hpp"
#include "session_driver.hpp"

namespace {

using namespace velk_repl_test;

TEST(Repl, TimeitRunsTheExpressionInACompiledLoopAndTimeRunsCodeOnce) {
  const Result r = run(Invocation{{},
                                  "int calls = 0;\n"
                                  "int count() { return ++calls; }\n"
                                  "%timeit -n 1000 -r 3 count()\n"
                                  "calls\n"
                                  "%timeit -n 10 -r 2 (void)count()\n"
                                  "%timeit -n 5 -r 1 calls += 2; calls += 0;\n"
                                  "calls\n"
                                  "%timeit calls + undeclared_thing\n"
                                  "%timeit -n 0 1\n"
                                  "%timeit -r 1 -n 1 throw 7\n"
                                  "%time calls * 2\n"
                                  "%time int twice = calls * 2;\n"
                                  "twice\n"});
  // Without the line that a busy machine's slow run may add.
  std::vector<std::string> out;
  for (std::string& line : lines_of(r.out)) {
    if (!line.starts_with("The slowest run took ")) out.push_back(std::move(line));
  }
  ASSERT_EQ(out.size(), 11U) << r.out;
  const std::string span = "[0-9]+(\\.[0-9]+)?(ns|\xce\xbcs|ms|s)";
  EXPECT_TRUE(std::regex_match(out[0], std::regex{span + " \xc2\xb1 " + span + " per loop \\(-O2, mean \xc2\xb1 std\\. dev\\. of 3 runs, 1000 loops each; best " + span + "\\)"})) << out[0];
  // Each loop ran the compiled expression exactly as often as it said.
  EXPECT_EQ(out[1], "(int) 3000");
  EXPECT_TRUE(contains(out[2], " per loop (-O2, mean \xc2\xb1 std. dev. of 2 runs, 10 loops each; best ")) << out[2];
  EXPECT_TRUE(contains(out[3], "of 1 run, 5 loops each")) << out[3];
  EXPECT_EQ(out[4], "(int) 3030");
  EXPECT_EQ(out[5], "(int) 6060");
  EXPECT_TRUE(std::regex_match(out[6], std::regex{"CPU times: user " + span + ", sys " + span + ", total " + span})) << out[6];
  EXPECT_TRUE(std::regex_match(out[7], std::regex{"Wall time: " + span + " \\(running its -O0 code, not compiling it\\)"})) << out[7];
  // A declaration that %time runs stays in the session.
  EXPECT_TRUE(std::regex_match(out[8], std::regex{"CPU times: .*"})) << out[8];
  // The CPU time of that run alone (a few milliseconds), not of the session
  // so far, whose compiles took far more.
  std::smatch total;
  ASSERT_TRUE(std::regex_search(out[8], total, std::regex{"total (.*)$"})) << out[8];
  const std::optional<velk::Span> cpu = velk::Span::of_string(total[1].str());
  ASSERT_TRUE(cpu) << out[8];
  EXPECT_LT(*cpu, velk::Span{100'000'000}) << out[8];
  EXPECT_TRUE(std::regex_match(out[9], std::regex{"Wall time: .*"})) << out[9];
  EXPECT_EQ(out[10], "(int) 6060");
  // The compiler's error is placed in the user's text; the loop around it
  // is nowhere in the report.
  EXPECT_TRUE(contains(r.err, "%timeit:1:9: error: use of undeclared identifier 'undeclared_thing'\n"
                              "    1 | calls + undeclared_thing\n")) << r.err;
  EXPECT_FALSE(contains(r.err, "velk_repl_")) << r.err;
  EXPECT_TRUE(contains(r.err, "velk-repl: error: %timeit -n takes a number of loops from 1 to 1000000000000, not 0\n"))
      << r.err;
  EXPECT_TRUE(contains(r.err, "velk-repl: error: uncaught exception of type int\n")) << r.err;
  EXPECT_EQ(r.status, 1);
}

// %timeit's loop is optimised as an optimised build compiles it, at -O2
// unless told: its code has no mark against optimising, and what it calls
// of the standard library is inlined into it.  The session's other code
// stays at -O0.  Checked on the code, not on the time it takes.
TEST(Repl, TimeitOptimisesItsLoop) {
  const Temp_dir dir;
  const fs::path code = dir.path() / "code.ll";
  const Result r = run(Invocation{.args = {},
                                  .input = "#include <string>\n"
                                           "%timeit -n 10 -r 1 std::to_string(1234567)\n"
                                           "%timeit -O0 -n 10 -r 1 std::to_string(7654321)\n"
                                           "%timeit -O1 -n 10 -r 1 std::to_string(1)\n",
                                  .env = {"VELK_REPL_SHOW_CODE=" + code.string()}});
  EXPECT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> out = lines_of(r.out);
  ASSERT_EQ(out.size(), 3U) << r.out;
  EXPECT_TRUE(contains(out[0], " per loop (-O2, mean")) << out[0];
  EXPECT_TRUE(contains(out[1], " per loop (-O0, mean")) << out[1];
  EXPECT_TRUE(contains(out[2], " per loop (-O1, mean")) << out[2];
  std::ifstream in{code};
  const std::string text{std::istreambuf_iterator<char>{in}, {}};
  // Each loop's function, to the next definition.
  const auto loop = [&](int n) {
    const std::size_t at = text.find("define dso_local void @velk_repl_timeit_" + std::to_string(n) + "(");
    if (at == std::string::npos) return std::string{};
    return text.substr(at, text.find("\ndefine ", at + 1) - at);
  };
  const std::string optimised = loop(1), plain = loop(2), lightly = loop(3);
  ASSERT_FALSE(optimised.empty()) << text.substr(0, 4000);
  ASSERT_FALSE(plain.empty()) << text.substr(0, 4000);
  ASSERT_FALSE(lightly.empty()) << text.substr(0, 4000);
  EXPECT_FALSE(std::regex_search(optimised, std::regex{"call [^\n]*to_string"})) << optimised;
  EXPECT_TRUE(std::regex_search(plain, std::regex{"call [^\n]*velk_repl_timeit_2"})) << plain;  // its lambda
  // A function's attributes, in its own module (the file has each loop's).
  const auto attributes = [&](const std::string& function) {
    const std::size_t hash = function.find(" #", function.find(')'));
    const std::string id = function.substr(hash + 2, function.find(' ', hash + 2) - hash - 2);
    const std::size_t at = text.find("attributes #" + id + " = {", text.find(function));
    return text.substr(at, text.find('\n', at) - at);
  };
  EXPECT_FALSE(contains(attributes(optimised), "optnone")) << attributes(optimised);
  EXPECT_FALSE(contains(attributes(lightly), "optnone")) << attributes(lightly);
  EXPECT_TRUE(contains(attributes(plain), "optnone")) << attributes(plain);
}

// "%timeit A %% B" times both in turns and says whether they differ, by
// the library's comparison of their runs.
TEST(Repl, TimeitComparesTwoExpressions) {
  const Result r = run(Invocation{{},
                                  "#include <thread>\n"
                                  "%timeit -n 1 -r 5 std::this_thread::sleep_for(std::chrono::milliseconds(20)) %% "
                                  "std::this_thread::sleep_for(std::chrono::microseconds(1))\n"
                                  "%timeit -n 1 -r 2 1 %% 2\n"});
  EXPECT_EQ(r.status, 0) << r.err;
  // Without the line that a busy machine's slow run may add.
  std::vector<std::string> out;
  for (std::string& line : lines_of(r.out)) {
    if (!line.starts_with("The slowest run took ")) out.push_back(std::move(line));
  }
  ASSERT_EQ(out.size(), 6U) << r.out;
  EXPECT_TRUE(contains(out[0], "of 5 runs, 1 loop each")) << out[0];
  EXPECT_TRUE(contains(out[1], "of 5 runs, 1 loop each")) << out[1];
  EXPECT_TRUE(out[2].starts_with("'std::this_thread::sleep_for(std::chrono::milliseconds(20))' takes ")) << out[2];
  EXPECT_TRUE(out[2].ends_with(": they differ.")) << out[2];
  EXPECT_EQ(out[5], "Too few runs to tell '1' and '2' apart: at least 4 each (-r).");
}

}  // namespace
