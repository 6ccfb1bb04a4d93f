// The fast counter: the processor's counter where it can be trusted to
// keep time, today's clock everywhere else.
#include <velk/clock.h>

#include "velk_clock_fast_impl.hpp"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <ctime>

#if (defined(__x86_64__) || defined(__i386__)) && !defined(VELK_CLOCK_FAST_FORCE_MONOTONIC)
#define VELK_CLOCK_FAST_HAVE_TSC 1
#include <cpuid.h>
#include <x86intrin.h>
#elif defined(__aarch64__) && !defined(VELK_CLOCK_FAST_FORCE_MONOTONIC)
#define VELK_CLOCK_FAST_HAVE_VIRTUAL_COUNTER 1
#endif

namespace {

namespace fast = velk_clock::detail::fast;

// Constant-initialised to "not calibrated": loading the library costs
// nothing, and the first call that needs the counter calibrates it.
constinit std::atomic<std::uint64_t> state{fast::not_calibrated};

static_assert(std::atomic<std::uint64_t>::is_always_lock_free, "the published scale needs lock-free 64-bit atomics");

// The calibration's window: nanosleep is async-signal-safe, and an
// interrupted sleep sleeps the rest.  The window's length only needs to be
// known afterwards, from both clocks, so a longer one does no harm.
[[maybe_unused]] inline void sleep_ns(std::uint64_t ns) noexcept {  // unused where no counter is read
  timespec left{static_cast<time_t>(ns / 1000000000U), static_cast<long>(ns % 1000000000U)};
  while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

#if defined(VELK_CLOCK_FAST_HAVE_TSC)

// LFENCE before RDTSC, as the kernel's own TSC reads do: without it the
// processor may read the counter before the loads ahead of it have
// completed, and on the development machine a reading taken just after an
// acquire load came out earlier than one taken before the matching release
// in another thread in about 1 handoff in 150, by up to 1 us.  The fence
// makes the read cost about 1.8 times a bare RDTSC; a counter that can go
// backwards is not worth the saving.
// Written out rather than _mm_lfence(), which an i686 build without SSE2
// does not offer: every processor with an invariant TSC has LFENCE, and
// usable() checks for it all the same.
inline std::uint64_t read_counter() noexcept {
  asm volatile("lfence" ::: "memory");
  return __rdtsc();
}

struct Hardware {
  static constexpr int source = VELK_CLOCK_FAST_TSC;

  // The TSC runs at one rate whatever the core's frequency and sleep state
  // only where CPUID leaf 0x80000007 says so (EDX bit 8, "invariant TSC");
  // elsewhere it may stop or change rate, and cannot keep time.
  static bool usable() noexcept {
    unsigned a = 0;
    unsigned b = 0;
    unsigned c = 0;
    unsigned d = 0;
    // Leaf 1, EDX: bit 4 TSC, bit 26 SSE2 (which brought LFENCE).
    if (__get_cpuid(1, &a, &b, &c, &d) == 0 || (d & (1U << 4)) == 0 || (d & (1U << 26)) == 0) return false;
    // Some compilers declare it as returning int.
    if (static_cast<unsigned>(__get_cpuid_max(0x80000000U, nullptr)) < 0x80000007U) return false;
    if (__get_cpuid(0x80000007U, &a, &b, &c, &d) == 0) return false;
    return (d & (1U << 8)) != 0;
  }
  static std::uint64_t ticks() noexcept { return read_counter(); }
  // The TSC's frequency is not stated anywhere a program can read it
  // reliably: it is measured.
  static double nominal_ns_per_tick() noexcept { return 0; }
  static int gettime(timespec& t) noexcept { return ::clock_gettime(CLOCK_MONOTONIC, &t); }
  static void pause(std::uint64_t ns) noexcept { sleep_ns(ns); }
};

#elif defined(VELK_CLOCK_FAST_HAVE_VIRTUAL_COUNTER)

// The ISB keeps the read from being taken ahead of the instructions before
// it, which the architecture otherwise allows even between two reads of
// the counter.
inline std::uint64_t read_counter() noexcept {
  std::uint64_t v = 0;
  asm volatile("isb\n\tmrs %0, cntvct_el0" : "=r"(v)::"memory");
  return v;
}

struct Hardware {
  static constexpr int source = VELK_CLOCK_FAST_VIRTUAL_COUNTER;

  static std::uint64_t frequency() noexcept {
    std::uint64_t f = 0;
    asm volatile("mrs %0, cntfrq_el0" : "=r"(f));
    return f;
  }
  // Firmware must set CNTFRQ_EL0; a zero means it did not.
  static bool usable() noexcept { return frequency() != 0; }
  static std::uint64_t ticks() noexcept { return read_counter(); }
  static double nominal_ns_per_tick() noexcept { return 1e9 / static_cast<double>(frequency()); }
  static int gettime(timespec& t) noexcept { return ::clock_gettime(CLOCK_MONOTONIC, &t); }
  static void pause(std::uint64_t ns) noexcept { sleep_ns(ns); }
};

#else

// No counter of our own here (or the fallback forced at build time): today's
// clock, decided without touching any hardware.
inline std::uint64_t read_counter() noexcept { return 0; }

struct Hardware {
  static constexpr int source = VELK_CLOCK_FAST_MONOTONIC;
  static bool usable() noexcept { return false; }
  static std::uint64_t ticks() noexcept { return 0; }
  static double nominal_ns_per_tick() noexcept { return 0; }
  static int gettime(timespec&) noexcept { return -1; }
  static void pause(std::uint64_t) noexcept {}
};

#endif

[[nodiscard]] inline std::uint64_t word() noexcept {
  Hardware hw;
  return fast::word_in_force(state, hw);
}

// Today's clock behind the fast members: out of line, so that the
// counter's path keeps nothing across a call it does not make.
[[nodiscard, gnu::noinline, gnu::cold]] velk_clock_result monotonic_count(std::uint64_t from) noexcept {
  const velk_clock_result now = velk_clock_elapsed_ns();
  if (!now.ok) return now;
  return {now.ns - from, true};
}

}  // namespace

extern "C" {

int velk_clock_fast_source(void) noexcept { return fast::source_of(word()); }

velk_clock_result velk_clock_fast_ticks(void) noexcept {
  if (fast::source_of(word()) == VELK_CLOCK_FAST_MONOTONIC) [[unlikely]] return velk_clock_elapsed_ns();
  return {read_counter(), true};
}

velk_clock_result velk_clock_fast_count_ns(std::uint64_t from) noexcept {
  const std::uint64_t w = word();
  if (fast::source_of(w) == VELK_CLOCK_FAST_MONOTONIC) [[unlikely]] return monotonic_count(from);
  return {fast::to_ns(read_counter() - from, w), true};
}

std::uint64_t velk_clock_fast_ticks_ns(std::uint64_t ticks) noexcept { return fast::to_ns(ticks, word()); }

}  // extern "C"
