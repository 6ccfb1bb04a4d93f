// Waiting on velk deadlines: the clock's own sleeps, and a deadline handed to
// the standard library's condition variable and to poll and ppoll, with
// `never` meaning no timeout in each.  The bounds checked are lower bounds
// (a wait never ends early) and "did not time out at once": both hold on a
// loaded machine.
#include <velk/clock.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <ctime>
#include <mutex>
#include <thread>

#include <poll.h>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using velk::Deadline;
using velk::Span;
using velk::Timestamp;
using namespace velk::literals;

TEST(WaitTest, DeadlinesOrderWithNeverLast) {
  const Timestamp now = velk_clock::now();
  const Deadline soon{now + 1_s};
  const Deadline never{now + Span::longest};
  EXPECT_EQ(never, velk::never);
  EXPECT_EQ(std::min(never, soon), soon);
  EXPECT_EQ(std::min(soon, never), soon);
  EXPECT_LT(soon, never);
  EXPECT_EQ(velk_clock::deadline(Span::longest), velk::never);
  EXPECT_FALSE(velk_clock::expired(velk::never));
  EXPECT_EQ(velk_clock::remaining(velk::never), Span::longest);
  EXPECT_TRUE(velk_clock::expired(Deadline{now}));
  EXPECT_EQ(velk_clock::remaining(Deadline{now}), Span::zero);
}

TEST(WaitTest, SleepsNeverEndEarly) {
  const Timestamp start = velk_clock::now();
  velk_clock::sleep_for(20_ms);
  const Timestamp slept = velk_clock::now();
  EXPECT_GE(slept - start, 20_ms);
  velk_clock::sleep_until(slept + 10_ms);
  EXPECT_GE(velk_clock::now() - slept, 10_ms);
  // Past deadlines and zero spans return at once (without a hang to show it
  // wrong, the test would time out).
  velk_clock::sleep_until(velk::earliest);
  velk_clock::sleep_for(Span::zero);
  velk_clock::sleep_until(Deadline{start});
}

extern "C" void ignore_signal(int) {}

TEST(WaitTest, ASignalNeitherEndsNorLengthensASleep) {
  struct sigaction action {};
  action.sa_handler = ignore_signal;  // no SA_RESTART: the wait sees EINTR
  struct sigaction old {};
  ASSERT_EQ(::sigaction(SIGUSR1, &action, &old), 0);
  const Timestamp start = velk_clock::now();
  const Timestamp until = start + 100_ms;
  Timestamp woke{};
  std::thread sleeper{[&] {
    velk_clock::sleep_until(until);
    woke = velk_clock::now();
  }};
  for (int i = 0; i < 5; ++i) {
    velk_clock::sleep_for(5_ms);
    ::pthread_kill(sleeper.native_handle(), SIGUSR1);
  }
  sleeper.join();
  ::sigaction(SIGUSR1, &old, nullptr);
  EXPECT_GE(woke, until);
}

TEST(WaitTest, NeverSleepsUntilTheProcessEnds) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    velk_clock::sleep_for(Span::longest);  // an overflow would return at once
    ::_exit(0);
  }
  velk_clock::sleep_for(100_ms);
  int status = 0;
  EXPECT_EQ(::waitpid(child, &status, WNOHANG), 0) << "a never-ending sleep returned";
  ::kill(child, SIGKILL);
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status));
}

TEST(WaitTest, StandardConditionVariableWaitsOnAVelkDeadline) {
  using Steady = std::chrono::steady_clock;
  // The standard steady clock reads the same clock as velk's.
  const Timestamp before = velk_clock::now();
  const Steady::time_point p = Steady::now();
  const Timestamp after = velk_clock::now();
  EXPECT_LE(velk_clock::to_steady_time_point(Deadline{before}), p);
  EXPECT_LE(p, velk_clock::to_steady_time_point(Deadline{after}));
  EXPECT_EQ(velk_clock::to_steady_time_point(velk::never), Steady::time_point::max());

  std::mutex m;
  std::condition_variable cv;
  bool ready = false;
  {
    // A deadline that passes: the wait times out, not before it.
    const Deadline d = velk_clock::deadline(20_ms);
    std::unique_lock lock{m};
    EXPECT_FALSE(cv.wait_until(lock, velk_clock::to_steady_time_point(d), [&] { return ready; }));
    EXPECT_TRUE(velk_clock::expired(d));
  }
  {
    // Never: the wait lasts until it is woken, whatever the standard
    // library does with a time point at its maximum.
    std::thread waker{[&] {
      velk_clock::sleep_for(30_ms);
      const std::lock_guard lock{m};
      ready = true;
      cv.notify_all();
    }};
    std::unique_lock lock{m};
    EXPECT_TRUE(cv.wait_until(lock, velk_clock::to_steady_time_point(velk::never), [&] { return ready; }));
    lock.unlock();
    waker.join();
  }
}

TEST(WaitTest, PollAndPpollTimeoutsFromADeadline) {
  const Timestamp now = velk_clock::now();
  EXPECT_EQ(velk::poll_timeout_ms(velk::never, now), -1);
  EXPECT_EQ(velk::poll_timeout_ms(Deadline{now}, now), 0);
  EXPECT_EQ(velk::poll_timeout_ms(Deadline{now + 1_ns}, now), 1);  // rounded up: never early
  EXPECT_EQ(velk::poll_timeout_ms(Deadline{now + 1_ms}, now), 1);
  EXPECT_EQ(velk::poll_timeout_ms(Deadline{now + 1000001_ns}, now), 2);
  EXPECT_EQ(velk::poll_timeout_ms(Deadline{now + 30_d}, now), 2147483647);  // past INT_MAX ms

  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  pollfd p{fds[0], POLLIN, 0};
  // A deadline that passes, through poll's milliseconds and ppoll's timespec.
  const Deadline soon = velk_clock::deadline(10_ms);
  EXPECT_EQ(::poll(&p, 1, velk::poll_timeout_ms(soon, velk_clock::now())), 0);
  EXPECT_TRUE(velk_clock::expired(soon));
  const Deadline later = velk_clock::deadline(10_ms);
  const timespec left = velk::to_timespec(velk_clock::remaining(later));
  EXPECT_EQ(::ppoll(&p, 1, &left, nullptr), 0);
  EXPECT_TRUE(velk_clock::expired(later));
  // Never, in both forms: the wait lasts until the pipe has data.
  for (const bool use_ppoll : {false, true}) {
    SCOPED_TRACE(use_ppoll ? "ppoll" : "poll");
    std::thread writer{[&] {
      velk_clock::sleep_for(20_ms);
      ASSERT_EQ(::write(fds[1], "x", 1), 1);
    }};
    const timespec forever = velk::to_timespec(velk_clock::remaining(velk::never));
    const int ready = use_ppoll ? ::ppoll(&p, 1, &forever, nullptr)
                                : ::poll(&p, 1, velk::poll_timeout_ms(velk::never, velk_clock::now()));
    writer.join();
    EXPECT_EQ(ready, 1);
    char c = 0;
    ASSERT_EQ(::read(fds[0], &c, 1), 1);
  }
  ::close(fds[0]);
  ::close(fds[1]);
}

}  // namespace
