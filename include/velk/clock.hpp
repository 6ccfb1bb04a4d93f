// velk_clock: the monotonic clock as velk spans and timestamps.
//
//   const velk_clock::Counter c = velk_clock::counter();
//   work();
//   std::cout << velk_clock::count(c) << '\n';          // "1.24ms"
//
// Every member reads the operating system's monotonic clock (CLOCK_MONOTONIC,
// see velk/clock.h for why this clock) afresh through one C entry point, and
// caches nothing.  Elapsed time and counters measure from the start reading,
// taken when the library is loaded; `now` counts from the clock's own origin,
// so `now` and `elapsed` values are not comparable.  Suspended time does not
// count on Linux.
//
// Failure: a failed clock read throws velk::System_error, whose what() is
// "Velk_clock: clock_gettime () failed"; nothing is returned and no counter
// is made.  `period` and `period_ns` never throw.  If the start reading
// fails at load, nothing happens then: the program runs, and the first
// member that needs the start takes it, or throws that error if the clock
// still cannot be read.
//
// Any number of threads may call any member at once.
#pragma once

#include <velk/velk.hpp>
#include <velk/clock.h>
#include <velk/clock_export.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <ratio>
#include <stdexcept>

namespace velk {

// The library's one error kind: a failed clock read.  It carries its message
// alone, with no error number: what() is exactly the message.
class VELK_CLOCK_EXPORT System_error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
  ~System_error() override;
};

}  // namespace velk

namespace velk_clock {

class Counter;

namespace detail {
// Throws velk::System_error with the clock's message.  Out of line, so that
// each inline member carries only a call on its cold path.
[[noreturn]] VELK_CLOCK_EXPORT void throw_read_failed();

[[nodiscard]] inline std::uint64_t checked(velk_clock_result r) {
  if (!r.ok) [[unlikely]] throw_read_failed();
  return r.ns;
}
[[nodiscard]] inline std::optional<std::uint64_t> to_optional(velk_clock_result r) noexcept {
  return r.ok ? std::optional<std::uint64_t>{r.ns} : std::nullopt;
}
[[nodiscard]] constexpr std::uint64_t reading(Counter c) noexcept;
}  // namespace detail

// The span from the start reading to now.  Never decreases from one call to
// the next (but see velk/clock.h for a start in the clock's first second).
[[nodiscard]] inline velk::Span elapsed() { return velk::Span{detail::checked(::velk_clock_elapsed_ns())}; }

// The current reading as a timestamp, from the monotonic clock's origin.
[[nodiscard]] inline velk::Timestamp now() { return velk::Timestamp{detail::checked(::velk_clock_now_ns())}; }

// The clock's resolution, or nullopt when the system cannot give a valid
// one.  Typically 1 ns on Linux.
[[nodiscard]] inline std::optional<velk::Span> period() noexcept {
  return velk::Span::unsafe_of_uint64_ns_option(detail::to_optional(::velk_clock_period_ns()));
}

// A stopwatch reading: the elapsed time when it was made, opaque and
// immutable.  Made only by counter(), read only by count(); as small as a
// span, and it owns nothing.
class Counter {
 public:
  Counter() = delete;

