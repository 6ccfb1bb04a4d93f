// The real libvelk_clock with the system's clock_gettime and clock_getres
// made to fail: after load, in this process (the fault shim is linked ahead
// of the C library), and at load, in child processes that preload the shim.
#include <velk/clock.h>
#include <velk/clock.hpp>

#include <gtest/gtest.h>

#include "run.hpp"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

extern "C" int velk_clock_fault_failures(void);

namespace {

constexpr std::string_view message = "Velk_clock: clock_gettime () failed";

// Makes the named system calls fail ("gettime", "getres") while it lives,
// and checks that the shim really failed some.
class Fault {
 public:
  explicit Fault(const char* what) : before_{velk_clock_fault_failures()} { setenv("VELK_CLOCK_FAULT", what, 1); }
  ~Fault() {
    unsetenv("VELK_CLOCK_FAULT");
    EXPECT_GT(velk_clock_fault_failures(), before_) << "the fault shim is not in place";
  }
  Fault(const Fault&) = delete;
  Fault& operator=(const Fault&) = delete;

 private:
  int before_;
};

struct Member {
  const char* name;
  std::function<void()> call;
};

TEST(ClockFault, FailedReadThrowsTheSystemErrorFromEveryReadingMember) {
  const velk_clock::Counter c = velk_clock::counter();
  const Member members[] = {
      {"elapsed", [] { (void)velk_clock::elapsed(); }},
      {"now", [] { (void)velk_clock::now(); }},
      {"counter", [] { (void)velk_clock::counter(); }},
      {"count", [c] { (void)velk_clock::count(c); }},
      {"elapsed_ns", [] { (void)velk_clock::elapsed_ns(); }},
      {"now_ns", [] { (void)velk_clock::now_ns(); }},
      {"Steady_clock::now", [] { (void)velk_clock::Steady_clock::now(); }},
  };
  for (const Member& m : members) {
    SCOPED_TRACE(m.name);
    const Fault fault{"gettime"};
    try {
      m.call();
      ADD_FAILURE() << "no exception";
    } catch (const velk::System_error& e) {
      EXPECT_EQ(std::string_view{e.what()}, message);
    }
    EXPECT_THROW(m.call(), std::runtime_error);
  }
}

TEST(ClockFault, EntryPointsCarryTheFailureInTheirResult) {
  {
    const Fault fault{"gettime"};
    for (const velk_clock_result r : {velk_clock_elapsed_ns(), velk_clock_now_ns()}) {
      EXPECT_FALSE(r.ok);
      EXPECT_EQ(r.ns, 0U);
    }
    EXPECT_TRUE(velk_clock_period_ns().ok) << "clock_getres still works";
  }
  {
    const Fault fault{"getres"};
    const velk_clock_result p = velk_clock_period_ns();
    EXPECT_FALSE(p.ok);
    EXPECT_EQ(p.ns, 0U);
    EXPECT_TRUE(velk_clock_elapsed_ns().ok) << "clock_gettime still works";
  }
}

TEST(ClockFault, PeriodIsNoneWhenTheResolutionFails) {
  const Fault fault{"getres"};
  EXPECT_EQ(velk_clock::period(), std::nullopt);
  EXPECT_EQ(velk_clock::period_ns(), std::nullopt);
  EXPECT_NO_THROW((void)velk_clock::now());
}

TEST(ClockFault, FailuresLeaveCountersAndTheStartAlone) {
  const velk_clock::Counter c = velk_clock::counter();
  const velk::Span before = velk_clock::count(c);
  const std::uint64_t elapsed_before = velk_clock::elapsed_ns();
  {
    const Fault fault{"gettime"};
    EXPECT_THROW((void)velk_clock::count(c), velk::System_error);
    EXPECT_THROW((void)velk_clock::elapsed(), velk::System_error);
  }
  EXPECT_GE(velk_clock::count(c), before);
  // Had a failed call taken a new start, elapsed time would have restarted.
  EXPECT_GE(velk_clock::elapsed_ns(), elapsed_before);
}

using velk_test::Outcome;

// Runs a program with the fault shim preloaded and VELK_CLOCK_FAULT set to
// fault, collecting what it writes.
Outcome run_with_shim(std::vector<std::string> args, const char* fault) {
  std::string asan_options = "verify_asan_link_order=0";  // the shim precedes a sanitizer runtime
  if (const char* outer = std::getenv("ASAN_OPTIONS")) asan_options = std::string{outer} + ":" + asan_options;
  return velk_test::run({.argv = std::move(args),
                         .env = {"ASAN_OPTIONS=" + asan_options, std::string{"LD_PRELOAD="} + VELK_CLOCK_SHIM,
                                 std::string{"VELK_CLOCK_FAULT="} + fault}});
}

// The library writes nothing and ends nothing when its start reading fails
// at load: a program linked with it starts, and its first read reports the
// failure itself (the C program below says "clock read failed" and exits
// with status 1).
TEST(ClockFault, FailedStartReadAtProgramStartLetsTheProgramRun) {
  const Outcome o = run_with_shim({VELK_CLOCK_C_PROGRAM}, "gettime");
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err, "clock read failed\n");
  EXPECT_EQ(o.out, "");
}

// A host that loads the library at run time while the clock fails goes on
// running, sees the failure, and reads the clock once it works again.
TEST(ClockFault, HostThatLoadsTheLibraryWhileTheClockFailsGoesOn) {
  struct Case {
    const char* fault;
    const char* out;
  };
  const Case cases[] = {
      {"gettime", "loading\nloaded\nelapsed: none\nelapsed: ok\nelapsed: ok\n"},
      {"getres", "loading\nloaded\nelapsed: ok\nelapsed: ok\nelapsed: ok\n"},
      {"", "loading\nloaded\nelapsed: ok\nelapsed: ok\nelapsed: ok\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string{"fault: "} + c.fault);
    const Outcome o = run_with_shim({VELK_CLOCK_DLOPEN_PROBE, VELK_CLOCK_LIBRARY}, c.fault);
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(o.out, c.out);
  }
}

TEST(ClockFault, ProgramsRunWhenOnlyTheResolutionFails) {
  const Outcome c = run_with_shim({VELK_CLOCK_C_PROGRAM}, "getres");
  EXPECT_EQ(c.status, 0) << c.err;
  EXPECT_NE(c.out.find("\nperiod_ns: none\n"), std::string::npos) << c.out;
}

}  // namespace
