// Every operator on spans, timestamps and deadlines at the edges of the
// range (0, 1, longest - 1, longest; earliest, latest), in one table: each
// gives the exact result or stops at the bound that keeps budgets and
// deadlines right.
#include <velk/velk.hpp>

#include "values.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <limits>

namespace test_operators {

using velk::Deadline;
using velk::Span;
using velk::Timestamp;

using namespace velk_test;
// Kept unsigned so that it can stand in the same column as the other expected counts; it is where
// to_chrono stops.
constexpr auto max_i64 = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());

constexpr Span s(std::uint64_t ns) { return Span{ns}; }
constexpr Timestamp t(std::uint64_t ns) { return Timestamp{ns}; }
// The two overloads bring spans and timestamps down to raw counts, so that one table can hold
// results of both types and compare them as plain integers.
constexpr std::uint64_t n(Span v) { return Span::to_uint64_ns(v); }
constexpr std::uint64_t n(Timestamp v) { return velk::to_uint64_ns(v); }

// The left operand is taken by value: the compound operator then works on a copy, and constants
// such as Span::longest can be passed straight from a table row.
Span plus_assign(Span a, Span b) {
  a += b;
  return a;
}
Timestamp plus_assign(Timestamp a, Span b) {
  a += b;
  return a;
}
Timestamp minus_assign(Timestamp a, Span b) {
  a -= b;
  return a;
}

// The rows show three ways of meeting the edge. Sums and differences clamp, products wrap, so
// longest * 2 is 2^65 - 2 modulo 2^64, which is max64 - 1, and division has answers of its own: by
// zero it gives the largest value, a remainder by zero gives back the dividend, and a negative
// divisor gives 0.
TEST(OperatorsTest, EveryOperatorAtTheEdges) {
  struct Case {
    // A label can repeat for different operand types: "1 - 1" stands once for a span taken from a
    // timestamp and once for two timestamps. The group a row sits in tells them apart.
    const char* expression;
    std::uint64_t got;
    std::uint64_t want;
  };
  // The operators run while this table is being built; the loop after it just compares the stored
  // counts. An operator that crashed would therefore do so before any label is traced.
  const Case cases[] = {
      // Span + Span and +=: the sum, clamped to longest.
      {"0 + 0", n(s(0) + s(0)), 0},
      {"0 + longest", n(s(0) + Span::longest), max64},
      {"1 + longest-1", n(s(1) + s(max64 - 1)), max64},
      {"1 + longest", n(s(1) + Span::longest), max64},
      {"longest-1 + 1", n(s(max64 - 1) + s(1)), max64},
      {"longest-1 + longest-1", n(s(max64 - 1) + s(max64 - 1)), max64},
      {"longest + longest", n(Span::longest + Span::longest), max64},
      {"2^63 + 2^63-1", n(s(two63) + s(two63 - 1)), max64},
      {"2^63 + 2^63", n(s(two63) + s(two63)), max64},
      {"longest-2 + 1", n(s(max64 - 2) + s(1)), max64 - 1},
      {"longest += 1", n(plus_assign(Span::longest, s(1))), max64},
      {"longest-1 += 0", n(plus_assign(s(max64 - 1), s(0))), max64 - 1},
      {"1 += 1", n(plus_assign(s(1), s(1))), 2},
      // Span::add beside it: modulo 2^64.
      {"add(longest, 1)", n(Span::add(Span::longest, s(1))), 0},
      // n * s and s * n: the modular product.
      {"longest * 1", n(Span::longest * 1), max64},
      {"longest * 2", n(Span::longest * 2), max64 - 1},
      {"1 * longest", n(1 * Span::longest), max64},
      {"-1 * 1", n(-1 * s(1)), max64},
      {"0 * longest", n(0 * Span::longest), 0},
      // s / count, a / b, a % b.
      {"longest / 1", n(Span::longest / 1), max64},
      {"longest / 2", n(Span::longest / 2), max64 / 2},
      {"1 / 0", n(s(1) / 0), max64},
      {"longest / -1", n(Span::longest / -1), 0},
      {"longest / longest", Span::longest / Span::longest, 1},
      {"longest-1 / longest", s(max64 - 1) / Span::longest, 0},
      {"1 / 0ns", s(1) / s(0), max64},
      {"longest % longest-1", n(Span::longest % s(max64 - 1)), 1},
      {"longest % 0", n(Span::longest % s(0)), max64},
      // Timestamp + Span and +=: clamped to latest.
      {"earliest + 0", n(velk::earliest + s(0)), 0},
      {"earliest + longest", n(velk::earliest + Span::longest), max64},
      {"1 + longest", n(t(1) + Span::longest), max64},
      {"1 + longest-1", n(t(1) + s(max64 - 1)), max64},
      {"2 + longest-1", n(t(2) + s(max64 - 1)), max64},
      {"latest-1 + 1", n(t(max64 - 1) + s(1)), max64},
      {"latest + 1", n(velk::latest + s(1)), max64},
      {"latest + 0", n(velk::latest + s(0)), max64},
      {"latest-2 + 1", n(t(max64 - 2) + s(1)), max64 - 1},
      {"latest += 1", n(plus_assign(velk::latest, s(1))), max64},
      {"1 += 1", n(plus_assign(t(1), s(1))), 2},
      // Timestamp - Span and -=: clamped to earliest.
      {"earliest - 1", n(velk::earliest - s(1)), 0},
      {"1 - 1", n(t(1) - s(1)), 0},
      {"1 - 2", n(t(1) - s(2)), 0},
      {"latest - longest", n(velk::latest - Span::longest), 0},
      {"latest - longest-1", n(velk::latest - s(max64 - 1)), 1},
      {"latest-1 - longest", n(t(max64 - 1) - Span::longest), 0},
      {"2 - 1", n(t(2) - s(1)), 1},
      {"earliest -= 1", n(minus_assign(velk::earliest, s(1))), 0},
      {"latest -= 1", n(minus_assign(velk::latest, s(1))), max64 - 1},
      // Timestamp - Timestamp: the time since, zero when earlier.
      {"latest - earliest", n(velk::latest - velk::earliest), max64},
      {"earliest - latest", n(velk::earliest - velk::latest), 0},
      {"latest - latest-1", n(velk::latest - t(max64 - 1)), 1},
      {"latest-1 - latest", n(t(max64 - 1) - velk::latest), 0},
      {"1 - earliest", n(t(1) - velk::earliest), 1},
      {"earliest - 1", n(velk::earliest - t(1)), 0},
      {"1 - 1", n(t(1) - t(1)), 0},
      // Deadline::remaining: zero once passed, longest for never.
      {"remaining(1, at 0)", n(Deadline{t(1)}.remaining(velk::earliest)), 1},
      {"remaining(1, at 1)", n(Deadline{t(1)}.remaining(t(1))), 0},
      {"remaining(1, at 2)", n(Deadline{t(1)}.remaining(t(2))), 0},
      {"remaining(earliest, at latest)", n(Deadline{velk::earliest}.remaining(velk::latest)), 0},
      {"remaining(latest-1, at earliest)", n(Deadline{t(max64 - 1)}.remaining(velk::earliest)), max64 - 1},
      {"remaining(latest-1, at latest)", n(Deadline{t(max64 - 1)}.remaining(velk::latest)), 0},
      {"remaining(never, at earliest)", n(velk::never.remaining(velk::earliest)), max64},
      {"remaining(never, at latest-1)", n(velk::never.remaining(t(max64 - 1))), max64},
      {"remaining(never, at latest)", n(velk::never.remaining(velk::latest)), max64},
      // to_chrono: exact below 2^63, clamped from there on.
      {"to_chrono(0)", static_cast<std::uint64_t>(velk::to_chrono(s(0)).count()), 0},
      {"to_chrono(1)", static_cast<std::uint64_t>(velk::to_chrono(s(1)).count()), 1},
      {"to_chrono(2^63-2)", static_cast<std::uint64_t>(velk::to_chrono(s(two63 - 2)).count()), two63 - 2},
      {"to_chrono(2^63-1)", static_cast<std::uint64_t>(velk::to_chrono(s(two63 - 1)).count()), max_i64},
      {"to_chrono(2^63)", static_cast<std::uint64_t>(velk::to_chrono(s(two63)).count()), max_i64},
      {"to_chrono(longest-1)", static_cast<std::uint64_t>(velk::to_chrono(s(max64 - 1)).count()), max_i64},
      {"to_chrono(longest)", static_cast<std::uint64_t>(velk::to_chrono(Span::longest).count()), max_i64},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expression);
    EXPECT_EQ(c.got, c.want);
  }
}

