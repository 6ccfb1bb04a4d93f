// velk-repl and velk_top, through the real program: each test starts
// velk-repl, feeds it standard input and reads what it writes.

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "build_paths.hpp"
#include "session_driver.hpp"

namespace {

using namespace velk_repl_test;

// Prints a line when run, so that a test sees that and how often it ran.
constexpr std::string_view marking_script = "#include <cstdio>\nstd::puts(\"velk_top_init ran\");\n";

// ---- velk_top and velk's set-up script ----

struct Load_case {
  // The name becomes the last part of the test's name through the generator at the instantiation,
  // so it must be unique in its list and hold letters, digits or underscores alone, or googletest
  // refuses the suite.
  std::string_view name;
  std::vector<std::string> args;
  // Goes straight in front of the shared input, so a command here must bring its own line break;
  // without it the command would run into "auto c = ...".
  std::string first_input;
  // googletest finds this through the argument's type and names a failing case with it; without it
  // the report would show the struct's raw bytes.
  friend void PrintTo(const Load_case& c, std::ostream* os) { *os << c.name; }
};

// The instantiation's prefix makes the parameterised suite Loaded/VelkTop, so the plain
// TEST(VelkTop, ...) cases further down are a suite of their own and do not clash with this
// fixture class.
class VelkTop : public testing::TestWithParam<Load_case> {};

TEST_P(VelkTop, SessionUsesTheLibraryAndItsPrinters) {
  const Temp_dir dir;  // no script of its own: velk's is found
  // The shared input uses std::cout, velk's types and show without including a header, so an empty
  // standard error means that loading the library brought them all, whichever of the three ways it
  // was loaded.
  const Result r = run(Invocation{GetParam().args,
                           GetParam().first_input +
                               "auto c = velk_clock::counter();\n"
                               "std::cout << velk_clock::count(c) << '\\n';\n"
                               "std::cout << velk::Span{1234567} << ' ' << velk::Timestamp{99} << '\\n';\n"
                               "show(velk::Span::longest);\n"
                               "show(velk::Timestamp{1234})\n"
                               "show(velk::add_span(velk::latest, velk::Span::one));\n"
                               "show(velk::Span::of_float_ns(1.5e9));\n",
                           dir.path()});
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  const std::vector<std::string> out = lines_of(r.out);
  // Six lines from seven inputs: the declaration of c prints nothing, and each of the others
  // writes one line. A show without its ';' adds none, since it yields no value to print.
  ASSERT_EQ(out.size(), 6U) << r.out;
  // How long the counter has run differs from run to run, so its shape is checked and not its
  // value: digits, perhaps a fraction, and one of four units.
  EXPECT_TRUE(std::regex_match(out[0], std::regex{"[0-9]+(\\.[0-9]+)?(ns|\xce\xbcs|ms|s)"})) << out[0];
  // 1234567 ns is 1.234567 ms, and the short form rounds up: 1.24ms, where rounding to the nearest
  // would give 1.23ms. An expected value added here must be worked out the same way.
  EXPECT_EQ(out[1], "1.24ms 99ns");
  EXPECT_EQ(out[2], "584a198d");
  EXPECT_EQ(out[3], "1234ns");
  // One step past velk::latest has no result, and the empty optional that add_span gives back
  // shows as "none".
  EXPECT_EQ(out[4], "none");
  EXPECT_EQ(out[5], "1.5s");
}

// By command the session is already running when the library comes; by argument it is there before
// the first input, so first_input is empty; by path the file is named in full and no search by
// name is needed.
INSTANTIATE_TEST_SUITE_P(Loaded, VelkTop,
                         testing::Values(Load_case{"ByCommand", {}, "%lib libvelk_top.so\n"},
                                         Load_case{"ByArgument", {"libvelk_top.so"}, ""},
                                         Load_case{"ByPath", {}, "%lib " + std::string{velk_test::build::top_library} + "\n"}),
                         [](const testing::TestParamInfo<Load_case>& param) { return std::string{param.param.name}; });

// The package tests install the build into a scratch prefix; there
// velk-repl finds velk's libraries, headers and script beside itself.
TEST(Installed, SessionUsesTheLibraryAndItsPrinters) {
  // The variable holds the path of the installed velk-repl, which is passed below as the program
  // to run in place of the one from the build. Unset, the test skips, so a plain run of the suite
  // needs no install.
  const char* const installed = std::getenv("VELK_REPL_INSTALLED");
  if (installed == nullptr) GTEST_SKIP() << "run after the package tests' install, with VELK_REPL_INSTALLED set";
  const Temp_dir dir;
  const Result r = run(Invocation{{"libvelk_top.so"},
                                  "show(velk::Span{1234567});\n"
                                  "std::cout << velk_clock::now() << '\\n';\n",
                                  dir.path(), false, installed});
  EXPECT_EQ(r.err, "");
  const std::vector<std::string> out = lines_of(r.out);
  ASSERT_EQ(out.size(), 2U) << r.out;
  EXPECT_EQ(out[0], "1.24ms");
  // The clock's reading cannot be known beforehand, but a Timestamp prints as whole nanoseconds,
  // so digits and "ns" must make up the whole line.
  EXPECT_TRUE(std::regex_match(out[1], std::regex{"[0-9]+ns"})) << out[1];
}

// The module is asked for five times: by name and by path on the command line, by name and by path
// with %lib, and by dlopen from the session's own code. The marking script writes one line a run,
// so one line in all means that the four repeats ran nothing.
TEST(VelkTopScript, RunsOnceHoweverOftenTheModuleIsLoaded) {
  const Temp_dir dir;
  dir.write("velk_top_init.cpp", marking_script);
  const Result r = run(Invocation{{"libvelk_top.so", velk_test::build::top_library},
                           "%lib libvelk_top.so\n"
                           "%lib " + std::string{velk_test::build::top_library} + "\n"
                           "#include <dlfcn.h>\n"
                           "dlopen(\"" + std::string{velk_test::build::top_library} + "\", RTLD_NOW);\n",
                           dir.path()});
  EXPECT_EQ(r.out, "velk_top_init ran\n");
  EXPECT_EQ(r.err, "");
}

// Nothing names the library to the loop here: the module comes in through a dlopen in the user's
// code. The dlopen and the puts stand on one input line, so the script's line coming first shows
// that it ran before dlopen returned, not once the input had ended.
TEST(VelkTopScript, LoadedFromRunningCodeTheScriptStillRuns) {
  const Temp_dir dir;
  dir.write("velk_top_init.cpp", marking_script);
  const Result r = run(Invocation{{},
                           "#include <dlfcn.h>\n"
                           "#include <cstdio>\n"
                           "dlopen(\"" + std::string{velk_test::build::top_library} + "\", RTLD_NOW); std::puts(\"after dlopen\");\n",
                           dir.path()});
  EXPECT_EQ(r.out, "velk_top_init ran\nafter dlopen\n");
  EXPECT_EQ(r.err, "");
}

// With --no-velk-dirs and no -I, the current directory is the one place left to look, as the
// report's "(looked in .)" says. The module is given twice, as an argument and with %lib, yet the
// whole of standard error is one report.
TEST(VelkTopScript, NoneReachableOnlyTheLoopReports) {
  const Temp_dir dir;
  const Result r = run(Invocation{{"--no-velk-dirs", velk_test::build::top_library},
                           "%lib " + std::string{velk_test::build::top_library} + "\n"
                           "#include <cstdio>\n"
                           "std::puts(\"the session goes on\");\n",
                           dir.path()});
  EXPECT_EQ(r.err, "velk-repl: error: cannot find script velk_top_init.cpp (looked in .)\n");
  EXPECT_EQ(r.out, "the session goes on\n");
}

// The first session has a script in both places and must take the current directory's; the second
// starts in an empty directory and falls back to -I. The two also cover both spellings, "-I DIR"
// and "-IDIR". The input is empty, so what is printed comes from the script.
TEST(VelkTopScript, FoundInTheCurrentDirectoryThenTheIncludeDirectories) {
  const Temp_dir here, there;
  here.write("velk_top_init.cpp", "#include <cstdio>\nstd::puts(\"here\");\n");
  there.write("velk_top_init.cpp", "#include <cstdio>\nstd::puts(\"there\");\n");
  EXPECT_EQ(run(Invocation{{"-I", there.path().string(), "libvelk_top.so"}, "", here.path()}).out, "here\n");
  const Temp_dir elsewhere;
  EXPECT_EQ(run(Invocation{{"-I" + there.path().string(), "libvelk_top.so"}, "", elsewhere.path()}).out, "there\n");
}

struct Broken_case {
  std::string_view name;
  // Placed at the very start of the script file, so that the line and column numbers in the report
  // can be counted from the first character here.
  std::string script;
  std::string report;  // what standard error must hold
  friend void PrintTo(const Broken_case& c, std::ostream* os) { *os << c.name; }
};

class BrokenScript : public testing::TestWithParam<Broken_case> {};

// The script stops at its error, which standard error names with the file
// and the line; nothing reaches standard output; the session goes on.
TEST_P(BrokenScript, ReportsFileAndLineAndTheSessionGoesOn) {
  const Temp_dir dir;
  // The statement added after the broken part would print "not reached" if the script went on past
  // its error; the exact comparison of standard output below catches that.
  dir.write("velk_top_init.cpp", GetParam().script + "\n#include <cstdio>\nstd::puts(\"not reached\");\n");
  const Result r = run(Invocation{{"libvelk_top.so"}, "#include <cstdio>\nstd::puts(\"the session goes on\");\n", dir.path()});
  EXPECT_TRUE(contains(r.err, GetParam().report)) << r.err;
  EXPECT_EQ(r.out, "the session goes on\n");
  EXPECT_EQ(r.status, 1);  // and the exit status tells of the failure
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BrokenScript,
    testing::Values(
        Broken_case{"DoesNotCompile", "// set-up\n\nint broken =\n    undeclared_name;",
                    "velk_top_init.cpp:4:5: error: use of undeclared identifier 'undeclared_name'"},
        Broken_case{"DoesNotLink", "int f_without_body();\nint broken = f_without_body();",
                    "velk_top_init.cpp:1: error: undefined symbol: f_without_body()"},
        Broken_case{"MissingLibrary", "// set-up\n%lib libvelk_no_such_library.so",
                    "velk_top_init.cpp:2: error: cannot load library: libvelk_no_such_library.so"},
        Broken_case{"UnknownCommand", "%lib libvelk.so\n%unknown", "velk_top_init.cpp:2: error: unknown command %unknown"},
        Broken_case{"MissingHeader", "#include <velk_no_such_header.hpp>",
                    "velk_top_init.cpp:1:10: fatal error: 'velk_no_such_header.hpp' file not found"},
        Broken_case{"Throws", "#include <stdexcept>\nthrow std::runtime_error(\"set-up failed\");",
                    "velk_top_init.cpp:2: error: uncaught exception of type std::runtime_error: set-up failed"}),
    [](const testing::TestParamInfo<Broken_case>& param) { return std::string{param.param.name}; });

TEST(VelkTopModule, ExportsNothing) {
  // -D lists the dynamic symbols and --defined-only leaves out those the module merely needs, so
  // what remains is what other code could link to. nm's own messages are thrown away.
  const std::string command =
      std::string{velk_test::build::nm} + " -D --defined-only " + velk_test::build::top_library + " 2>/dev/null";
  FILE* nm = popen(command.c_str(), "r");
  ASSERT_NE(nm, nullptr);
  std::string symbols;
  char buf[256];
  while (std::fgets(buf, sizeof buf, nm) != nullptr) symbols += buf;
  // The status must be checked along with the text: an nm that failed, on a missing file for one,
  // would also print nothing and look like a module without exports.
  EXPECT_EQ(pclose(nm), 0);
  EXPECT_EQ(symbols, "");
}

// The module is loaded into the test program itself, where no loop is running. RTLD_NOW resolves
// its functions at once, so a strong reference to something that only the loop has would fail the
// dlopen instead of staying hidden until a call.
TEST(VelkTopModule, OutsideALoopLoadsAndDoesNothing) {
  // Capturing starts before dlopen, since a module's initialisers run inside that call. Both
  // captures are ended before ASSERT_NE, which leaves the test when it fails: a capture left open
  // would swallow later output and make the next capture abort.
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  void* const handle = dlopen(velk_test::build::top_library, RTLD_NOW | RTLD_LOCAL);
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_NE(handle, nullptr) << dlerror();
  EXPECT_EQ(out, "");
  EXPECT_EQ(err, "");
  dlclose(handle);
}

// ---- the loop ----

struct Bad_case {
  std::string_view name;
  // May span several lines, where the earlier ones set the scene and the last one fails. It must
  // print nothing to standard output, which the test compares whole.
  std::string input;
  std::string report;  // what standard error must hold
  friend void PrintTo(const Bad_case& c, std::ostream* os) { *os << c.name; }
};

class BadInput : public testing::TestWithParam<Bad_case> {};

// A clear report on standard error; the loop goes on, and what it had
// defined before is still there.
TEST_P(BadInput, IsReportedAndTheSessionGoesOn) {
  // Each case is run between a definition and its use: kept is 41 before the bad input, and kept +
  // 1 must print 42 after it. The -I serves the one case that includes a header with an open
  // brace.
  const Result r = run(Invocation{{"-I", velk_test::build::repl_test_headers},
                           "#include <cstdio>\n"
                           "int kept = 41;\n" +
                               GetParam().input +
                               "\n"
                               "std::printf(\"%d\\n\", kept + 1);\n"});
  // A part of standard error is enough here, since the compiler adds places, source lines and
  // notes around the message.
  EXPECT_TRUE(contains(r.err, GetParam().report)) << r.err;
  EXPECT_EQ(r.out, "42\n");
  EXPECT_EQ(r.status, 1);  // and the exit status tells of the failure
}

// The cases lean on the two inputs that the test puts first. UndoTooMany counts them, the #include
// and int kept, hence "there are 2"; Redefinition and StatementDoesNotCompile go for kept itself,
// and the 42 afterwards shows that it is still the int 41. In the misspelt names, Sapn swaps two
// letters and secnd drops one. NothingClose expects the line break right after the namespace's
// name, so a suggestion added there would fail it.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadInput,
    testing::Values(
        Bad_case{"DoesNotCompile", "int y = undeclared_name;", "error: use of undeclared identifier 'undeclared_name'"},
        Bad_case{"StatementDoesNotCompile", "kept = undeclared_name + 1;",
                 "error: use of undeclared identifier 'undeclared_name'"},
        Bad_case{"Redefinition", "double kept = 1.0;", "error: redefinition of 'kept'"},
        Bad_case{"DoesNotLink", "int f_without_body(); int z = f_without_body();",
                 "velk-repl: error: undefined symbol: f_without_body()"},
        Bad_case{"Throws", "throw 7;", "velk-repl: error: uncaught exception of type int"},
        Bad_case{"UnknownCommand", "%frobnicate now", "velk-repl: error: unknown command %frobnicate"},
        Bad_case{"MissingLibrary", "%lib libvelk_no_such_library.so",
                 "velk-repl: error: cannot load library: libvelk_no_such_library.so: cannot open shared object file"},
        Bad_case{"MissingLibraryPath", "%lib ./libvelk_no_such_library.so",
                 "velk-repl: error: cannot load library: ./libvelk_no_such_library.so"},
        Bad_case{"NotALibrary", "%lib " + std::string{velk_test::build::repl_test_source}, "velk-repl: error: cannot load library: "},
        Bad_case{"MissingFile", "%use velk_no_such_file.cpp", "velk-repl: error: cannot find script velk_no_such_file.cpp"},
        Bad_case{"MissingHeader", "#include <velk_no_such_header.hpp>", "'velk_no_such_header.hpp' file not found"},
        Bad_case{"LibWithoutName", "%lib", "velk-repl: error: %lib needs the name or path of a shared library"},
        Bad_case{"UseWithoutName", "%use  ", "velk-repl: error: %use needs the name or path of a script file"},
        Bad_case{"QuitWithArgument", "%quit now", "velk-repl: error: %quit takes no argument"},
        Bad_case{"UndoTooMany", "%undo 5", "velk-repl: error: cannot undo 5 inputs: there are 2"},
        Bad_case{"UndoNotACount", "%undo last", "velk-repl: error: %undo takes a count of inputs, not last"},
        // Inputs that clang 19's own parser would hang or crash on.
        Bad_case{"BraceLeftOpenByAMacro", "#define OPEN {\nOPEN", "error: this '{' is not closed by the end of the input"},
        Bad_case{"BraceLeftOpenByAHeader", "#include <velk_repl_open_brace.hpp>",
                 "error: this '{' is not closed by the end of the input"},
        Bad_case{"FailedLambda", "auto l = [] { return undeclared_name; };", "undeclared identifier 'undeclared_name'"},
        Bad_case{"FailedAnonymousNamespace", "namespace { int a = undeclared_name; }",
                 "undeclared identifier 'undeclared_name'"},
        Bad_case{"FailedAnonymousStruct", "struct { int a; } s = undeclared_name;",
                 "undeclared identifier 'undeclared_name'"},
        Bad_case{"FailedUsingDirective", "using namespace velk_no_such_namespace;",
                 "error: expected namespace name"},
        // A misspelt member of a namespace or class: the closest name, as
        // a type or a value, where clang alone suggests none.
        Bad_case{"MisspeltTypeInANamespace", "namespace velk_t { struct Span { int ns; }; }\nvelk_t::Sapn{1};",
                 "error: no member named 'Sapn' in namespace 'velk_t'; did you mean 'Span'?"},
        Bad_case{"MisspeltTypeDeclared", "namespace velk_t { struct Span { int ns; }; }\nvelk_t::Spam s;",
                 "error: no type named 'Spam' in namespace 'velk_t'; did you mean 'Span'?"},
        Bad_case{"MisspeltValue", "namespace velk_v { int second = 1; }\nvelk_v::secnd;",
                 "error: no member named 'secnd' in namespace 'velk_v'; did you mean 'second'?"},
        Bad_case{"MisspeltMember", "struct Probe_t { static int second; };\nProbe_t::secnd;",
                 "error: no member named 'secnd' in 'Probe_t'; did you mean 'second'?"},
        Bad_case{"NothingClose", "namespace velk_w { int second = 1; }\nvelk_w::zzzzzz;",
                 "error: no member named 'zzzzzz' in namespace 'velk_w'\n"}),
    [](const testing::TestParamInfo<Bad_case>& param) { return std::string{param.param.name}; });

