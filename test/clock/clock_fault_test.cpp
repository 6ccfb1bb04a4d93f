// The real libvelk_clock with the system's clock_gettime and clock_getres
// made to fail: after load, in this process (the fault shim is linked ahead
// of the C library), and at load, in child processes that preload the shim.
#include <velk/clock.h>
#include <velk/clock.hpp>

#include <gtest/gtest.h>

#include "build_paths.hpp"
#include "run.hpp"

#include <pthread.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <thread>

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
                         .env = {"ASAN_OPTIONS=" + asan_options, std::string{"LD_PRELOAD="} + velk_test::build::clock_shim,
                                 std::string{"VELK_CLOCK_FAULT="} + fault}});
}

// The library writes nothing and ends nothing when its start reading fails
// at load: a program linked with it starts, and its first read reports the
// failure itself (the C program below says "clock read failed" and exits
// with status 1).
TEST(ClockFault, FailedStartReadAtProgramStartLetsTheProgramRun) {
  const Outcome o = run_with_shim({velk_test::build::clock_c_program}, "gettime");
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
    const Outcome o = run_with_shim({velk_test::build::clock_dlopen_probe, velk_test::build::clock_library}, c.fault);
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(o.out, c.out);
  }
}

TEST(ClockFault, ProgramsRunWhenOnlyTheResolutionFails) {
  const Outcome c = run_with_shim({velk_test::build::clock_c_program}, "getres");
  EXPECT_EQ(c.status, 0) << c.err;
  EXPECT_NE(c.out.find("\nperiod_ns: none\n"), std::string::npos) << c.out;
}

// The monotonic clock read past the shim, which fails the C library's.
std::int64_t monotonic_ns() {
#ifdef SYS_clock_gettime64
  // 32-bit targets: the call that takes a 64-bit time.
  struct {
    std::int64_t sec, nsec;
  } t{};
  ::syscall(SYS_clock_gettime64, CLOCK_MONOTONIC, &t);
  return t.sec * 1'000'000'000 + t.nsec;
#else
  timespec t{};
  ::syscall(SYS_clock_gettime, CLOCK_MONOTONIC, &t);
  return std::int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec;
#endif
}

std::atomic<int> handled{0};
void count_signal(int) { handled.fetch_add(1, std::memory_order_relaxed); }

// With no reading to start from, sleep_for waits relatively, and a signal
// must resume it with what is left: resumed with the whole span, a stream of
// signals would keep it asleep for as long as they come.
TEST(ClockFault, SleepWithoutAReadingResumesWithWhatIsLeftAfterASignal) {
  struct sigaction action {};
  action.sa_handler = count_signal;  // no SA_RESTART: the sleep sees EINTR
  struct sigaction old {};
  ASSERT_EQ(::sigaction(SIGUSR1, &action, &old), 0);
  constexpr std::int64_t asked = 100'000'000;
  std::atomic<bool> awake{false};
  std::int64_t slept = 0;
  const int before = handled.load();
  std::thread sleeper{[&] {
    const Fault fault{"gettime"};
    const std::int64_t start = monotonic_ns();
    velk_clock::sleep_for(velk::Span{asked});
    slept = monotonic_ns() - start;
    awake = true;
  }};
  // A signal every 10 ms for up to 2 s, while the sleeper sleeps.
  const std::int64_t stop = monotonic_ns() + 2'000'000'000;
  while (!awake && monotonic_ns() < stop) {
    timespec pause{0, 10'000'000};
    ::nanosleep(&pause, nullptr);
    if (!awake) ::pthread_kill(sleeper.native_handle(), SIGUSR1);
  }
  sleeper.join();
  ::sigaction(SIGUSR1, &old, nullptr);
  EXPECT_GE(handled.load() - before, 3) << "the signals did not interrupt the sleep";
  EXPECT_GE(slept, asked) << "a signal ended the sleep early";
  EXPECT_LT(slept, 1'000'000'000) << "each signal started the sleep again";
}

}  // namespace
