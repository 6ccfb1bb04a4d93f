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
#include <thread>

namespace velk_clock::detail {

// The start reading, one per process in the library.
//
// Only its nanosecond count is kept: (now.tv_sec - start.tv_sec) * 10^9 +
// (now.tv_nsec - start.tv_nsec) and count(now) - count(start) are the same
// number modulo 2^64, and a reading that is not taken is never used by
// another call, so it need not be stored at all.
//
// Publication is a one-way 0 -> 1 -> 2 state: once taken, the start never
// changes, so readers need only an acquire load.  A compare-exchange picks
// one writer when several calls race to store it; the losers use the
// winner's reading, as they would had they run after it.
struct Start {
  static constexpr unsigned char not_taken = 0;
  static constexpr unsigned char storing = 1;
  static constexpr unsigned char taken = 2;

  std::atomic<unsigned char> state{not_taken};
  std::atomic<std::uint64_t> ns{0};
};

// The nanosecond count of a reading: tv_sec * 10^9 + tv_nsec in unsigned
// 64-bit arithmetic, which is the two's-complement result modulo 2^64
// without signed overflow: (18446744074 s, 0 ns) gives 290448384.
[[nodiscard]] constexpr std::uint64_t count_of(const timespec& t) noexcept {
  return static_cast<std::uint64_t>(t.tv_sec) * 1000000000U + static_cast<std::uint64_t>(t.tv_nsec);
}

inline constexpr velk_clock_result none{0, false};

// Stores `first` as the start unless another call got there first, and
// returns the start in force.
[[nodiscard]] inline std::uint64_t publish(Start& start, std::uint64_t first) noexcept {
  unsigned char expected = Start::not_taken;
  if (start.state.compare_exchange_strong(expected, Start::storing, std::memory_order_acquire)) {
    start.ns.store(first, std::memory_order_relaxed);
    start.state.store(Start::taken, std::memory_order_release);
    return first;
  }
  // Another call is between its two stores: a window of two instructions,
  // open only while the start is first taken.
  while (start.state.load(std::memory_order_acquire) != Start::taken) std::this_thread::yield();
  return start.ns.load(std::memory_order_relaxed);
}

template <class R>
[[nodiscard]] inline velk_clock_result elapsed_ns(R& reader, Start& start) noexcept {
  std::uint64_t origin = 0;
  if (start.state.load(std::memory_order_acquire) == Start::taken) [[likely]] {
    origin = start.ns.load(std::memory_order_relaxed);
  } else {
    timespec first{};
    if (reader.gettime(first) != 0) return none;
    // Within the clock's first second a reading does not count as taken:
    // this call measures from it, and the next call takes another.
    origin = first.tv_sec == 0 ? count_of(first) : publish(start, count_of(first));
  }
  timespec now{};
  if (reader.gettime(now) != 0) return none;
  return {count_of(now) - origin, true};
}

template <class R>
[[nodiscard]] inline velk_clock_result now_ns(R& reader) noexcept {
  timespec now{};
  if (reader.gettime(now) != 0) return none;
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