// The first "int answer" compiles but finds no symbol, so it must leave the name free: otherwise
// the same line after %lib would be a redefinition. Standard error is compared whole, and its
// single line belongs to the first try. extern "C" keeps the symbol's name the plain one that the
// report shows.
TEST(Repl, ADefinitionThatFailsToLinkCanBeMadeAgainOnceItsLibraryIsLoaded) {
  const Result r = run(Invocation{{"-L", velk_test::build::test_module_dir},
                           "#include <cstdio>\n"
                           "extern \"C\" int velk_repl_test_answer();\n"
                           "int answer = velk_repl_test_answer();\n"
                           "%lib libvelk_repl_test_module.so\n"
                           "int answer = velk_repl_test_answer();\n"
                           "std::printf(\"%d\\n\", answer);\n"});
  EXPECT_EQ(r.out, "42\n");
  EXPECT_EQ(r.err, "velk-repl: error: undefined symbol: velk_repl_test_answer\n");
}

// One input, three sessions. The first finds the bare name through -L; the second has no -L but
// was given the module by its path, after which the bare name in %lib works too; the third has
// neither, so %lib fails and so does the call that needs the module.
TEST(Repl, BareLibraryNamesAreLookedForInTheLDirectoriesFirst) {
  const std::string input =
      "%lib libvelk_repl_test_module.so\n"
      "#include <cstdio>\n"
      "extern \"C\" int velk_repl_test_answer();\n"
      "std::printf(\"%d\\n\", velk_repl_test_answer());\n";
  EXPECT_EQ(run(Invocation{{"-L" + std::string{velk_test::build::test_module_dir}}, input}).out, "42\n");
  EXPECT_EQ(run(Invocation{{std::string{velk_test::build::test_module_dir} + "/libvelk_repl_test_module.so"}, input}).out, "42\n");
  const Result without = run(Invocation{{}, input});
  EXPECT_EQ(without.out, "");
  EXPECT_TRUE(contains(without.err, "cannot load library: libvelk_repl_test_module.so")) << without.err;
}