 private:
  constexpr explicit Counter(std::uint64_t ns) noexcept : ns_{ns} {}
  friend Counter counter();
  friend constexpr std::uint64_t detail::reading(Counter c) noexcept;
  std::uint64_t ns_;
};

// A new counter, started now.
[[nodiscard]] inline Counter counter() { return Counter{detail::checked(::velk_clock_elapsed_ns())}; }

// The span from the making of c to now: the current elapsed reading minus
// c's, modulo 2^64, with no test (a counter from before a restarted start
// gives the wrapped difference).  c is unchanged and may be counted again.
[[nodiscard]] inline velk::Span count(Counter c) {
  return velk::Span{detail::checked(::velk_clock_elapsed_ns()) - detail::reading(c)};
}

// The fast counter: a stopwatch on the processor's own counter, read
// without a system call, in about three quarters of the time of counter()
// and count().
//
//   const velk_clock::Fast_counter c = velk_clock::fast_counter();
//   for (int i = 0; i < n; ++i) step(i);
//   std::cout << velk_clock::count(c) << '\n';          // "312ns"
//
// Prefer it for short sections measured often, where the clock's own cost
// is a visible part of what is measured.  Prefer counter() for anything
// compared across processes or machines (fast readings mean nothing
// outside this process), for long intervals (the counter's scale is
// measured once, while the monotonic clock keeps following NTP's rate
// corrections, so the two may drift apart by some ppm), and where the
// processor's counter is not to be trusted at all.
//
// The source is the time-stamp counter on x86-64 and i686, used only where
// CPUID says it is invariant; the virtual counter on aarch64; and today's
// clock (counter() and count() exactly) everywhere else, and wherever a
// check fails.  fast_source() says which.  The first call of any fast
// member calibrates the counter against CLOCK_MONOTONIC, taking about
// 10 ms, up to 30 ms on a busy machine (loading the library does not);
// call fast_source() at start-up to take that cost then rather than in the
// first measurement.  After that, every call is a load, a counter read and
// a multiply, and no call ever waits for another.
//
// What a fast count promises: it agrees with the monotonic clock within
// 100 ppm plus the reads' own cost and the counter's step, and it never
// goes backwards, within a thread or across threads that hand over with a
// release/acquire pair: each read waits for the instructions before it
// (LFENCE on x86, ISB on aarch64), so that a reading is never taken ahead
// of the work it follows.  On some machines the counter keeps running
// while the system is suspended, where the monotonic clock stops.

// Where fast readings come from.
enum class Fast_source {
  monotonic = VELK_CLOCK_FAST_MONOTONIC,  // today's clock: fast members are counter() and count()
  tsc = VELK_CLOCK_FAST_TSC,              // x86: the invariant time-stamp counter
  virtual_counter = VELK_CLOCK_FAST_VIRTUAL_COUNTER,  // aarch64: CNTVCT_EL0 at CNTFRQ_EL0
};

// The source in use; calibrates on the first call of any fast member.
[[nodiscard]] inline Fast_source fast_source() noexcept {
  return static_cast<Fast_source>(::velk_clock_fast_source());
}

class Fast_counter;
namespace detail {
[[nodiscard]] constexpr std::uint64_t ticks(Fast_counter c) noexcept;
}  // namespace detail

// A fast stopwatch reading: opaque and immutable, made only by
// fast_counter(), read only by count(); as small as a span.
class Fast_counter {
 public:
  Fast_counter() = delete;

 private:
  constexpr explicit Fast_counter(std::uint64_t ticks) noexcept : ticks_{ticks} {}
  friend Fast_counter fast_counter();
  friend constexpr std::uint64_t detail::ticks(Fast_counter c) noexcept;
  std::uint64_t ticks_;
};

// A new fast counter, started now.  Throws velk::System_error only when the
// source is today's clock and its read fails.
[[nodiscard]] inline Fast_counter fast_counter() { return Fast_counter{detail::checked(::velk_clock_fast_ticks())}; }

// The span from the making of c to now, modulo 2^64, rounded down to the
// nanosecond.  c is unchanged and may be counted again.
[[nodiscard]] inline velk::Span count(Fast_counter c) {
  return velk::Span{detail::checked(::velk_clock_fast_count_ns(detail::ticks(c)))};
}

// The raw reading behind a fast counter, in the source's ticks, for the
// tightest loops: read twice, subtract, and turn the difference into a span
// once, outside the loop, with fast_span.  Ticks are not nanoseconds (but
// are with Fast_source::monotonic, where they are elapsed_ns()).
[[nodiscard]] inline std::uint64_t fast_ticks() { return detail::checked(::velk_clock_fast_ticks()); }

// A number of ticks (a difference of two fast_ticks() readings) as a span,
// rounded down, modulo 2^64.
[[nodiscard]] inline velk::Span fast_span(std::uint64_t ticks) noexcept {
  return velk::Span{::velk_clock_fast_ticks_ns(ticks)};
}

constexpr std::uint64_t detail::ticks(Fast_counter c) noexcept { return c.ticks_; }

// The raw counts behind elapsed, now and period, unchanged.
[[nodiscard]] inline std::uint64_t elapsed_ns() { return detail::checked(::velk_clock_elapsed_ns()); }
[[nodiscard]] inline std::uint64_t now_ns() { return detail::checked(::velk_clock_now_ns()); }
[[nodiscard]] inline std::optional<std::uint64_t> period_ns() noexcept {
  return detail::to_optional(::velk_clock_period_ns());
}

// The same clock for std::chrono: works wherever a std::chrono clock does
// (durations, time_points, sleep_until, condition_variable::wait_until).
// Its time points count from the monotonic clock's origin, like `now`; a
// count above 2^63 - 1 ns (292 years of uptime) wraps to negative.  now()
// throws velk::System_error when the read fails.
struct Steady_clock {
  using rep = std::chrono::nanoseconds::rep;
  using period = std::nano;
  using duration = std::chrono::nanoseconds;
  using time_point = std::chrono::time_point<Steady_clock>;
  static constexpr bool is_steady = true;

