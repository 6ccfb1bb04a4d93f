// Elapsed time counts from the library's load, not from the first call: a
// process that loads libvelk_clock, waits, and only then reads elapsed time
// sees the wait in its first reading.  This program does not link the
// library; it loads it with dlopen, so that it knows when the load happened.
#include "build_paths.hpp"

#include <velk/clock.h>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdint>
#include <ctime>

namespace {

std::uint64_t raw_now_ns() {
  timespec t{};
  EXPECT_EQ(clock_gettime(CLOCK_MONOTONIC, &t), 0);
  return static_cast<std::uint64_t>(t.tv_sec) * 1000000000U + static_cast<std::uint64_t>(t.tv_nsec);
}

// Waits until at least ns have passed on the monotonic clock since from.
void wait_until(std::uint64_t from, std::uint64_t ns) {
  while (raw_now_ns() - from < ns) {
    const timespec nap{0, 5000000};  // 5 ms
    nanosleep(&nap, nullptr);
  }
}

TEST(ClockDlopen, FirstElapsedReadingCountsFromTheLoad) {
  // Not loaded yet: the program does not link it, and nothing loaded it.
  ASSERT_EQ(dlopen(velk_test::build::clock_library, RTLD_NOW | RTLD_NOLOAD), nullptr) << "already loaded";

  const std::uint64_t before_load = raw_now_ns();
  void* const library = dlopen(velk_test::build::clock_library, RTLD_NOW | RTLD_LOCAL);
  const std::uint64_t after_load = raw_now_ns();
  ASSERT_NE(library, nullptr) << dlerror();
  // dlsym gives an object pointer; POSIX has it convert to a function's.
  const auto elapsed = reinterpret_cast<decltype(&velk_clock_elapsed_ns)>(dlsym(library, "velk_clock_elapsed_ns"));
  ASSERT_NE(elapsed, nullptr) << dlerror();

  constexpr std::uint64_t wait_ns = 100000000;  // 100 ms
  wait_until(after_load, wait_ns);
  const std::uint64_t before_call = raw_now_ns();
  const velk_clock_result first = elapsed();
  const std::uint64_t after_call = raw_now_ns();

  ASSERT_TRUE(first.ok);
  // The start lies within the load and the reading within the call, so
  // the first reading is bracketed by what the two pairs allow; taken at
  // the first call instead, it would be almost nothing.
  EXPECT_GE(first.ns, wait_ns);
  EXPECT_GE(first.ns, before_call - after_load);
  EXPECT_LE(first.ns, after_call - before_load);
  // Later readings count from the same start.
  const velk_clock_result second = elapsed();
  const std::uint64_t after_second = raw_now_ns();
  ASSERT_TRUE(second.ok);
  EXPECT_GE(second.ns, first.ns);
  EXPECT_LE(second.ns, after_second - before_load);
}

}  // namespace