// What a script defines belongs to the session: the last input has no #include of its own and uses
// printf, from_defs and twice, all from defs.cpp. The nested %use runs in its place, before the
// line that needs from_more, so from_defs is twice(21), 42. The empty file shows that a script
// with nothing in it is no error.
TEST(Repl, UseRunsAFileInTheSessionItself) {
  const Temp_dir dir;
  dir.write("defs.cpp",
            "#include <cstdio>\n"
            "\n"
            "int twice(int x) {\n"
            "  return 2 * x;\n"
            "}\n"
            "%use more.cpp\n"
            "int from_defs = twice(from_more);\n");
  dir.write("more.cpp", "int from_more = 21;\n");
  dir.write("empty.cpp", "");
  const Result r = run(Invocation{
      {}, "%use defs.cpp\n%use empty.cpp\nstd::printf(\"%d %d\\n\", from_defs, twice(1));\n", dir.path()});
  EXPECT_EQ(r.out, "42 2\n");
  EXPECT_EQ(r.err, "");
}

// The session starts in work, which stays empty, so both files can be found through -I alone. The
// script calls from_header without including the header, as it runs in the session that has
// included it.
TEST(Repl, IncludeDirectoriesServeHeadersAndScripts) {
  const Temp_dir dir, work;
  dir.write("velk_repl_test.hpp", "#pragma once\ninline int from_header() { return 42; }\n");
  dir.write("velk_repl_test_script.cpp", "#include <cstdio>\nstd::printf(\"%d\\n\", from_header());\n");
  const Result r = run(Invocation{{"-I", dir.path().string()},
                           "#include <velk_repl_test.hpp>\n%use velk_repl_test_script.cpp\n", work.path()});
  EXPECT_EQ(r.out, "42\n");
  EXPECT_EQ(r.err, "");
}

// Without a limit on nesting, again.cpp would call itself for ever. The expected text stops before
// the limit's number, so the limit can change without touching the test.
TEST(Repl, AScriptThatRunsItselfEndsWithAReport) {
  const Temp_dir dir;
  dir.write("again.cpp", "%use again.cpp\n");
  const Result r = run(Invocation{{}, "%use again.cpp\n#include <cstdio>\nstd::puts(\"the session goes on\");\n", dir.path()});
  EXPECT_TRUE(contains(r.err, "again.cpp:1: error: cannot run script again.cpp: scripts nested more than")) << r.err;
  EXPECT_EQ(r.out, "the session goes on\n");
}

// In these literals "\\\n" is a backslash and a line break, as typed at the end of a line. The
// function and the last call each go over two lines; twice(21) is 42 and v.size() is 3, so
// <vector> was included in spite of the tokens trailing after it.
TEST(Repl, BackslashContinuesALine) {
  const Result r = run(Invocation{{},
                           "#include <cstdio>\n"
                           "int twice(int x) { \\\n"
                           "  return 2 * x; }\n"
                           "#include <vector> \\\n"
                           "int spliced_into_the_include = undeclared_name;\n"
                           "std::vector<int> v{1, 2, 3};\n"
                           "std::printf(\"%d %zu\\n\", \\\n"
                           "            twice(21), v.size());\n"});
  EXPECT_EQ(r.out, "42 3\n");
  // The line after "#include <vector> \\" is part of the directive, as in
  // C++: the compiler warns of extra tokens and compiles none of them.
  EXPECT_TRUE(contains(r.err, "extra tokens at end of #include directive")) << r.err;
  // Had the spliced line been compiled as a declaration of its own, its undeclared_name would be
  // reported here.
  EXPECT_FALSE(contains(r.err, "undeclared_name")) << r.err;
}

