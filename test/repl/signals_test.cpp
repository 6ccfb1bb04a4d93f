// Ctrl-C and crashes in a velk-repl session: what stops, how, and that the
// session goes on with what it had.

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

TEST(Repl, CtrlCDiscardsTheLineAtThePromptAndStopsARunningInput) {
  const Temp_dir dir;
  int status = 0;
  const std::optional<std::string> at_prompt =
      run_on_terminal({"int f() {", std::string{ctrl_c}, "6 * 7", "%quit"}, dir.path(), &status);
  if (!at_prompt) GTEST_SKIP() << "no pseudo-terminal on this system";
  EXPECT_TRUE(contains(*at_prompt, "(int) 42")) << *at_prompt;
  EXPECT_FALSE(contains(*at_prompt, "error")) << *at_prompt;
  EXPECT_EQ(status, 0);

  // The input stops: in its own loop, in a library it calls over and over
  // (printing, sleeping), waiting in the system (a condition variable, a
  // pipe, a long sleep).  What the session defined stays, and so does the
  // session.  The interrupted input counts as one that failed, in the exit
  // status.
  const std::string stopped = "velk-repl: interrupted: the input stopped; the session goes on";
  const std::string setup =
      "#include <condition_variable>\n#include <cstdio>\n#include <iostream>\n#include <mutex>\n#include <string>\n"
      "#include <thread>\n#include <unistd.h>\nint x = 41;";
  for (const std::string loop : {
           "while (true) {}",
           "std::string s; while (true) s = std::to_string(x);",
           "for (int i = 0; i < 100000000; ++i) { std::cout << i << \"\\n\"; ++x; }",
           "while (true) { std::printf(\"%d\\n\", x); std::fflush(stdout); }",
           "while (true) std::this_thread::sleep_for(std::chrono::milliseconds(100));",
           "std::this_thread::sleep_for(std::chrono::seconds(100));",
           "std::mutex m; std::condition_variable cv; std::unique_lock l{m}; cv.wait(l);",
           "int fds[2]; (void)pipe(fds); char c; (void)read(fds[0], &c, 1);",
       }) {
    SCOPED_TRACE(loop);
    const std::optional<std::string> running =
        run_on_terminal({setup, "int kept = x;", loop, std::string{ctrl_c}, "kept + 1", "%quit"}, dir.path(), &status);
    ASSERT_TRUE(running);
    EXPECT_TRUE(contains(*running, stopped)) << tail(*running);
    EXPECT_TRUE(contains(*running, "(int) 42")) << tail(*running);
    EXPECT_EQ(status, 1);
  }

  // %timeit stops as soon as its loop comes back from a pass in library
  // code, or at once in a pass of its own code; the session goes on.
  for (const std::string timed : {"%timeit -r 1000 std::this_thread::sleep_for(std::chrono::milliseconds(2))",
                                  "%timeit [] { volatile int s = 0; while (true) s = s + 1; }()"}) {
    SCOPED_TRACE(timed);
    const std::optional<std::string> timing = run_on_terminal(
        {"#include <thread>", "int x = 41;", timed, std::string{ctrl_c}, "x + 1", "%quit"}, dir.path(), &status);
    ASSERT_TRUE(timing);
    EXPECT_TRUE(contains(*timing, "velk-repl: interrupted: the timing stopped; the session goes on")) << *timing;
    EXPECT_TRUE(contains(*timing, "(int) 42")) << *timing;
    EXPECT_EQ(status, 1);
  }

  // A compile stops, and nothing of the input is left declared: its name
  // is free for the next.
  std::string slow = "long long q2 = 0";
  for (int k = 0; k < 600; ++k) slow += " + Deep<900, " + std::to_string(k) + ">::value";
  const std::optional<std::string> compiling = run_on_terminal(
      {"template <int N, int K> struct Deep { static constexpr long long value = Deep<N - 1, K>::value + N; };",
       "template <int K> struct Deep<0, K> { static constexpr long long value = K; };", slow + ";",
       std::string{ctrl_c}, "q2", "int q2 = 42;", "q2", "%quit"},
      dir.path(), &status);
  ASSERT_TRUE(compiling);
  EXPECT_TRUE(contains(*compiling, stopped)) << tail(*compiling);
  EXPECT_TRUE(contains(*compiling, "interrupted while compiling")) << tail(*compiling);  // not after it
  EXPECT_TRUE(contains(*compiling, "use of undeclared identifier 'q2'")) << tail(*compiling);
  EXPECT_FALSE(contains(*compiling, "redefinition")) << tail(*compiling);
  EXPECT_TRUE(contains(*compiling, "(int) 42")) << tail(*compiling);

  // An input that computes on in a library, never coming back to its own
  // code nor waiting in the system, is not stopped: a second Ctrl-C within
  // a second ends the session.
  const std::optional<std::string> spinning =
      run_on_terminal({"#include <pthread.h>", "pthread_spinlock_t lock; pthread_spin_init(&lock, 0);",
                       "pthread_spin_lock(&lock); pthread_spin_lock(&lock);", std::string{ctrl_c}, std::string{ctrl_c}},
                      dir.path(), &status);
  ASSERT_TRUE(spinning);
  EXPECT_TRUE(contains(*spinning, "velk-repl: interrupted\n") || contains(*spinning, "velk-repl: interrupted\r\n"))
      << *spinning;
  EXPECT_EQ(status, 130);
}

