/* velk_clock: the C-level entry points over the operating system's
 * monotonic clock (C11 and later, C++).
 *
 * Why CLOCK_MONOTONIC: it never goes backwards and never jumps, whatever is
 * done to the wall clock (settimeofday, NTP steps; NTP may only adjust its
 * rate slightly), so the difference of two readings is time that really
 * passed.  Its origin is the
 * system's own (on Linux, roughly boot), so absolute readings mean nothing
 * outside this machine's current boot.  On Linux it stops while the system
 * is suspended: time spent asleep does not count (CLOCK_BOOTTIME would count
 * it).  On FreeBSD it is the clock with id 4.
 *
 * Every result is a count of nanoseconds as an unsigned 64-bit integer,
 * taken modulo 2^64 (seconds * 10^9 + nanoseconds, with no overflow test),
 * paired with a flag that says whether there is a count at all:
 *
 *     velk_clock_result r = velk_clock_now_ns();
 *     if (r.ok) printf("%" PRIu64 "ns\n", r.ns);
 *
 * No entry point throws, logs or allocates; a failed call leaves errno as
 * the system call set it.  Every entry point is wait-free and
 * async-signal-safe: it makes one or two clock_gettime (or one
 * clock_getres) calls and a bounded number of lock-free atomic operations,
 * never waits for another call, and may be called from a signal handler
 * that interrupted any entry point, even the very first call.  Any number
 * of threads may call them at once.
 *
 * Loading the library takes the start reading, from which elapsed time is
 * measured.  If that reading fails, the library loads all the same and
 * writes nothing: the start stays not taken, and the first
 * velk_clock_elapsed_ns call takes it, or returns ok == false if the clock
 * still cannot be read.  The library never ends or blocks its host.
 */
#ifndef VELK_CLOCK_H
#define VELK_CLOCK_H

#include <stdint.h>

#include <velk/clock_export.h>

#ifdef __cplusplus
#define VELK_CLOCK_NOEXCEPT noexcept
extern "C" {
#else
#include <stdbool.h>
#define VELK_CLOCK_NOEXCEPT
#endif

/* A count of nanoseconds, or none.  When ok is false, ns is 0. */
typedef struct velk_clock_result {
  uint64_t ns;
  bool ok;
} velk_clock_result;

/* Nanoseconds from the start reading to now, modulo 2^64.
 * ok is false when the clock read failed (clock_gettime returned non-zero).
 * The start reading is the one taken when the library was loaded, or, if
 * that read failed, by the first call whose read succeeds.  A reading
 * within the monotonic clock's first second (tv_sec 0) does not count as
 * taken, so each call that finds it so takes a fresh one and returns the
 * gap between its own two reads, until a reading with a non-zero tv_sec has
 * been stored; that one then never changes.  (The same goes for a reading
 * whose count is 0 modulo 2^64, which cannot happen before 584 years of
 * uptime: 0 is how the library marks the start as not taken.) */
VELK_CLOCK_EXPORT velk_clock_result velk_clock_elapsed_ns(void) VELK_CLOCK_NOEXCEPT;

/* The current reading in nanoseconds from the monotonic clock's origin.
 * ok is false when the clock read failed. */
VELK_CLOCK_EXPORT velk_clock_result velk_clock_now_ns(void) VELK_CLOCK_NOEXCEPT;

/* The clock's resolution (clock_getres) in nanoseconds.  ok is false for
 * none: the query failed, or it answered a negative tv_sec or a tv_nsec
 * outside 0 to 999999999. */
VELK_CLOCK_EXPORT velk_clock_result velk_clock_period_ns(void) VELK_CLOCK_NOEXCEPT;

/* The fast counter: the processor's own counter, scaled to nanoseconds,
 * for short sections measured often (velk/clock.hpp says when to prefer
 * it).  Its readings are ticks of the source that velk_clock_fast_source
 * reports:
 *   VELK_CLOCK_FAST_TSC              x86-64 and i686: the time-stamp
 *                                    counter, used only where CPUID says it
 *                                    is invariant, read with LFENCE, RDTSC;
 *   VELK_CLOCK_FAST_VIRTUAL_COUNTER  aarch64: the virtual counter
 *                                    CNTVCT_EL0 at the rate of CNTFRQ_EL0,
 *                                    read after an ISB;
 *   VELK_CLOCK_FAST_MONOTONIC        everywhere else, and wherever a check
 *                                    fails: today's clock, a tick being a
 *                                    nanosecond of velk_clock_elapsed_ns.
 * The first call of any of these four functions calibrates the counter:
 * about 10 ms (up to 30 ms on a busy machine) of measuring it against
 * CLOCK_MONOTONIC, which must agree with it within 100 ppm beyond what the
 * reads' own cost leaves uncertain.
 * Loading the library does not calibrate.  Calls that find no calibration
 * each make their own, and the first to finish is kept for the life of the
 * process, so no call waits for another: all four are wait-free and
 * async-signal-safe, like the entry points above.  A failed clock read
 * while calibrating keeps today's clock for good. */
enum {
  VELK_CLOCK_FAST_MONOTONIC = 1,
  VELK_CLOCK_FAST_TSC = 2,
  VELK_CLOCK_FAST_VIRTUAL_COUNTER = 3
};

/* The source in use, one of VELK_CLOCK_FAST_*. */
VELK_CLOCK_EXPORT int velk_clock_fast_source(void) VELK_CLOCK_NOEXCEPT;

/* A reading of the fast counter, in its ticks.  ok is false only when the
 * source is VELK_CLOCK_FAST_MONOTONIC and the clock read failed. */
VELK_CLOCK_EXPORT velk_clock_result velk_clock_fast_ticks(void) VELK_CLOCK_NOEXCEPT;

/* Nanoseconds from the reading `from` (of velk_clock_fast_ticks) to now,
 * modulo 2^64; ok as for velk_clock_fast_ticks.  One call, one read. */
VELK_CLOCK_EXPORT velk_clock_result velk_clock_fast_count_ns(uint64_t from) VELK_CLOCK_NOEXCEPT;

/* Nanoseconds in a number of ticks (a difference of two readings), modulo
 * 2^64, rounded down.  With VELK_CLOCK_FAST_MONOTONIC, ticks unchanged. */
VELK_CLOCK_EXPORT uint64_t velk_clock_fast_ticks_ns(uint64_t ticks) VELK_CLOCK_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#undef VELK_CLOCK_NOEXCEPT

#endif /* VELK_CLOCK_H */