// The backslash and the line break reach the compiler as typed, and it
// splices the lines as C++ does: anywhere in a directive, in a macro's
// definition, at the end of a // comment.
TEST(Repl, BackslashNewlineIsTheLanguagesLineSplice) {
  struct Case {
    std::string_view name;
    std::string input;
    std::string out;
  };
  // Most cases come to 42 only if the lines are joined, as with SUM(40, 2) over three lines. In
  // CommentGoesOn the splice carries the comment over "hidden = 2;", so hidden keeps its 1.
  // CarriageReturn ends its line with a backslash, a carriage return and a line feed, as in files
  // with two-byte line ends, and that must join as well.
  const Case cases[] = {
      {"MacroOverTwoLines", "#define TWICE(x) \\\n  ((x) * 2)\nTWICE(21)\n", "(int) 42\n"},
      {"MacroOverThreeLines", "#define SUM(a, b) \\\n  ((a) + \\\n   (b))\nSUM(40, 2)\n", "(int) 42\n"},
      {"IncludeSplitInItsName", "#in\\\nclude <cstdio>\nstd::printf(\"%d\\n\", 42);\n", "42\n"},
      {"IncludeSplitInTheHeader", "#include <cst\\\ndio>\nstd::printf(\"%d\\n\", 42);\n", "42\n"},
      {"CommentGoesOn", "int hidden = 1;\n// a comment \\\nhidden = 2;\nhidden\n", "(int) 1\n"},
      {"InAnExpression", "6 * \\\n7\n", "(int) 42\n"},
      {"CarriageReturn", "#define TWICE(x) \\\r\n  ((x) * 2)\nTWICE(21)\n", "(int) 42\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh session for each case, so that no macro or include of one can help the next: two
    // cases define TWICE, and two include <cstdio>.
    const Result r = run(Invocation{{}, c.input});
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
  }
}

// The input goes on until its brackets close, and three of them must not count: the ( in the line
// comment, the { in the block comment and the { in the raw string. One counted by mistake would
// leave the input open to the end of the file, with nothing run. In "raw {" the brace is character
// 4, counting from 0, so text[4] prints it.
TEST(Repl, OpenBracketsContinueTheInput) {
  const Result r = run(Invocation{{},
                                  "#include <cstdio>\n"
                                  "int twice(int x) {\n"
                                  "  // a comment's ( does not count\n"
                                  "  return 2 * x; /* nor a block comment's {\n"
                                  "  } */\n"
                                  "}\n"
                                  "const char* text = R\"(raw {\n"
                                  ")\";\n"
                                  "std::printf(\"%d %c\\n\",\n"
                                  "            twice(21), text[4]);\n"});
  EXPECT_EQ(r.out, "42 {\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
}

// One failure anywhere makes the status 1, and nothing later clears it: neither a good input after
// it nor a %quit. Failing covers code, commands, a library named on the command line, and input
// still open at the end of a file or script. The last of these names the script and the line, here
// 1.
TEST(Repl, ExitStatusSaysWhetherEveryInputRan) {
  struct Case {
    std::string_view name;
    std::vector<std::string> args;
    std::string input;
    int status;
    // Compared as a part of standard error, so the compiler's own text around it does not matter.
    std::string err;  // what standard error must hold
  };
  const std::vector<Case> cases{
      {"AllRan", {}, "int x = 1;\n%help\n", 0, ""},
      {"CodeFailed", {}, "int x = undeclared_name;\nint y = 2;\n", 1, "undeclared identifier"},
      {"CommandFailed", {}, "%frobnicate\nint y = 2;\n", 1, "unknown command %frobnicate"},
      {"LibraryArgumentFailed", {"libvelk_no_such_library.so"}, "int y = 2;\n", 1, "cannot load library"},
      {"FailedThenQuit", {}, "int x = undeclared_name;\n%quit\n", 1, "undeclared identifier"},
      {"UnfinishedAtEndOfFile", {}, "#include <cstdio>\nstd::puts(\"ran\");\nint f() {\n  return 1;\n", 1,
       "velk-repl: error: unfinished input at end of file\n"},
      {"UnfinishedCommentAtEndOfFile", {}, "int x = 1; /* note\n", 1,
       "velk-repl: error: unfinished input at end of file\n"},
      {"UnfinishedInAScript", {}, "%use " + std::string{velk_test::build::repl_test_headers} + "/velk_repl_open_brace.hpp\n", 1,
       "velk_repl_open_brace.hpp:1: error: unfinished input at end of file\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Result r = run(Invocation{c.args, c.input});
    EXPECT_EQ(r.status, c.status);
    EXPECT_TRUE(contains(r.err, c.err)) << r.err;
  }
}

// Several thousand lines of garbage: the session runs to its end in time,
// reports errors, and still runs code at the end.
TEST(Repl, RandomLinesNeitherHangNorEndTheSession) {
  // A fixed seed makes the same garbage on each run, so a failure can be had again. The engine's
  // numbers are laid down by the C++ standard but the distribution's are not, so another standard
  // library may make other lines.
  std::mt19937 random{20261216};
  // Gives a number from 0 to n - 1, so n must be at least 1: with 0, n - 1 would wrap round to the
  // largest size. The lengths, tables and letters passed in below are all of fixed, non-zero size.
  const auto below = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>{0, n - 1}(random); };
  const std::vector<std::string_view> fragments{
      "{", "}", "(", ")", "[", "]", "<", ">", ";", ",", "int", "auto", "x", "y", "=", "1", "0x1'F", "'", "\"",
      "//", "/*", "*/", "\\", "#define M {", "#if 0", "#endif", "#include", "M", "struct", "namespace",
      "template", "[]", "velk", "::", "operator", "\"\\\"", "'a'", "R\"x(", ")x\"", "u8", "%", "return", "."};
  const std::vector<std::string_view> commands{"%lib", "%use", "%help", "%quit", "%undo", "%", "%%"};
  std::string input;
  // Counts the opening brackets written, to know how many closing ones are enough at the end.
  std::size_t openers = 0;
  for (int i = 0; i < 3000; ++i) {
    std::string line;
    // Out of 20 draws, 4 give printable garbage, 3 any bytes, 1 a very long line, 2 a lone
    // bracket, 3 a command and the remaining 7 pieces of C++. Over 3000 lines that is about 600,
    // 450, 150, 300, 450 and 1050.
    switch (below(20)) {
      case 0:
      case 1:
      case 2:
      case 3:  // printable garbage
        // ' ' + below(95) runs from 32 to 126, the printable ASCII characters. The length is 0 to
        // 79, so empty lines come up too; testing n before lowering it makes the loop run n times,
        // and not at all for 0.
        for (std::size_t n = below(80); n-- > 0;) line += static_cast<char>(' ' + below(95));
        break;
      case 4:
      case 5:
      case 6:  // any bytes but the line break
        for (std::size_t n = below(80); n-- > 0;) {
          const auto byte = static_cast<char>(below(256));
          // A line break would cut the line in two, so it becomes a blank; every other byte stays,
          // NUL and broken UTF-8 among them.
          line += byte == '\n' ? ' ' : byte;
        }
        break;
      case 7:  // a very long line
        // One character repeated 1000 to 20999 times: a huge name, a run of empty statements, of
        // closing brackets, of plus signs or of blanks.
        line.assign(1000 + below(20000), "x;)}+ "[below(6)]);
        break;
      case 8:
      case 9:  // a lone bracket
        line = std::string{"{}()[]"[below(6)]};
        break;
      case 10:
      case 11:
      case 12: {  // a command with a bad argument
        const std::string_view command = commands[below(commands.size())];
        // The argument's shape matters most for %quit, which refuses any argument: a bare %quit
        // would end the session before the closing lines are read. The slash and the control
        // character also keep the number from being a count that %undo would take.
        line = std::string{command} + " " + std::to_string(below(1000)) + "/\x01 %";
        break;
      }
      default:  // C++-like pieces
        for (std::size_t n = 1 + below(12); n-- > 0;) line += std::string{fragments[below(fragments.size())]} + " ";
        break;
    }
    openers += static_cast<std::size_t>(std::count_if(line.begin(), line.end(), [](char c) { return c == '{' || c == '(' || c == '['; }));
    input += line + "\n";
  }
  // Close whatever may still be open, then show that the session lives.
  input += "\n*/ )x\"\n" + std::string(openers, '}') + "\n#include <cstdio>\nstd::puts(\"alive\");\n";
  // The steady clock does not jump when the system's time is set, so the difference is the time
  // that really passed.
  const auto started = std::chrono::steady_clock::now();
  const Result r = run(Invocation{{}, input});
  EXPECT_LT(std::chrono::steady_clock::now() - started, time_limit);
  // Status 1 is what a session gives that reached its end with inputs that failed, which garbage
  // like this must contain. The message shows at most the last 2000 bytes; taking the smaller of
  // the two sizes keeps the subtraction from wrapping on short output.
  EXPECT_EQ(r.status, 1) << r.err.substr(r.err.size() - std::min<std::size_t>(r.err.size(), 2000));
  if (r.status != 1) {
    // Kept for a look after the test, under a name of this process's own.
    const fs::path kept = fs::temp_directory_path() / ("velk_repl_random_lines." + std::to_string(getpid()) + ".txt");
    // Binary mode writes the bytes as they were made, so the saved file can be fed to velk-repl as
    // it is.
    std::ofstream{kept, std::ios::binary} << input;
    ADD_FAILURE() << "the input is in " << kept;
  }
  // The last input must have run as an input of its own, outside any comment, string or bracket
  // left open, and after everything else that the garbage printed.
  EXPECT_TRUE(r.out.ends_with("alive\n")) << r.out.substr(r.out.size() - std::min<std::size_t>(r.out.size(), 500));
  EXPECT_TRUE(contains(r.err, "error:"));
}

// Span literals are consteval: each use must be evaluated by the compiler,
// whatever kind of input it is in.
TEST(VelkTop, LiteralsWorkInEveryKindOfInput) {
  struct Case {
    std::string_view name;
    std::string input;
    std::string out;
  };
  // Each input ends its own line, and the names w, day and f differ, since all the cases share one
  // session. The sums are easy to follow: 2_ms + 500_us is 2.5ms, and 1_h + 30_min is 1h30min.
  // ExpressionStatement ends its literal with ';', so the literal prints nothing and "ran" is all
  // that is left.
  const std::vector<Case> cases{
      {"ExpressionStatement", "1_s;\nstd::cout << \"ran\\n\";\n", "ran\n"},
      {"CallArgument", "show(1_s);\n", "1s\n"},
      {"OperandsInAStatement", "std::cout << 2_ms + 500_us << '\\n';\n", "2.5ms\n"},
      {"NestedInAStatement", "if (true) { show(velk::Span{3_min}); }\n", "3min\n"},
      {"Declaration", "auto w = 1_h + 30_min;\nshow(w);\n", "1h30min\n"},
      {"FunctionDefinedInTheSession", "velk::Span day() { return 1_d; }\nshow(day());\n", "1d\n"},
      {"Lambda", "auto f = [] { return 7_ns; };\nshow(f());\n", "7ns\n"},
  };
  // One session for them all (starting one takes a while), with nothing
  // but what the set-up script brings.
  std::string input;
  std::string expected;
  // The two strings grow in step, so the outputs must come in the order of the cases; on a
  // failure, the first line that differs points at the case.
  for (const Case& c : cases) {
    input += c.input;
    expected += c.out;
  }
  const Result r = run(Invocation{{"libvelk_top.so"}, input});
  EXPECT_EQ(r.out, expected);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);

  // Out of range, in a statement as in a declaration: an error, not a
  // call left for run time.
  const Result far = run(Invocation{
      {"libvelk_top.so"},
      "show(1000000000000000_d);\nauto far = 1000000000000000_d;\n"});
  const std::string_view refused = "error: call to consteval function 'velk::literals::operator\"\"_d' is not a constant expression";
  // The number of days stands for 8.64e28 ns, far more than 64 bits hold. The second search starts
  // one byte after the first match, so it can succeed only on another report: one from the
  // statement and one from the declaration.
  const std::size_t first = far.err.find(refused);
  ASSERT_NE(first, std::string::npos) << far.err;
  EXPECT_TRUE(contains(far.err.substr(first + 1), refused)) << far.err;  // once for each input
  // A literal left for run time would be a call to a function without a body, which would show up
  // as a missing symbol when linking.
  EXPECT_FALSE(contains(far.err, "undefined symbol")) << far.err;
  EXPECT_EQ(far.status, 1);
}

// An input whose last statement is an expression without a ';' prints its
// value, one line, prefixed by its type; with the ';', nothing.
TEST(VelkTop, ValuesArePrinted) {
  struct Case {
    // Given without its last line break, which is added when the inputs are joined. Names defined
    // by one case stay for the later ones, so a new case must not define one that is already in
    // use.
    std::string input;
    // Empty for an input that prints nothing.
    std::string out;  // a regular expression for the whole of standard output
  };
  // The statistics can be checked by hand. For 100, 200 and 1000 ns the mean is 433.3, rounded up
  // to 434ns, and the deviation over all three values is 402.8, shown as 403ns; for 1, 3 and 5 µs
  // it is 1.633, rounded up to 1.64μs. The vector of 10 shows whole, the one of 11 stops after ten
  // with "...". velk writes its micro as the Greek letter (ce bc), std::chrono as the micro sign
  // (c2 b5), so the bytes differ on purpose.
  const std::vector<Case> cases{
      {"velk::Span{1500}", "\\(velk::Span\\) 1\\.5\xce\xbcs\n"},
      {"velk::Span::of_string(\"1.5ms\")", "\\(std::optional<velk::Span>\\) 1\\.5ms\n"},
      {"velk::Span::of_string(\"soon\")", "\\(std::optional<velk::Span>\\) none\n"},
      {"velk::Timestamp{42}", "\\(velk::Timestamp\\) 42ns\n"},
      {"velk::add_span(velk::latest, velk::Span::one)", "\\(std::optional<velk::Timestamp>\\) none\n"},
      {"42", "\\(int\\) 42\n"},
      {"7u + 1", "\\(unsigned int\\) 8\n"},
      {"0.1 + 0.2", "\\(double\\) 0\\.30000000000000004\n"},
      {"1 < 2", "\\(bool\\) true\n"},
      {"'a'", "\\(char\\) 'a'\n"},
      {"\"abc\"", "\\(const char\\[4\\]\\) \"abc\"\n"},
      {"std::string(\"a\\\"b\")", "\\(std::string\\) \"a\\\\\"b\"\n"},
      {"std::string_view{\"sv\"}", "\\(std::string_view\\) \"sv\"\n"},
      {"std::optional<int>{3}", "\\(std::optional<int>\\) 3\n"},
      {"std::optional<int>{}", "\\(std::optional<int>\\) none\n"},
      {"std::optional<std::optional<int>>{std::optional<int>{}}", "\\(std::optional<std::optional<int>>\\) none\n"},
      {"std::optional<std::chrono::nanoseconds>{1500}", "\\(std::optional<.*>\\) 1500ns\n"},
      {"velk::Span::parse(\"1.5ms\")", "\\(velk::Parse_result\\) 1\\.5ms\n"},
      {"velk::Span::parse(\"1.5ms x\")", "\\(velk::Parse_result\\) refused at byte [1-9][0-9]*: .+\n"},
      {"velk::Span::parse(\"\").error", "\\(velk::Parse_error\\) [a-z].*\n"},
      {"velk_clock::counter()", "\\(velk_clock::Counter\\) started [0-9.]+(ns|\xce\xbcs|ms|s) ago\n"},
      {"velk::never", "\\(const velk::Deadline\\) never\n"},
      {"velk::Deadline{velk::Timestamp{5}}", "\\(velk::Deadline\\) passed .+ ago\n"},
      {"velk_clock::deadline(2_h)", "\\(velk::Deadline\\) in (2h|1h59min[0-9.]*s?)\n"},
      {"#include <velk/histogram.hpp>\nvelk::Histogram h;\nfor (std::uint64_t v : {100u, 200u, 1000u}) h.record(velk::Span{v});\nh",
       "\\(velk::Histogram\\) n=3 min=100ns p50=200ns p90=1\xce\xbcs p99=1\xce\xbcs p99\\.9=1\xce\xbcs max=1\xce\xbcs "
       "mean=434ns sd=403ns\n"},
      {"velk::summarize(std::vector<velk::Span>{1_us, 3_us, 5_us})",
       "\\(velk::Summary\\) n=3 min=1\xce\xbcs p50=3\xce\xbcs p90=5\xce\xbcs p99=5\xce\xbcs p99\\.9=5\xce\xbcs max=5\xce\xbcs "
       "mean=3\xce\xbcs sd=1\\.64\xce\xbcs\n"},
      {"std::chrono::milliseconds{1500}", "\\(.*\\) 1500ms\n"},
      {"std::chrono::microseconds{3}", "\\(.*\\) 3\xc2\xb5s\n"},
      {"std::chrono::hours{2}", "\\(.*\\) 2h\n"},
      {"std::chrono::duration<double>{0.5}", "\\(.*\\) 0\\.5s\n"},
      {"std::chrono::duration<int, std::ratio<2>>{3}", "\\(.*\\) 3\\[2\\]s\n"},
      {"std::chrono::duration<int, std::ratio<1, 3>>{3}", "\\(.*\\) 3\\[1/3\\]s\n"},
      {"std::chrono::system_clock::time_point{std::chrono::seconds{951782400} + std::chrono::milliseconds{250}}",
       "\\(.*\\) 2000-02-29 00:00:00\\.250000000 UTC\n"},
      {"std::chrono::sys_seconds{std::chrono::seconds{-1}}", "\\(.*\\) 1969-12-31 23:59:59 UTC\n"},
      {"std::chrono::steady_clock::time_point{std::chrono::seconds{5}}", "\\(.*\\) 5000000000ns since the clock's epoch\n"},
      {"velk_clock::Steady_clock::time_point{std::chrono::nanoseconds{7}}", "\\(.*\\) 7ns since the clock's epoch\n"},
      {"std::vector<int>{1, 2, 3}", "\\(std::vector<int>\\) \\{1, 2, 3\\}\n"},
      {"std::vector<int>{5}.front()", "\\(int\\) 5\n"},  // not __gnu_cxx::__alloc_traits<...>::value_type
      {"std::string(40, 'x').c_str()", "\\(const char \\*\\) \"x{40}\"\n"},  // the temporary lives on
      {"std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::seconds{2})",
       "\\(std::chrono::duration<long, std::ratio<1, 1000>>\\) 2000ms\n"},
      {"std::vector<int>{}", "\\(std::vector<int>\\) \\{\\}\n"},
      {"std::vector<int>(10, 7)", "\\(std::vector<int>\\) \\{7, 7, 7, 7, 7, 7, 7, 7, 7, 7\\}\n"},
      {"std::vector<int>(11, 7)", "\\(std::vector<int>\\) \\{7, 7, 7, 7, 7, 7, 7, 7, 7, 7, \\.\\.\\.\\}\n"},
      {"std::vector<velk::Span>{1_us, 2_ms}", "\\(std::vector<velk::Span>\\) \\{1\xce\xbcs, 2ms\\}\n"},
      {"std::vector<std::string>{\"a\"}", "\\(std::vector<std::string>\\) \\{\"a\"\\}\n"},
      // Type names as written: once qualified, the standard aliases by name.
      {"auto text = std::string(\"a\"); text", "\\(std::string\\) \"a\"\n"},
      {"auto when = velk::Timestamp{5}; when", "\\(velk::Timestamp\\) 5ns\n"},
      {"auto until = velk::Deadline{velk::Timestamp{5}}; until", "\\(velk::Deadline\\) passed .+ ago\n"},
      {"const auto& spelt = std::string(\"b\"); spelt", "\\(const std::string\\) \"b\"\n"},
      {"std::string(\"abc\").size()", "\\(std::string::size_type\\) 3\n"},
      {"std::string_view{\"a\"}.size()", "\\(std::string_view::size_type\\) 1\n"},
      {"int numbers[3] = {4, 5, 6}; numbers", "\\(int\\[3\\]\\) \\{4, 5, 6\\}\n"},
      // Named in full: class template argument deduction (std::pair{1, 'x'})
      // leaks in clang 19, which LeakSanitizer builds report.
      {"std::pair<int, char>{1, 'x'}", "\\(std::pair<int, char>\\) \\{1, 'x'\\}\n"},
      {"#include <tuple>\nstd::tuple<int, double, std::string, velk::Span>{1, 2.5, \"s\", 3_ms}", "\\(.*\\) \\{1, 2\\.5, \"s\", 3ms\\}\n"},
      {"#include <map>\nstd::map<std::string, int>{{\"a\", 1}, {\"b\", 2}}", "\\(.*\\) \\{\\{\"a\", 1\\}, \\{\"b\", 2\\}\\}\n"},
      {"std::runtime_error{\"boom\"}", "\\(std::runtime_error\\) std::runtime_error: \"boom\"\n"},
      {"struct Opaque { int a; }; Opaque{1}", "\\(Opaque\\) <Opaque at 0x[0-9a-f]+>\n"},
      {"nullptr", "\\(std::nullptr_t\\) nullptr\n"},
      {"int kept = 1;\n&kept", "\\(int \\*\\) 0x[0-9a-f]+\n"},
      {"std::cout", "\\(std::ostream\\) <std::.*ostream.* at 0x[0-9a-f]+>\n"},
      {"int a = 2; a * 21", "\\(int\\) 42\n"},
      {"std::cout << \"ran \";\n42", "ran \\(int\\) 42\n"},  // after the input runs
      {"show(velk::Span{1})", "1ns\n"},                            // void: nothing more
      {"42;", ""},                                                 // a final ';': silence
      {"velk::Span{1500}; // done", ""},
      {"'z'", "\\(char\\) 'z'\n"},
  };
  // One session for them all (starting one takes a while): each case
  // prints its line or nothing.
  std::string input;
  for (const Case& c : cases) input += c.input + "\n";
  const Result r = run(Invocation{{"libvelk_top.so"}, input});
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  const std::vector<std::string> out = lines_of(r.out);
  std::size_t line = 0;
  // The lines are matched to the cases in order, and a silent case takes none. If one prints when
  // it should not, the lines after it are compared with the wrong cases, so the first failure is
  // the one to look at.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    if (c.out.empty()) continue;
    // Must end the test when it fails: with fewer lines than cases, the next comparison would read
    // past the end of out.
    ASSERT_LT(line, out.size()) << r.out;
    EXPECT_TRUE(std::regex_match(out[line] + "\n", std::regex{c.out})) << out[line];
    ++line;
  }
  // Catches lines left over, as when one of the silent cases near the end printed something.
  EXPECT_EQ(line, out.size()) << r.out;
}

