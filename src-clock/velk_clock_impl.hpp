// The logic of the C entry points, over any source of readings.
//
// The library instantiates it with the system's clock_gettime and
// clock_getres; the tests instantiate it with scripted readings and
// failures, which the real clock cannot produce.  Being a template that the
// compiler inlines, it costs the real path nothing.  Not installed.
//
// A reader R provides
//   int gettime(timespec& t)   fill t with a reading of the monotonic clock
//   int getres(timespec& t)    fill t with its resolution
// each returning 0 on success, anything else on failure.
#pragma once

#include <velk/clock.h>

#include <atomic>
#include <cstdint>
#include <ctime>

namespace velk_clock::detail {

// The start reading, one per process in the library.
//
// Only its nanosecond count is kept: (now.tv_sec - start.tv_sec) * 10^9 +
// (now.tv_nsec - start.tv_nsec) and count(now) - count(start) are the same
// number modulo 2^64, and a reading that is not taken is never used by
// another call, so it need not be stored at all.
//
// One word holds both the count and whether there is one: 0 means not
// taken.  It is published with a single compare-exchange from 0 to the
// count, so no call ever waits for another, and a signal handler that
// interrupts the first call anywhere finds either no start (and takes one
// itself) or the one start there will ever be.  The price is the one count
// that cannot be stored, 0 modulo 2^64: a reading with that count does not
// count as taken, like a reading in the clock's first second (the earliest
// such reading is 584 years after the clock's origin).
struct Start {
  static constexpr std::uint64_t not_taken = 0;

  std::atomic<std::uint64_t> ns{not_taken};
};

// Readings taken inside a signal handler, or by a loader, must not wait on
// a lock that the interrupted code may hold.
static_assert(std::atomic<std::uint64_t>::is_always_lock_free,
              "the start reading needs lock-free 64-bit atomics");

// The nanosecond count of a reading: tv_sec * 10^9 + tv_nsec in unsigned
// 64-bit arithmetic, which is the two's-complement result modulo 2^64
// without signed overflow: (18446744074 s, 0 ns) gives 290448384.
[[nodiscard]] constexpr std::uint64_t count_of(const timespec& t) noexcept {
  return static_cast<std::uint64_t>(t.tv_sec) * 1000000000U + static_cast<std::uint64_t>(t.tv_nsec);
}

inline constexpr velk_clock_result none{0, false};

// Stores `first` as the start unless another call got there first, and
// returns the start in force.  The release pairs with the acquire loads of
// the other calls: the winner's reading then happens before their own
// reads, so the monotonic clock gives them no reading earlier than it.
[[nodiscard]] inline std::uint64_t publish(Start& start, std::uint64_t first) noexcept {
  std::uint64_t expected = Start::not_taken;
  if (start.ns.compare_exchange_strong(expected, first, std::memory_order_release, std::memory_order_acquire)) {
    return first;
  }
  return expected;
}

// The first call, or one racing it: takes the start, then now.  Out of
// line and cold, so that the path every later call takes stays a read and
// a subtraction.
template <class R>
[[nodiscard, gnu::noinline, gnu::cold]] velk_clock_result elapsed_ns_from_no_start(R& reader, Start& start) noexcept {
  timespec first{};
  if (reader.gettime(first) != 0) return none;
  // Within the clock's first second a reading does not count as taken:
  // this call measures from it, and the next call takes another.
  std::uint64_t origin = count_of(first);
  if (first.tv_sec != 0 && origin != Start::not_taken) origin = publish(start, origin);
  timespec now{};
  if (reader.gettime(now) != 0) return none;
  return {count_of(now) - origin, true};
}

// The read is the whole cost of a call, so the path around it is kept to
// what it needs: the acquire load orders the start before this call's
// read; once taken, the start never changes, so the second load gives the
// value the first saw, and the start need not be kept in a register across
// the read (nor now zeroed before the system fills it).
template <class R>
[[nodiscard]] inline velk_clock_result elapsed_ns(R& reader, Start& start) noexcept {
  if (start.ns.load(std::memory_order_acquire) == Start::not_taken) [[unlikely]] {
    return elapsed_ns_from_no_start(reader, start);
  }
  timespec now;
  if (reader.gettime(now) != 0) [[unlikely]] return none;
  return {count_of(now) - start.ns.load(std::memory_order_relaxed), true};
}

template <class R>
[[nodiscard]] inline velk_clock_result now_ns(R& reader) noexcept {
  timespec now;
  if (reader.gettime(now) != 0) [[unlikely]] return none;
  return {count_of(now), true};
}

template <class R>
[[nodiscard]] inline velk_clock_result period_ns(R& reader) noexcept {
  timespec res{};
  if (reader.getres(res) != 0) return none;
  // A negative tv_nsec is above 999999999 as an unsigned number.
  if (static_cast<std::uint64_t>(res.tv_nsec) > 999999999U || res.tv_sec < 0) return none;
  return {count_of(res), true};
}

}  // namespace velk_clock::detail