  [[nodiscard]] static time_point now() {
    return time_point{duration{static_cast<rep>(detail::checked(::velk_clock_now_ns()))}};
  }
};

#if defined(__cpp_lib_chrono) && __cpp_lib_chrono >= 201907L
static_assert(std::chrono::is_clock_v<Steady_clock>);
#endif

// A timestamp as a Steady_clock time point: exact below 2^63 ns, and
// time_point::max() from there on, so that `latest`, the deadline that
// never passes, stays the latest time point rather than one long past.
[[nodiscard]] constexpr Steady_clock::time_point to_time_point(velk::Timestamp t) noexcept {
  return Steady_clock::time_point{velk::to_chrono(velk::Span{velk::to_uint64_ns(t)})};
}
// A Steady_clock time point as a timestamp, exactly, or nullopt for one
// before the clock's origin (a negative count).
[[nodiscard]] constexpr std::optional<velk::Timestamp> to_timestamp(Steady_clock::time_point p) noexcept {
  const std::optional<velk::Span> s = velk::Span::of_chrono(p.time_since_epoch());
  if (!s) return std::nullopt;
  return velk::Timestamp{velk::Span::to_uint64_ns(*s)};
}

constexpr std::uint64_t detail::reading(Counter c) noexcept { return c.ns_; }

// Deadlines and waits on this clock.
//
//   const velk::Deadline d = velk_clock::deadline(500_ms);   // or velk::never
//   std::unique_lock lock{m};
//   cv.wait_until(lock, velk_clock::to_steady_time_point(d), [&] { return ready; });
//   ::poll(fds, n, velk::poll_timeout_ms(d, velk_clock::now()));

// The deadline timeout from now: velk::Deadline{now() + timeout}, so that a
// timeout of Span::longest is velk::never.  Throws as now() does.
[[nodiscard]] inline velk::Deadline deadline(velk::Span timeout) { return velk::Deadline{now() + timeout}; }
// The span left until d, read now: zero once d has passed, Span::longest for
// never.
[[nodiscard]] inline velk::Span remaining(velk::Deadline d) { return d.remaining(now()); }
// Whether d has passed, read now; never for velk::never.
[[nodiscard]] inline bool expired(velk::Deadline d) { return d.expired(now()); }

// d as a time point of std::chrono::steady_clock, which reads this same
// monotonic clock on Linux (libstdc++ and libc++ both): for
// std::condition_variable::wait_until, std::timed_mutex::try_lock_until
// and the like.  A deadline at or past 2^63 ns, `never` among them, gives
// time_point::max(), which both libraries wait on as "no timeout".  Prefer
// it to a Steady_clock time point for waits: the standard library converts a
// wait on any other clock to steady_clock by an addition that overflows
// near max(), so that a never-deadline would pass at once.
[[nodiscard]] constexpr std::chrono::steady_clock::time_point to_steady_time_point(velk::Deadline d) noexcept {
  using Steady = std::chrono::steady_clock;
  return Steady::time_point{std::chrono::duration_cast<Steady::duration>(
      velk::to_chrono(velk::Span{velk::to_uint64_ns(d.at())}))};
}

// Sleeps until t on the monotonic clock: an absolute wait, so that a signal
// handler that interrupts it neither ends nor lengthens it (the wait goes on
// to the same t).  Returns at once for a t already past.  `latest`, and a t
// past what the system's time_t holds, sleeps until the process ends.
VELK_CLOCK_EXPORT void sleep_until(velk::Timestamp t) noexcept;
inline void sleep_until(velk::Deadline d) noexcept { sleep_until(d.at()); }
// Sleeps for s, measured from the call on the monotonic clock: until
// now() + s, clamped, so that Span::longest sleeps until the process ends.
VELK_CLOCK_EXPORT void sleep_for(velk::Span s) noexcept;

}  // namespace velk_clock