// A velk type named while the library is not loaded: the loop says so, in
// the user's words, at the user's input, never in its own code.
TEST(Repl, AVelkTypeWithoutTheLibrarySaysSo) {
  // Five of the six inputs name a velk type, four of them Span and one Timestamp, and each must
  // fail by itself. The sixth needs no library, so its line is the whole of standard output.
  const Result r = run(Invocation{{},
                                  "velk::Span{1500}\n"
                                  "auto s = velk::Span{1500};\n"
                                  "velk::Span::second;\n"
                                  "velk::Timestamp t;\n"
                                  "velk::Span::parse(\"1s\")\n"
                                  "6 * 7\n"});
  EXPECT_EQ(r.out, "(int) 42\n");
  const std::string said = "error: velk::Span is declared but the library is not loaded: start with velk-repl "
                           "libvelk_top.so or %lib libvelk_top.so";
  // A lower bound, since the compiler may say the same more than once for an input; the checks
  // after it keep out the words that would point at the loop's own declarations and printer.
  EXPECT_GE(count_of(r.err, said), 4U) << r.err;  // once for each input, at least
  EXPECT_GE(count_of(r.err, "error: velk::Timestamp is declared but the library is not loaded"), 1U) << r.err;
  EXPECT_FALSE(contains(r.err, "incomplete")) << r.err;
  EXPECT_FALSE(contains(r.err, "value printer")) << r.err;
  EXPECT_FALSE(contains(r.err, "forward declaration")) << r.err;
  EXPECT_TRUE(r.err.starts_with("input_line_")) << r.err;  // located at the input
  EXPECT_EQ(r.status, 1);

  // Its literals too, in every kind of input; a suffix of the user's own
  // keeps clang's words.
  const Result literal = run(Invocation{{}, "1_s\nauto d = 20_ms;\n2_min;\n3_parsecs\n"});
  EXPECT_EQ(count_of(literal.err, "_s is velk's span literal, and the library is not loaded: start with velk-repl "
                                  "libvelk_top.so or %lib libvelk_top.so"),
            1U)
      << literal.err;
  EXPECT_EQ(count_of(literal.err, "_ms is velk's span literal"), 1U) << literal.err;
  EXPECT_EQ(count_of(literal.err, "_min is velk's span literal"), 1U) << literal.err;
  // The count of one matters: the velk literals must not get clang's message on top of the loop's,
  // which leaves _parsecs as the only suffix that does.
  EXPECT_EQ(count_of(literal.err, "no matching literal operator for call"), 1U) << literal.err;  // 3_parsecs alone
  EXPECT_TRUE(contains(literal.err, "_parsecs")) << literal.err;
  EXPECT_TRUE(literal.err.starts_with("input_line_")) << literal.err;

  // Loaded afterwards, the library makes the same input work.
  const Result later = run(Invocation{{}, "velk::Span{1500}\n%lib libvelk_top.so\nvelk::Span{1500}\n"});
  EXPECT_EQ(later.out, "(velk::Span) 1.5\xce\xbcs\n");
  EXPECT_GE(count_of(later.err, said), 1U) << later.err;
  EXPECT_EQ(later.status, 1);
}

