// What is typed at a terminal: UTF-8 whole, the editing keys and the
// history, keys that crashed the old line editor, Tab completion, Ctrl-L,
// and prompts only where a user is.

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

#include "build_paths.hpp"
#include "session_driver.hpp"

namespace {

using namespace velk_repl_test;

// Text typed at a terminal reaches the input whole, whatever locale the
// terminal is set for: the line editor reads, shows, moves over (Ctrl-B)
// and deletes (Backspace) each character whole.
TEST(Repl, NonAsciiTextTypedAtATerminalReachesTheInput) {
  const Temp_dir dir;
  for (const std::string locale : {"C", "C.UTF-8", "POSIX", ""}) {
    SCOPED_TRACE(locale);
    int status = 0;
    const std::optional<std::string> shown = run_on_terminal(
        {"#include <string>", "auto s = std::string(\"h\xc3\xa9llo\");", "s.size()", "int gr\xc3\xb6\xc3\x9f" "e = 3;",
         "gr\xc3\xb6\xc3\x9f" "e * 2", "double \xcf\x80 = 3.5;", "\xcf\x80 * 2",
         // "aéb", back over b and ", then é deleted
         "std::string(\"a\xc3\xa9" "b\")\x02\x02\x02\x7f",
         // "日本語" the same way: 本 deleted
         "std::string(\"\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\")\x02\x02\x02\x7f", "%quit"},
        dir.path(), &status, {}, {"LC_ALL=" + locale, "LANG=" + locale});
    if (!shown) GTEST_SKIP() << "no pseudo-terminal on this system";
    EXPECT_TRUE(std::regex_search(*shown, std::regex{"\\) 6\r?\n"})) << *shown;  // s.size(), é is two bytes
    EXPECT_TRUE(contains(*shown, "(int) 6")) << *shown;
    EXPECT_TRUE(contains(*shown, "(double) 7")) << *shown;
    EXPECT_TRUE(contains(*shown, "(std::string) \"ab\"")) << *shown;
    EXPECT_TRUE(contains(*shown, "(std::string) \"\xe6\x97\xa5\xe8\xaa\x9e\"")) << *shown;
    EXPECT_FALSE(contains(*shown, "error")) << *shown;
    EXPECT_EQ(status, 0);
  }
}

// The editing keys and the history reach the input as a user means them;
// a long line is one line.
TEST(Repl, EditingKeysAndTheHistoryMakeTheLineTyped) {
  const Temp_dir dir;
  std::string long_sum = "1";
  for (int i = 1; i < 150; ++i) long_sum += " + 1";
  int status = 0;
  const std::optional<std::string> shown = run_on_terminal(
      {"int a = 6;", "a * 7",
       "\x10\x10\x0e\x7f" "8",                      // Up, Up, Down: "a * 7"; its 7 made 8
       "5 * 7\x01\x1b[3~a\x1b[F\x7f" "9",          // Home, Delete, End, Backspace: "a * 9"
       "10 * a\x17\x17\x17\x19",                    // three ^W in a row, yanked as one
       long_sum, "16 * 7\x01\x04",
       "int b = 5;\nb * 11",                          // typed ahead of its prompt: kept for it
       "\x04"},
      dir.path(), &status);
  if (!shown) GTEST_SKIP() << "no pseudo-terminal on this system";
  EXPECT_EQ(count_of(*shown, "(int) 42"), 2U) << *shown;
  EXPECT_TRUE(contains(*shown, "(int) 48")) << *shown;
  EXPECT_TRUE(contains(*shown, "(int) 54")) << *shown;
  EXPECT_TRUE(contains(*shown, "(int) 60")) << *shown;
  EXPECT_TRUE(contains(*shown, "(int) 150")) << *shown;
  EXPECT_TRUE(contains(*shown, "(int) 55")) << *shown;
  EXPECT_FALSE(contains(*shown, "error")) << *shown;
  EXPECT_EQ(status, 0);  // the last ^D, on an empty line, ended the input
}

// Keys that crashed the line editor velk-repl had before (found by the
// fuzz target): the session goes on after each.
TEST(Repl, KeysThatCrashedTheOldLineEditorLeaveTheSessionGoing) {
  const Temp_dir dir;
  const std::vector<std::string> keys = {
      "\xfc\xb2\xb2\xb2\xb2\xb2",              // a lead byte of the old six-byte form
      std::string{"\x1bx" "a\0b\0c", 7},        // Meta-x, then NUL bytes
      "xq[Dy\x1b" "D\x1b[y\x1b" + std::string(37, '\x1f') + std::string(68, 'c') + "\x1f\x1f\x1f\x1b" "Dy\x1b" +
          std::string(25, '\x1f') + "\x1b" "Dy\x1b" + std::string(7, '\x1f') + "\x1b" "Dy\x1b" +
          std::string(25, '\x1f') + "\x1b" "Dy\x1b" + std::string(17, '\x1f') + "[C\x01z\x85",
  };
  for (const std::string& k : keys) {
    SCOPED_TRACE(testing::PrintToString(k));
    int status = 0;
    // The keys, then ^A ^K: what they left goes, and 6 * 7 is the line.
    const std::optional<std::string> shown =
        run_on_terminal({k + "\x01\x0b" "6 * 7", "%quit"}, dir.path(), &status, {}, {"LANG=C.UTF-8", "TERM=xterm"});
    if (!shown) GTEST_SKIP() << "no pseudo-terminal on this system";
    EXPECT_TRUE(contains(*shown, "(int) 42")) << *shown;
    EXPECT_EQ(status, 0) << *shown;
  }
}

// Tab again where a list was just shown shows it no more; Ctrl-L clears the
// screen (with the terminal's own sequence) and keeps the line typed.
TEST(Repl, SecondTabDoesNotRepeatTheListAndCtrlLClears) {
  const Temp_dir dir;
  int status = 0;
  const std::optional<std::string> shown =
      run_on_terminal({"struct Probe { int alpha_one = 1; int alpha_two = 2; };", "Probe probe;",
                       "probe.alpha_\t\t\t\ttwo", "6 *\x0c 7", "%quit"},
                      dir.path(), &status, {}, {"TERM=xterm"});
  if (!shown) GTEST_SKIP() << "no pseudo-terminal on this system";
  EXPECT_EQ(count_of(*shown, "alpha_one"), 2U) << *shown;  // the definition, and the list once
  EXPECT_TRUE(contains(*shown, "(int) 2")) << *shown;
  EXPECT_TRUE(contains(*shown, "\x1b[H\x1b[2J")) << *shown;  // xterm's clear
  EXPECT_TRUE(contains(*shown, "(int) 42")) << *shown;
  EXPECT_EQ(status, 0);
}

TEST(Repl, TabCompletesMembersAndCommandsOnATerminal) {
  const Temp_dir dir;
  int status = 0;
  const std::optional<std::string> shown = run_on_terminal(
      {"struct Probe { int member_for_completion = 42; };", "Probe probe;", "probe.member_f\t", "%qu\t"}, dir.path(),
      &status);
  if (!shown) GTEST_SKIP() << "no pseudo-terminal on this system";
  EXPECT_TRUE(contains(*shown, "(int) 42")) << *shown;
  EXPECT_EQ(status, 0);  // %qu became %quit
}

// Tab with velk_top loaded, with and without its precompiled header: a
// velk name, a member of a session's variable, a standard name; each
// completed, and the session goes on as if nothing had happened.
TEST(VelkTop, TabCompletesVelkSessionAndStandardNamesAndTheSessionGoesOn) {
  const Temp_dir dir;
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"libvelk_top.so"}, std::vector<std::string>{"--no-pch", "libvelk_top.so"}}) {
    SCOPED_TRACE(args[0]);
    int status = 0;
    const std::optional<std::string> shown = run_on_terminal(
        {"std::string text = \"abcd\";", "velk::Sp\t{1500}", "text.si\t()", "std::numeric_lim\t<int>::digits",
         "velk::Span::sec\t", "velk_clock::counte\t()", "1_h + 30_min", "%quit"},
        dir.path(), &status, args);
    if (!shown) GTEST_SKIP() << "no pseudo-terminal on this system";
    EXPECT_TRUE(contains(*shown, "(velk::Span) 1.5\xce\xbcs")) << *shown;
    EXPECT_TRUE(std::regex_search(*shown, std::regex{"\\) 4\r?\n"})) << *shown;   // text.size()
    EXPECT_TRUE(contains(*shown, "int) 31")) << *shown;                       // numeric_limits<int>::digits
    EXPECT_TRUE(std::regex_search(*shown, std::regex{"Span\\) 1s\r?\n"})) << *shown;  // Span::second
    EXPECT_TRUE(contains(*shown, "(velk_clock::Counter) started")) << *shown;  // counter(), not count()
    EXPECT_TRUE(contains(*shown, "(velk::Span) 1h30min")) << *shown;
    EXPECT_FALSE(contains(*shown, "error")) << *shown;
    EXPECT_FALSE(contains(*shown, "cannot import")) << *shown;
    EXPECT_EQ(status, 0);
  }
}