// A deadline counts as expired from the very nanosecond it names. The poll timeout rounds up to
// whole milliseconds, 1000001 ns giving 2, since rounding down would wake the caller before the
// deadline. Distant deadlines stop at the largest int, and never gives -1, which poll() takes as
// waiting without limit.
TEST(OperatorsTest, DeadlinesExpireAndPollAtTheEdges) {
  struct Case {
    const char* deadline;
    Deadline d;
    Timestamp now;
    // False for never even when now is latest, although no later time can be represented.
    bool expired;
    int poll_ms;
  };
  const Case cases[] = {
      {"1 at 0", Deadline{t(1)}, velk::earliest, false, 1},
      {"1 at 1", Deadline{t(1)}, t(1), true, 0},
      {"earliest at earliest", Deadline{velk::earliest}, velk::earliest, true, 0},
      {"1ms at 0", Deadline{t(1000000)}, velk::earliest, false, 1},
      {"1ms+1 at 0", Deadline{t(1000001)}, velk::earliest, false, 2},
      {"latest-1 at latest-1", Deadline{t(max64 - 1)}, t(max64 - 1), true, 0},
      {"latest-1 at earliest", Deadline{t(max64 - 1)}, velk::earliest, false, std::numeric_limits<int>::max()},
      {"never at earliest", velk::never, velk::earliest, false, -1},
      {"never at latest", velk::never, velk::latest, false, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.deadline);
    EXPECT_EQ(c.d.expired(c.now), c.expired);
    EXPECT_EQ(velk::poll_timeout_ms(c.d, c.now), c.poll_ms);
  }
  // A "never" timeout plus a grace period stays never; std::min picks the
  // sooner deadline.
  const Timestamp now = t(1000);
  // Both sums have to clamp for this to hold. If the inner one wrapped, longest + 100000000 would
  // be 99999999, and a timeout meant to last forever would end about 100 ms after now.
  EXPECT_EQ(Deadline{now + (Span::longest + s(100000000))}, velk::never);
  // std::min compares with operator<, so never has to order after ordinary deadlines; here 1000 +
  // 1 = 1001 wins.
  EXPECT_EQ(std::min(velk::never, Deadline{now + s(1)}), Deadline{t(1001)});
  // With a wrapping sum the right side would be 999, earlier than now itself, and the comparison
  // would turn round.
  EXPECT_LT(now + s(1), now + Span::longest);
}

}  // namespace test_operators