// %undo takes back what an input defined, not what it did, and says so
// once.
TEST(Repl, UndoSaysOnceThatItTakesBackDefinitionsNotEffects) {
  // The first %undo takes back "total += 5_ms", which defined nothing, so total stays defined and
  // keeps its 5ms. Two more %undo follow, one of them with 0, and the note must not come again.
  // The status of 0 shows that neither the note nor "%undo 0" counts as a failure.
  const Result r = run(Invocation{{"libvelk_top.so"},
                                  "auto total = 0_ms;\n"
                                  "total += 5_ms;\n"
                                  "%undo\n"
                                  "total\n"
                                  "int x = 1;\n"
                                  "%undo\n"
                                  "%undo 0\n"});
  EXPECT_EQ(r.out, "(velk::Span) 5ms\n");
  const std::string note = "velk-repl: note: %undo takes back definitions, not effects";
  EXPECT_EQ(count_of(r.err, note), 1U) << r.err;
  EXPECT_EQ(r.status, 0);
}

// The first value a session prints may need code that the precompiled
// header holds no code for: each of these first in a fresh session.
TEST(VelkTop, ValuesPrintFirstInAFreshSession) {
  struct Case {
    std::string input;
    std::string out;  // a regular expression for the whole of standard output
  };
  // In "1h30x" the x is byte 4, counting from 0, which is the place that the refusal names.
  const Case cases[] = {
      {"std::runtime_error{\"boom\"}", "\\(std::runtime_error\\) std::runtime_error: \"boom\"\n"},
      {"struct Opaque { int a; }; Opaque{1}", "\\(Opaque\\) <Opaque at 0x[0-9a-f]+>\n"},
      {"velk::Span::parse(\"1h30x\")", "\\(velk::Parse_result\\) refused at byte 4: unknown unit\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    // One session for each case, dear as starting is: in a shared one, the first value printed
    // would already have brought in the code that the later ones need.
    const Result r = run(Invocation{{"libvelk_top.so"}, c.input + "\n"});
    EXPECT_TRUE(std::regex_match(r.out, std::regex{c.out})) << r.out;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
  }
}

TEST(Repl, UndoTakesBackTheLastInputs) {
  // After the first %undo the inputs standing are the #include and a. Then b comes back as 3, c
  // fails and is not counted, and d is added, so "%undo 2" removes d and b. Had the failed c been
  // counted, b would have stayed and printed 3. Defining d again as a double shows that the old
  // int is really gone.
  const Result r = run(Invocation{{},
                                  "#include <cstdio>\n"
                                  "int a = 1;\n"
                                  "int b = 2 * a;\n"
                                  "%undo\n"                            // b goes
                                  "int b = 3 * a;\n"                   // and can be defined again
                                  "int c = undeclared_name;\n"         // a failed input is not counted
                                  "int d = 4;\n"
                                  "%undo 2\n"                          // d and b go, a stays
                                  "std::printf(\"%d\\n\", a);\n"
                                  "std::printf(\"%d\\n\", b);\n"
                                  "double d = 0.5;\n"
                                  "std::printf(\"%g\\n\", d);\n"
                                  "%undo 0\n"
                                  "%help\n"});
  EXPECT_TRUE(r.out.starts_with("1\n0.5\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "\n%undo [N]")) << r.out;  // and %help lists it
  EXPECT_TRUE(contains(r.err, "undeclared identifier 'undeclared_name'")) << r.err;
  EXPECT_TRUE(contains(r.err, "undeclared identifier 'b'")) << r.err;
  EXPECT_FALSE(contains(r.err, "redefinition")) << r.err;

  // The first value shown compiles the value printer with it; taking back
  // that input leaves the printer, and values go on printing.
  const Result values = run(Invocation{{}, "1 + 1\n%undo\n2 + 2\nint e = 5;\n%undo\n[] { return 6; }()\n"});
  EXPECT_EQ(values.out, "(int) 2\n(int) 4\n(int) 6\n");
  EXPECT_EQ(values.status, 0) << values.err;
}

// The precompiled header for a library given on the command line
// (lib<NAME>.so: <NAME>_init.pch where its script would be) is used when
// clang takes it, and otherwise left out without a word.
TEST(Repl, PrecompiledHeaderUsedWhenGoodIgnoredWhenNot) {
  const Temp_dir dir;
  // The probe needs both halves of the header, a macro worth 40 and a function that gives 2.
  // Nothing else in the session provides either, so 42 means that the precompiled header was
  // loaded.
  const std::string header = "#define VELK_PCH_PROBE 40\ninline int velk_pch_probe() { return 2; }\n";
  const fs::path header_path = dir.write("probe.hpp", header);
  // The name is made from the library's: libvelk_repl_test_module.so without "lib" and ".so", then
  // "_init.pch". The sessions below run in this directory, where the set-up script would also be
  // found.
  const fs::path pch = dir.path() / "velk_repl_test_module_init.pch";
  const Result made = run(Invocation{{"--make-pch", pch.string(), header_path.string()}, ""});
  ASSERT_EQ(made.status, 0) << made.err;
  ASSERT_TRUE(fs::exists(pch));

  struct Case {
    std::string_view name;
    // Run just before the case's session to bring the files into the state that it needs.
    std::function<void()> prepare;
    std::vector<std::string> args;
    bool used;
  };
  const std::vector<std::string> args{"-I", dir.path().string(), "-L", velk_test::build::test_module_dir, "libvelk_repl_test_module.so"};
  std::vector<std::string> no_pch = args;
  no_pch.insert(no_pch.begin(), "--no-pch");
  // The order matters, as each case works on the files that the last one left: Good and NotWanted
  // need them untouched, Stale makes the source longer than the one compiled, Missing removes the
  // result and NotAHeader puts plain text in its place. The source is called probe.hpp and not
  // <NAME>_init.hpp, so the loop has nothing to make a new header from.
  const std::vector<Case> cases{
      {"Good", [] {}, args, true},
      {"NotWanted", [] {}, no_pch, false},
      {"Stale", [&] { dir.write("probe.hpp", header + "// changed\n"); }, args, false},
      {"Missing", [&] { fs::remove(pch); }, args, false},
      {"NotAHeader", [&] { dir.write("velk_repl_test_module_init.pch", "not a precompiled header"); }, args, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.prepare();
    const Result r = run(Invocation{c.args, "VELK_PCH_PROBE + velk_pch_probe()\n", dir.path()});
    if (c.used) {
      EXPECT_EQ(r.out, "(int) 42\n");
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(r.status, 0);
    } else {
      EXPECT_EQ(r.out, "");
      // Only the input's own error: nothing about the header.
      EXPECT_TRUE(r.err.starts_with("input_line_")) << r.err;
      EXPECT_TRUE(contains(r.err, "error: use of undeclared identifier 'VELK_PCH_PROBE'")) << r.err;
      EXPECT_FALSE(contains(r.err, ".pch")) << r.err;
      EXPECT_FALSE(contains(r.err, "precompiled")) << r.err;
      EXPECT_EQ(r.status, 1);
    }
  }
}

// With no precompiled header where the set-up script is, the loop makes
// one from <NAME>_init.hpp into the user's cache directory on first use and
// starts from it afterwards; one made from headers that have changed since
// is made again.
// Clang leaves out code for some templates instantiated inside a
// precompiled header, which a session must then find all the same: every
// everyday input gives the same with the header and without it.
TEST(VelkTop, EveryInputGivesTheSameWithAndWithoutThePrecompiledHeader) {
  // Each line is an input of its own, and one without a final ';' prints a value. The vector v is
  // shared by the lines after it: first sorted upwards to 1, 2 and 3 ms, then downwards by a
  // lambda, so lines must not change places.
  const std::string inputs =
      "#include <algorithm>\n"
      "#include <array>\n"
      "#include <map>\n"
      "#include <numeric>\n"
      "#include <tuple>\n"
      "velk::Span::parse(\"1h\").reason()\n"
      "velk::Span::parse(\"1h5m\").reason()\n"
      "velk::Span::parse(\"1h5m\").offset\n"
      "velk::Span::parse(\"90min\").span\n"
      "velk::Span::parse(\"1h30x\")\n"
      "velk::hint(\"1h5m\", velk::Span::parse(\"1h5m\"))\n"
      "velk::Span::of_string(\"1.5ms\")\n"
      "velk::to_string(velk::Span{1500})\n"
      "1_h + 30_min\n"
      "1.5_ms * 3\n"
      "velk::Span::longest / 3\n"
      "velk::Timestamp{99}\n"
      "velk::add_span(velk::latest, velk::Span::one)\n"
      "velk::never\n"
      "std::optional<velk::Span>{2_s}\n"
      "std::optional<int>{}\n"
      "std::string_view{\"abcdef\"}.substr(2, 3)\n"
      "std::size(std::array<std::string_view, 10>{})\n"
      "std::chrono::milliseconds{1500}\n"
      "std::chrono::seconds{2} + 5ms\n"
      "velk::to_chrono(250_ms).count()\n"
      "std::vector<velk::Span> v{3_ms, 1_ms, 2_ms};\n"
      "std::sort(v.begin(), v.end());\n"
      "v\n"
      "*std::max_element(v.begin(), v.end())\n"
      "std::accumulate(v.begin(), v.end(), velk::Span::zero)\n"
      "std::ranges::count_if(v, [](velk::Span s) { return s > 1_ms; })\n"
      // Lambdas in top-level statements, which clang 19 alone cannot name.
      "std::sort(v.begin(), v.end(), [](velk::Span a, velk::Span b) { return a > b; });\n"
      "v\n"
      "std::count_if(v.begin(), v.end(), [](velk::Span s) { return s < 3_ms; })\n"
      "[](auto x) { return [x] { return x * 2; }(); }(21)\n"
      "[](auto... xs) { return (xs + ...); }(1_ms, 2_ms)\n"
      "std::map<std::string, velk::Span>{{\"a\", 1_s}, {\"b\", 2_min}}\n"
      "std::array<int, 3>{1, 2, 3}\n"
      "std::pair{1, 2_s}\n"
      "std::tuple{1, std::string{\"x\"}, 2.5}\n"
      "std::string{\"ab\"} + \"cd\"\n"
      "std::to_string(42)\n"
      "std::cout << velk::Span{1234567} << ' ' << velk::Timestamp{5} << '\\n';\n";
  // Without the leak check of sanitizer builds: clang 19 keeps the texts of
  // access diagnostics it defers while deducing std::pair{1, 2_s}'s type in
  // memory that is never freed (DependentDiagnostic), a leak of the
  // compiler's and none of the session's.
  std::string asan = "ASAN_OPTIONS=detect_leaks=0";
  // Options already set are kept, and detect_leaks=0 goes after them, so that it holds over an
  // earlier setting of the same option.
  if (const char* options = std::getenv("ASAN_OPTIONS")) asan = "ASAN_OPTIONS=" + std::string{options} + ":detect_leaks=0";
  // The fields not named here keep their defaults. The two sessions differ in --no-pch alone, so
  // any difference between their outputs is the header's doing.
  const Result with = run(Invocation{.args = {"libvelk_top.so"}, .input = inputs, .env = {asan}});
  const Result without = run(Invocation{.args = {"--no-pch", "libvelk_top.so"}, .input = inputs, .env = {asan}});
  EXPECT_EQ(with.err, "");
  EXPECT_EQ(without.err, "");
  EXPECT_EQ(with.status, 0);
  // All the inputs print one line but the five includes, the definition of v and the two sorts.
  // Checking the number as well keeps the comparison below from passing on two outputs that both
  // stopped early.
  EXPECT_EQ(lines_of(with.out).size(), 36U) << with.out;
  EXPECT_EQ(with.out, without.out);
  // A type named by the standard library's inner names shows what it is.
  EXPECT_TRUE(contains(with.out, "(unsigned long) 10\n")) << with.out;
}

TEST(Repl, PrecompiledHeaderMadeIntoTheCacheOnFirstUse) {
  const Temp_dir dir;
  const Temp_dir cache;
  // Writes the header anew with another value for the macro; the session then prints that value
  // plus the function's 2.
  const auto header = [&](int probe) {
    dir.write("velk_repl_test_module_init.hpp", "#define VELK_PCH_PROBE " + std::to_string(probe) +
                                                    "\ninline int velk_pch_probe() { return 2; }\n");
  };
  // Lists whatever lies in the loop's cache directory, so a temporary file left behind would be
  // counted as well. The directory need not exist before the first use, and iterating over a
  // missing one would throw.
  const auto made = [&] {
    std::vector<fs::path> found;
    if (fs::exists(cache.path() / "velk-repl")) {
      for (const fs::directory_entry& e : fs::directory_iterator{cache.path() / "velk-repl"}) found.push_back(e.path());
    }
    return found;
  };
  // The same session is run each time, so only the files around it can change what it does.
  // XDG_CACHE_HOME points the cache at a directory of the test's own, which starts empty and keeps
  // the user's real cache out of it.
  const Invocation session{{"-I", dir.path().string(), "-L", velk_test::build::test_module_dir, "libvelk_repl_test_module.so"},
                           "VELK_PCH_PROBE + velk_pch_probe()\n", dir.path(), false, velk_test::build::repl,
                           {"XDG_CACHE_HOME=" + cache.path().string()}};
  header(40);
  const Result first = run(session);
  EXPECT_EQ(first.out, "(int) 42\n");
  EXPECT_EQ(first.err, "");
  const std::vector<fs::path> pch = made();
  // Must stop the test when it fails, since pch[0] is read from here on.
  ASSERT_EQ(pch.size(), 1U);
  EXPECT_EQ(pch[0].extension(), ".pch");
  const auto when = fs::last_write_time(pch[0]);

  const Result second = run(session);
  EXPECT_EQ(second.out, "(int) 42\n");
  EXPECT_EQ(made(), pch);
  EXPECT_EQ(fs::last_write_time(pch[0]), when);  // used, not made again

  // Two more digits than 40 make the file longer, so the change can be told by the size even if
  // both versions were written within one tick of the file's time. 4100 + 2 gives the 4102 below.
  header(4100);  // another size: the header has changed
  const Result changed = run(session);
  EXPECT_EQ(changed.out, "(int) 4102\n");
  EXPECT_EQ(changed.err, "");
  // The new one takes the old one's place under the same path, so outdated headers do not pile up
  // in the cache.
  EXPECT_EQ(made(), pch);

  // --no-pch neither uses nor makes one.
  fs::remove(pch[0]);
  Invocation plain = session;
  plain.args.insert(plain.args.begin(), "--no-pch");
  EXPECT_EQ(run(plain).out, "");
  EXPECT_TRUE(made().empty());
}

TEST(Repl, ReportsAndOutputKeepTheirOrder) {
  // The true at the end sends standard error into the same stream as standard output, so r.out
  // holds both in the order written. printf into a pipe stays in the C library's buffer, so
  // "first" can come before the report only if it is flushed before the report is written.
  const Result r = run(Invocation{{},
                           "#include <cstdio>\n"
                           "std::printf(\"first\\n\");\n"
                           "%nothing\n"
                           "std::printf(\"second\\n\");\n",
                           fs::temp_directory_path(), true});
  EXPECT_EQ(r.out, "first\nvelk-repl: error: unknown command %nothing (%help lists the commands)\nsecond\n");
}

TEST(Repl, QuitEndsTheSession) {
  // What stands after %quit is not run, though it has already been sent, and leaving this way
  // gives the same status of 0 as reaching the end of the input.
  const Result r = run(Invocation{{}, "#include <cstdio>\nstd::puts(\"before\");\n%quit\nstd::puts(\"after\");\n"});
  EXPECT_EQ(r.out, "before\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
}

TEST(Repl, EndOfInputEndsTheSession) {
  // The last line has no line break and must run all the same. An input without a single byte is a
  // session that ends at once, quietly and with success.
  const Result r = run(Invocation{{}, "#include <cstdio>\nstd::puts(\"last\");"});
  EXPECT_EQ(r.out, "last\n");
  EXPECT_EQ(r.status, 0);
  const Result empty = run(Invocation{{}, ""});
  EXPECT_EQ(empty.out, "");
  EXPECT_EQ(empty.err, "");
  EXPECT_EQ(empty.status, 0);
}

TEST(Repl, LibraryOnTheCommandLineThatIsMissingIsReported) {
  // The same report as for a %lib that fails, and with the same result: the session starts without
  // the library and reads its input.
  const Result r = run(Invocation{{"libvelk_no_such_library.so"}, "#include <cstdio>\nstd::puts(\"the session goes on\");\n"});
  EXPECT_TRUE(contains(r.err, "velk-repl: error: cannot load library: libvelk_no_such_library.so")) << r.err;
  EXPECT_EQ(r.out, "the session goes on\n");
}

TEST(Repl, CommandLine) {
  const Result help = run(Invocation{{"--help"}, ""});
  EXPECT_EQ(help.status, 0);
  EXPECT_TRUE(help.out.starts_with("usage: velk-repl")) << help.out;
  // Besides an unknown option, -I and -L are tried as the last argument, with no directory after
  // them.
  for (const std::vector<std::string>& bad : {std::vector<std::string>{"--frobnicate"}, {"-I"}, {"-L"}}) {
    const Result r = run(Invocation{bad, "%quit\n"});
    // 2 sets a wrong command line apart from 1, the status of a session in which an input failed.
    // The usage text goes to standard error here, while --help writes it to standard output and
    // succeeds.
    EXPECT_EQ(r.status, 2) << bad[0];
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(contains(r.err, "usage: velk-repl")) << r.err;
  }
}

}  // namespace