// What Tab completes, in the context each kind of word is looked up in.
TEST(Repl, TabListsTheChoicesAndLeavesTheSessionAsItWas) {
  const Temp_dir dir;
  int status = 0;
  const std::optional<std::string> shown = run_on_terminal(
      {"struct Probe { int alpha_one = 1; int alpha_two = 2; private: int alpha_hidden = 3; };", "Probe probe;",
       "Probe* pointer = &probe;", "probe.alpha_\t\tone", "pointer->alpha_t\t", "undeclared_thing.\t;",
       "6 * 7", "%quit"},
      dir.path(), &status, {"libvelk_top.so"});
  if (!shown) GTEST_SKIP() << "no pseudo-terminal on this system";
  EXPECT_TRUE(contains(*shown, "alpha_one")) << *shown;
  EXPECT_TRUE(contains(*shown, "alpha_two")) << *shown;
  const std::string after_the_definition = shown->substr(std::min(shown->find("Probe* pointer"), shown->size()));
  EXPECT_FALSE(contains(after_the_definition, "alpha_hidden")) << *shown;  // private
  EXPECT_TRUE(contains(*shown, "(int) 1")) << *shown;
  EXPECT_TRUE(contains(*shown, "(int) 2")) << *shown;
  EXPECT_TRUE(contains(*shown, "(int) 42")) << *shown;
  // The completion's own compiling is not the session's: the errors are
  // the input's.
  EXPECT_TRUE(contains(*shown, "undeclared identifier 'undeclared_thing'")) << *shown;
  EXPECT_FALSE(contains(*shown, "Parsing failed")) << *shown;
  EXPECT_FALSE(contains(*shown, "__velk_repl")) << *shown;
}

TEST(Repl, PromptsOnATerminalOnly) {
  const Temp_dir dir;
  const std::optional<std::string> terminal = run_on_terminal(
      {"#include <cstdio>", "int x = \\", "6 * 7;", "std::printf(\"%d\\n\", x);", "%quit"}, dir.path());
  if (!terminal) GTEST_SKIP() << "no pseudo-terminal on this system";
  const std::string& shown = *terminal;
  EXPECT_TRUE(contains(shown, "velk> ")) << shown;
  EXPECT_TRUE(contains(shown, "...> ")) << shown;
  EXPECT_TRUE(contains(shown, "42")) << shown;
  // Through pipes the same session shows no prompt.
  EXPECT_EQ(run(Invocation{{}, "#include <cstdio>\nint x = \\\n6 * 7;\nstd::printf(\"%d\\n\", x);\n%quit\n"}).out, "42\n");
}

}  // namespace