// A crash ends the input that crashed, says what and where, and the
// session goes on with what the earlier inputs defined.
TEST(Repl, ACrashEndsTheInputAndTheSessionGoesOn) {
  struct Case {
    std::string input;
    std::string report;  // after "velk-repl: the input crashed ("
  };
  const std::string ends = "); the session goes on\n";
  for (const Case& c : {
           Case{"*static_cast<volatile int*>(nullptr) = 1;", "SIGSEGV at 0x0, null pointer, in the input's code"},
           Case{"int down(int n) { return down(n + 1) + 1; }\ndown(0);", "stack overflow, in the input's code"},
           Case{"__builtin_trap();", "SIGILL at 0x"},
           Case{"int zero = 0;\nkept = kept / zero;", "SIGFPE at 0x"},
           Case{"std::raise(SIGFPE);", "SIGFPE, raised"},
           Case{"std::raise(SIGBUS);", "SIGBUS, raised"},
           Case{"std::abort();", "SIGABRT, abort()"},
           Case{"assert(kept == 2);", "SIGABRT, abort()"},
           Case{"std::strlen(static_cast<const char*>(nullptr));", "SIGSEGV at 0x0, null pointer, in libc"},
           Case{"[]() noexcept { throw 1; }();", "SIGABRT, abort()"},
       }) {
    SCOPED_TRACE(c.input);
    const Result r = run(Invocation{{}, "#include <cassert>\n#include <csignal>\n#include <cstdio>\n#include <cstdlib>\n"
                                        "#include <cstring>\nint kept = 41;\n" +
                                            c.input + "\nstd::printf(\"%d\\n\", kept + 1);\n"});
    EXPECT_EQ(r.out, "42\n");
    const std::size_t at = r.err.find("velk-repl: the input crashed (");
    ASSERT_NE(at, std::string::npos) << r.err;
    const std::string report = r.err.substr(at + 30, r.err.find('\n', at) + 1 - at - 30);
    EXPECT_TRUE(contains(report, c.report)) << report;
    EXPECT_TRUE(report.ends_with(ends)) << report;
    EXPECT_EQ(r.status, 1);  // an input failed
  }
}

// exit() in an input ends the session, as asked, and says so.
TEST(Repl, ExitInAnInputEndsTheSessionSayingSo) {
  const Result r = run(Invocation{{}, "#include <cstdlib>\nint kept = 1;\nstd::exit(3);\nkept\n"});
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(contains(r.err, "velk-repl: the input called exit(3): the session ends\n")) << r.err;
  EXPECT_EQ(r.status, 3);
}

// A library whose initialiser crashes as %lib loads it: the session says
// so and goes on.
TEST(Repl, ALibraryThatCrashesAsItLoadsEndsOnlyItsLoading) {
  const Result r = run(Invocation{{"-L", velk_test::build::test_module_dir},
                                  "int kept = 41;\n%lib libvelk_repl_crashing_module.so\nkept + 1\n"});
  EXPECT_TRUE(contains(r.out, "(int) 42")) << r.out;
  EXPECT_TRUE(contains(r.err, "libvelk_repl_crashing_module.so crashed as it loaded (SIGSEGV at 0x0, null pointer")) << r.err;
  EXPECT_EQ(r.status, 1);
}

// Threads an input started run its code on while another input is
// stopped: they wait while its code is withdrawn and then go on, and a
// Ctrl-C that reaches one of them is the session's.
TEST(Repl, CtrlCStopsTheInputWhileItsThreadsRunOn) {
  const Temp_dir dir;
  int status = 0;
  const std::optional<std::string> shown = run_on_terminal(
      {"#include <atomic>", "#include <thread>", "std::atomic<long> spins{0};",
       "std::thread([] { while (true) spins.fetch_add(1, std::memory_order_relaxed); }).detach();",
       "std::thread([] { while (true) std::this_thread::sleep_for(std::chrono::milliseconds(1)); }).detach();",
       "while (true) std::this_thread::sleep_for(std::chrono::milliseconds(100));", std::string{ctrl_c},
       "while (true) {}", std::string{ctrl_c}, "long before = spins.load();",
       "std::this_thread::sleep_for(std::chrono::milliseconds(50)); spins.load() > before", "%quit"},
      dir.path(), &status);
  if (!shown) GTEST_SKIP() << "no pseudo-terminal on this system";
  EXPECT_EQ(count_of(*shown, "velk-repl: interrupted: the input stopped; the session goes on"), 2U) << tail(*shown);
  EXPECT_TRUE(contains(*shown, "(bool) true")) << tail(*shown);  // the spinning thread went on
  EXPECT_FALSE(contains(*shown, "crashed")) << tail(*shown);
  EXPECT_EQ(status, 1);
}

// A thread of the input's that crashes cannot be taken back to the prompt:
// the session ends, saying so.
TEST(Repl, AThreadOfTheInputsThatCrashesEndsTheSession) {
  const Result r = run(Invocation{{}, "#include <thread>\nint kept = 1;\n"
                                      "std::thread([] { *static_cast<volatile int*>(nullptr) = 1; }).join();\nkept\n"});
  EXPECT_TRUE(r.err.starts_with("velk-repl: a thread of the input's crashed (SIGSEGV); the session ends\n")) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.status, 128 + SIGSEGV);
}

}  // namespace
