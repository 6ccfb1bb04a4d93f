// Timestamps and Steady_clock time points convert exactly where both hold
// the value; past that a time point clamps to its maximum and a timestamp
// says none.
#include <velk/clock.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>

namespace {

using velk::Span;
using velk::Timestamp;
using velk_clock::Steady_clock;

constexpr std::uint64_t two63 = std::uint64_t{1} << 63;

static_assert(velk_clock::to_time_point(Timestamp{5}) == Steady_clock::time_point{std::chrono::nanoseconds{5}});
static_assert(velk_clock::to_timestamp(Steady_clock::time_point{}) == std::optional{velk::earliest});
static_assert(noexcept(velk_clock::to_time_point(velk::latest)));

TEST(TimePointTest, ConvertsExactlyOrClamps) {
  using std::chrono::nanoseconds;
  struct Case {
    std::uint64_t ns;
    bool fits;
  };
  const Case cases[] = {{0, true}, {1, true}, {two63 - 1, true}, {two63, false}, {std::numeric_limits<std::uint64_t>::max(), false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ns);
    const Steady_clock::time_point p = velk_clock::to_time_point(Timestamp{c.ns});
    if (c.fits) {
      EXPECT_EQ(static_cast<std::uint64_t>(p.time_since_epoch().count()), c.ns);
      EXPECT_EQ(velk_clock::to_timestamp(p), std::optional{Timestamp{c.ns}});
    } else {
      EXPECT_EQ(p, Steady_clock::time_point::max());
    }
  }
  // The deadline that never passes is the latest time point, not one in the past.
  EXPECT_EQ(velk_clock::to_time_point(velk::latest), Steady_clock::time_point::max());
  EXPECT_GT(velk_clock::to_time_point(velk::latest), Steady_clock::now());
  EXPECT_EQ(velk_clock::to_timestamp(Steady_clock::time_point{nanoseconds{-1}}), std::nullopt);
  EXPECT_EQ(velk_clock::to_timestamp(Steady_clock::time_point::min()), std::nullopt);
  EXPECT_EQ(velk_clock::to_timestamp(Steady_clock::time_point::max()), std::optional{Timestamp{two63 - 1}});
}

TEST(TimePointTest, AgreesWithTheClock) {
  const Timestamp before = velk_clock::now();
  const Steady_clock::time_point p = Steady_clock::now();
  const Timestamp after = velk_clock::now();
  const std::optional<Timestamp> t = velk_clock::to_timestamp(p);
  ASSERT_TRUE(t.has_value());
  EXPECT_LE(before, *t);
  EXPECT_LE(*t, after);
  EXPECT_EQ(velk_clock::to_time_point(*t), p);
}

}  // namespace
