#include <velk/clock.h>
#include <velk/clock.hpp>

#include "velk_clock_impl.hpp"

#include <cerrno>
#include <ctime>

namespace {

constexpr const char* read_failed = "Velk_clock: clock_gettime () failed";

// Constant-initialised, so it is "not taken" before any initialiser of any
// library runs, whatever the load order.
constinit velk_clock::detail::Start start;

struct System_clock {
  static int gettime(timespec& t) noexcept { return ::clock_gettime(CLOCK_MONOTONIC, &t); }
  static int getres(timespec& t) noexcept { return ::clock_getres(CLOCK_MONOTONIC, &t); }
};

}  // namespace

extern "C" {

// The result is built afresh rather than passed through: passed through,
// GCC 12 keeps the padding bytes of the slow path's result alive in a
// saved register, a push and a pop on every call for nothing.

velk_clock_result velk_clock_elapsed_ns(void) noexcept {
  System_clock c;
  const velk_clock_result r = velk_clock::detail::elapsed_ns(c, start);
  return {r.ns, r.ok};
}

velk_clock_result velk_clock_now_ns(void) noexcept {
  System_clock c;
  const velk_clock_result r = velk_clock::detail::now_ns(c);
  return {r.ns, r.ok};
}

velk_clock_result velk_clock_period_ns(void) noexcept {
  System_clock c;
  return velk_clock::detail::period_ns(c);
}

}  // extern "C"

velk::System_error::~System_error() = default;

void velk_clock::detail::throw_read_failed() { throw velk::System_error{read_failed}; }

namespace {

// The start reading, taken as the library is loaded so that elapsed time
// and counters measure from then.  If the clock cannot be read now, the
// library still comes up, with the start not taken, and says nothing: the
// host (perhaps a loop that dlopens it) keeps running, and the first call
// that needs the start takes it, or reports the failure as any failed read
// does.
[[maybe_unused]] const bool started = velk_clock_elapsed_ns().ok;

}  // namespace

void velk_clock::sleep_until(velk::Timestamp t) noexcept {
  const timespec at = velk::to_timespec(t);
  // clock_nanosleep answers the error itself.  EINTR: a signal handler ran;
  // the wait is absolute, so waiting again keeps the same end.
  while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
  }
}

void velk_clock::sleep_for(velk::Span s) noexcept {
  const velk_clock_result now = velk_clock_now_ns();
  if (now.ok) {
    sleep_until(velk::Timestamp{now.ns} + s);
    return;
  }
  // Without a reading to start from, a relative wait, resumed with what is
  // left after a signal.
  timespec left = velk::to_timespec(s);
  while (::clock_nanosleep(CLOCK_MONOTONIC, 0, &left, &left) == EINTR) {
  }
}
