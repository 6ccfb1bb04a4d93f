// The fast counter when the system's clock_gettime fails (the fault shim is
// linked ahead of the C library): a calibration that cannot read the
// monotonic clock chooses today's clock, which then fails and recovers as
// today's clock does.
#include <velk/clock.h>
#include <velk/clock.hpp>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string_view>

extern "C" int velk_clock_fault_failures(void);

namespace {

// Nothing else in this program uses the fast counter, so this test's first
// call is the one that calibrates (a library that calibrated at load, while
// the clock still worked, would report its counter here instead).
TEST(FastCounterFault, FailedReadWhileCalibratingKeepsTodaysClock) {
  const int failures = velk_clock_fault_failures();
  setenv("VELK_CLOCK_FAULT", "gettime", 1);
  const velk_clock::Fast_source source = velk_clock::fast_source();
  const velk_clock_result ticks = velk_clock_fast_ticks();
  const velk_clock_result count = velk_clock_fast_count_ns(0);
  bool threw = false;
  try {
    (void)velk_clock::fast_counter();
  } catch (const velk::System_error& e) {
    threw = true;
    EXPECT_EQ(std::string_view{e.what()}, "Velk_clock: clock_gettime () failed");
  }
  unsetenv("VELK_CLOCK_FAULT");
  ASSERT_GT(velk_clock_fault_failures(), failures) << "the fault shim is not in place";

  EXPECT_EQ(source, velk_clock::Fast_source::monotonic);
  EXPECT_FALSE(ticks.ok);
  EXPECT_EQ(ticks.ns, 0U);
  EXPECT_FALSE(count.ok);
  EXPECT_TRUE(threw);

  // The clock works again: the choice stands, and it is today's clock.
  EXPECT_EQ(velk_clock::fast_source(), velk_clock::Fast_source::monotonic);
  const std::uint64_t before = velk_clock::elapsed_ns();
  const std::uint64_t t = velk_clock::fast_ticks();
  const std::uint64_t after = velk_clock::elapsed_ns();
  EXPECT_LE(before, t);
  EXPECT_LE(t, after);
  EXPECT_EQ(velk_clock::fast_span(12345), velk::Span{12345});
}

}  // namespace
