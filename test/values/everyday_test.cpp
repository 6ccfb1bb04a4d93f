// The operations beside the wrapping arithmetic: checked and saturating
// arithmetic, division, deadlines, rounding, timespec, hashing.  Each table
// walks the edges: 0, 1, longest, zero and negative divisors and factors.
#include <velk/velk.hpp>

#include "values.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <concepts>
#include <cstdint>
#include <ctime>
#include <functional>
#include <limits>
#include <optional>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>

namespace test_everyday {

using namespace velk_test;

// What must not compile, and what must.
template <class A, class B>
concept Multipliable = requires(A a, B b) { a * b; } || requires(A a, B b) { b * a; };
template <class A, class B>
concept Divisible = requires(A a, B b) { a / b; };
template <class A, class B>
concept Comparable = requires(A a, B b) { a == b; } || requires(A a, B b) { a != b; } ||
                     requires(A a, B b) { a < b; } || requires(A a, B b) { a <= b; } ||
                     requires(A a, B b) { a > b; } || requires(A a, B b) { a >= b; } ||
                     requires(A a, B b) { a <=> b; };
template <class A, class B>
concept Orderable = requires(A a, B b) { a < b; } || requires(A a, B b) { a <= b; } ||
                    requires(A a, B b) { a > b; } || requires(A a, B b) { a >= b; } ||
                    requires(A a, B b) { a <=> b; };
template <class A, class B>
concept Subtractable = requires(A a, B b) { a - b; } || requires(A a, B b) { a -= b; };
template <class D, class N>
concept Remaining_callable = requires(D d, N n) { velk::remaining(d, n); };
template <class T>
concept Hashable = requires(T v) {
  { std::hash<T>{}(v) } -> std::same_as<std::size_t>;
};

static_assert(velk::Count<int> && velk::Count<std::int64_t> && velk::Count<std::uint64_t> && velk::Count<short>);
static_assert(velk::Count<unsigned> && velk::Count<long long> && velk::Count<const int>);
static_assert(!velk::Count<double> && !velk::Count<float> && !velk::Count<long double>);
static_assert(!velk::Count<bool> && !velk::Count<char> && !velk::Count<char8_t> && !velk::Count<wchar_t>);
static_assert(!velk::Count<char16_t> && !velk::Count<char32_t> && !velk::Count<Span>);
// signed and unsigned char are standard integer types, and counts; the
// character types are not, std::int8_t and std::uint8_t are.
static_assert(velk::Count<signed char> && velk::Count<unsigned char> && velk::Count<std::int8_t>);
static_assert(velk::Count<std::uint8_t> && velk::Count<const signed char>);
static_assert(Multipliable<Span, std::int8_t> && Multipliable<Span, std::uint8_t> && Divisible<Span, std::int8_t>);
// Signed chars widen with their sign, unsigned ones without: 255 is not -1.
static_assert(1_s * std::int8_t{3} == 3_s && std::uint8_t{255} * 1_ns == 255_ns);
static_assert(std::int8_t{-1} * 1_ns == Span::longest && std::int8_t{-128} * 1_s == -128 * 1_s);
static_assert(1_s / std::int8_t{-1} == Span::zero && 1_s / std::uint8_t{200} == 5_ms && 1_s / std::int8_t{0} == Span::longest);
static_assert(Span::saturating_mul(std::int8_t{-3}, 1_s) == Span::zero && Span::checked_mul(std::uint8_t{200}, 1_s) == std::optional{200_s});
static_assert(Span::checked_mul(std::int8_t{-1}, 1_s) == std::nullopt && Span::checked_div(1_s, std::int8_t{-2}) == std::nullopt);
#ifdef __SIZEOF_INT128__
// Integral under -std=gnu++20, and still no count: it would be cut to 64 bits.
__extension__ using Int128 = __int128;
__extension__ using Uint128 = unsigned __int128;
static_assert(!velk::Count<Int128> && !velk::Count<Uint128> && !Multipliable<Span, Int128> && !Divisible<Span, Uint128>);
#endif
// Spans do not subtract; timestamps do, into a span, and move by spans into
// timestamps (clamped), never into an optional.
static_assert(!Subtractable<Span, Span> && Subtractable<Timestamp, Timestamp> && Subtractable<Timestamp, Span>);
static_assert(std::is_same_v<decltype(Timestamp{} - Timestamp{}), Span>);
static_assert(std::is_same_v<decltype(Timestamp{} + 1_s), Timestamp> && std::is_same_v<decltype(Timestamp{} - 1_s), Timestamp>);
static_assert(std::is_same_v<decltype(velk::to_chrono(1_s)), std::chrono::nanoseconds>);
// The deadline and the time it is read at cannot change places.
static_assert(Remaining_callable<velk::Deadline, Timestamp> && !Remaining_callable<Timestamp, velk::Deadline>);
static_assert(!Remaining_callable<Timestamp, Timestamp> && !std::is_convertible_v<Timestamp, velk::Deadline>);
// A deadline does not subtract: d.remaining(now) says which is which.
static_assert(!Subtractable<velk::Deadline, Timestamp> && !Subtractable<Timestamp, velk::Deadline>);
static_assert(!Subtractable<velk::Deadline, velk::Deadline>);
static_assert(Multipliable<Span, int> && Multipliable<Span, std::uint64_t> && Multipliable<Span, short>);
static_assert(!Multipliable<Span, double> && !Multipliable<Span, float> && !Multipliable<Span, bool>);
static_assert(!Multipliable<Span, char> && !Multipliable<Span, Span> && !Multipliable<Timestamp, int>);
static_assert(Divisible<Span, int> && Divisible<Span, std::uint64_t> && Divisible<Span, Span>);
static_assert(!Divisible<Span, double> && !Divisible<Span, bool> && !Divisible<int, Span>);
static_assert(!Divisible<Timestamp, int> && !Divisible<Timestamp, Span>);
static_assert(std::is_same_v<decltype(1_s / 1_ms), std::uint64_t> && std::is_same_v<decltype(1_s % 1_ms), Span>);
// A deadline that may not exist never compares with a value.
static_assert(!Comparable<Timestamp, std::optional<Timestamp>> && !Comparable<std::optional<Timestamp>, Timestamp>);
static_assert(!Comparable<Span, std::optional<Span>> && !Comparable<std::optional<Span>, Span>);
// Two optionals are equal or not, but never ordered: a none would sort first.
static_assert(!Orderable<std::optional<Span>, std::optional<Span>> && !Orderable<std::optional<Timestamp>, std::optional<Timestamp>>);
static_assert(std::equality_comparable<std::optional<Span>> && std::equality_comparable<std::optional<Timestamp>>);
static_assert(Comparable<Timestamp, Timestamp> && Comparable<Span, Span>);
static_assert(Hashable<Span> && Hashable<Timestamp>);

// Literals with a decimal fraction, read exactly from their digits.
static_assert(1.5_ms == 1500_us && 0.25_s == 250_ms && 1.05_us == 1050_ns && 1'000.5_us == 1000500_ns);
static_assert(1.5_h == 90_min && 0.5_d == 12_h && 1._s == 1_s && .5_s == 500_ms && 1.50_ms == 1500_us);
static_assert(0.1_min == 6_s && 0.000000001_s == 1_ns && 0.0_s == Span::zero && 0.1_d == Span{8640000000000});
static_assert(18446744073.709551615_s == Span::longest && 584.5_d > 584_d && 0.000001_d == Span{86400000});

// Everything new is a constant expression, and cannot throw.
static_assert(Span::checked_add(Span::longest, 1_ns) == std::nullopt);
static_assert(Span::saturating_mul(-3, 1_s) == Span::zero);
static_assert(1_s / 3 == Span{333333333} && 10_ms / 3_ms == 3 && 10_ms % 3_ms == 1_ms);
static_assert(velk::remaining(velk::never, velk::earliest) == Span::longest);
static_assert(velk::floor(1234567_ns, 1_ms) == 1_ms && velk::ceil(1234567_ns, 1_ms) == 2_ms);
static_assert(velk::to_uint64_ns(1_us) == 1000 && Span::of_timespec(velk::to_timespec(1_s)) == std::optional{1_s});
static_assert(noexcept(Span::checked_mul(1, 1_s)) && noexcept(1_s / 0) && noexcept(velk::round(1_s, 0_ns)));
// (A string_view, not a literal: making a string_view from a pointer may
// throw as far as the standard says, and libc++ says so.)
static_assert(noexcept(std::hash<Span>{}(1_s)) && noexcept(Span::parse(std::string_view{})));

Span s(std::uint64_t ns) { return Span{ns}; }
Timestamp t(std::uint64_t ns) { return Timestamp{ns}; }

using Maybe = std::optional<std::uint64_t>;
constexpr Maybe none = std::nullopt;

std::optional<std::uint64_t> raw(std::optional<Span> o) {
  return o ? Maybe{Span::to_uint64_ns(*o)} : std::nullopt;
}

TEST(CheckedTest, AnswersNoneOutsideTheRange) {
  struct Case {
    const char* op;
    std::optional<Span> got;
    Maybe want;
  };
  const Case cases[] = {
      {"add 0 0", Span::checked_add(Span::zero, Span::zero), 0},
      {"add longest 0", Span::checked_add(Span::longest, Span::zero), max64},
      {"add longest 1", Span::checked_add(Span::longest, Span::one), none},
      {"add 1 longest", Span::checked_add(Span::one, Span::longest), none},
      {"add longest-1 1", Span::checked_add(s(max64 - 1), Span::one), max64},
      {"add 2^63 2^63", Span::checked_add(s(two63), s(two63)), none},
      {"add 2^63 2^63-1", Span::checked_add(s(two63), s(two63 - 1)), max64},
      {"sub 0 0", Span::checked_sub(Span::zero, Span::zero), 0},
      {"sub 0 1", Span::checked_sub(Span::zero, Span::one), none},
      {"sub 1 1", Span::checked_sub(Span::one, Span::one), 0},
      {"sub longest longest", Span::checked_sub(Span::longest, Span::longest), 0},
      {"sub longest-1 longest", Span::checked_sub(s(max64 - 1), Span::longest), none},
      {"sub 1s 2s", Span::checked_sub(1_s, 2_s), none},
      {"mul 0 longest", Span::checked_mul(0, Span::longest), 0},
      {"mul 1 longest", Span::checked_mul(1, Span::longest), max64},
      {"mul 2 longest", Span::checked_mul(2, Span::longest), none},
      {"mul 2 2^63-1", Span::checked_mul(2, s(two63 - 1)), max64 - 1},
      {"mul 2 2^63", Span::checked_mul(2, s(two63)), none},
      {"mul 3 6148914691236517205", Span::checked_mul(3, s(6148914691236517205U)), max64},
      {"mul 3 6148914691236517206", Span::checked_mul(3, s(6148914691236517206U)), none},
      {"mul 2^32 2^32", Span::checked_mul(std::uint64_t{1} << 32, s(std::uint64_t{1} << 32)), none},
      {"mul 2^32 2^32-1", Span::checked_mul(std::uint64_t{1} << 32, s((std::uint64_t{1} << 32) - 1)),
       max64 - ((std::uint64_t{1} << 32) - 1)},
      {"mul max64 1", Span::checked_mul(max64, Span::one), max64},
      {"mul max64 0", Span::checked_mul(max64, Span::zero), 0},
      {"mul INT64_MAX 2", Span::checked_mul(max_i64, s(2)), max64 - 1},
      {"mul INT64_MAX 3", Span::checked_mul(max_i64, s(3)), none},
      {"mul -1 0", Span::checked_mul(-1, Span::zero), 0},
      {"mul INT64_MIN 0", Span::checked_mul(min_i64, Span::zero), 0},
      {"mul -1 1", Span::checked_mul(-1, Span::one), none},
      {"mul -1 1s", Span::checked_mul(-1, 1_s), none},
      {"mul INT64_MIN 1", Span::checked_mul(min_i64, Span::one), none},
      {"mul short 7 1s", Span::checked_mul(short{7}, 1_s), 7000000000},
      {"div 1s 3", Span::checked_div(1_s, 3), 333333333},
      {"div longest 1", Span::checked_div(Span::longest, 1), max64},
      {"div longest max64", Span::checked_div(Span::longest, max64), 1},
      {"div 0 5", Span::checked_div(Span::zero, 5), 0},
      {"div 1s 0", Span::checked_div(1_s, 0), none},
      {"div 0 0", Span::checked_div(Span::zero, 0), none},
      {"div 1s 0u", Span::checked_div(1_s, 0U), none},
      {"div 1s -1", Span::checked_div(1_s, -1), none},
      {"div 0 -1", Span::checked_div(Span::zero, -1), none},
      {"div 1s INT64_MIN", Span::checked_div(1_s, min_i64), none},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.op);
    EXPECT_EQ(raw(c.got), c.want);
  }
}

TEST(SaturatingTest, ClampsToZeroOrLongest) {
  struct Case {
    const char* op;
    Span got;
    std::uint64_t want;
  };
  const Case cases[] = {
      {"add 0 0", Span::saturating_add(Span::zero, Span::zero), 0},
      {"add longest 1", Span::saturating_add(Span::longest, Span::one), max64},
      {"add longest longest", Span::saturating_add(Span::longest, Span::longest), max64},
      {"add longest-1 1", Span::saturating_add(s(max64 - 1), Span::one), max64},
      {"add 2^63 2^63", Span::saturating_add(s(two63), s(two63)), max64},
      {"add 1 2", Span::saturating_add(s(1), s(2)), 3},
      {"sub 0 1", Span::saturating_sub(Span::zero, Span::one), 0},
      {"sub 1s 2s", Span::saturating_sub(1_s, 2_s), 0},
      {"sub 2s 1s", Span::saturating_sub(2_s, 1_s), 1000000000},
      {"sub longest longest", Span::saturating_sub(Span::longest, Span::longest), 0},
      {"sub longest 0", Span::saturating_sub(Span::longest, Span::zero), max64},
      {"mul 2 longest", Span::saturating_mul(2, Span::longest), max64},
      {"mul 2 2^63", Span::saturating_mul(2, s(two63)), max64},
      {"mul 2 2^63-1", Span::saturating_mul(2, s(two63 - 1)), max64 - 1},
      {"mul max64 max64", Span::saturating_mul(max64, Span::longest), max64},
      {"mul 0 longest", Span::saturating_mul(0, Span::longest), 0},
      {"mul -1 1s", Span::saturating_mul(-1, 1_s), 0},
      {"mul -1 0", Span::saturating_mul(-1, Span::zero), 0},
      {"mul INT64_MIN longest", Span::saturating_mul(min_i64, Span::longest), 0},
      {"mul INT64_MAX 3", Span::saturating_mul(max_i64, s(3)), max64},
      {"mul 3 1s", Span::saturating_mul(3, 1_s), 3000000000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.op);
    EXPECT_EQ(Span::to_uint64_ns(c.got), c.want);
  }
}

TEST(MultiplyTest, AnyIntegerTypeWrapsAsBefore) {
  // The meaning of * is unchanged: (n * s) modulo 2^64, n widened with its sign.
  EXPECT_EQ(-1 * 1_us, s(max64 - 999));
  EXPECT_EQ(long{-1} * 1_us, s(max64 - 999));
  EXPECT_EQ(short{-2} * s(3), s(max64 - 5));
  EXPECT_EQ(3U * 1_s, 3_s);
  EXPECT_EQ(max64 * Span::longest, s(1));
  EXPECT_EQ(Span::longest * 2L, s(max64 - 1));
  EXPECT_EQ(std::uint16_t{65535} * 1_ns, s(65535));
}

TEST(DivisionTest, CountsSpansAndRemaindersWithStatedZeroDivisors) {
  struct Case {
    const char* op;
    Span got;
    std::uint64_t want;
  };
  const Case cases[] = {
      {"1s / 3", 1_s / 3, 333333333},
      {"1s / 3u", 1_s / 3U, 333333333},
      {"longest / 1", Span::longest / 1, max64},
      {"longest / 2", Span::longest / 2, max64 / 2},
      {"longest / max64", Span::longest / max64, 1},
      {"longest-1 / max64", s(max64 - 1) / max64, 0},
      {"0 / 7", Span::zero / 7, 0},
      {"1 / 2", Span::one / 2, 0},
      {"longest / INT64_MAX", Span::longest / max_i64, 2},
      // A zero count: longest, for every span.
      {"1s / 0", 1_s / 0, max64},
      {"0 / 0", Span::zero / 0, max64},
      {"longest / 0u", Span::longest / 0U, max64},
      // A negative count: zero.
      {"1s / -1", 1_s / -1, 0},
      {"longest / INT64_MIN", Span::longest / min_i64, 0},
      {"0 / -5", Span::zero / -5, 0},
      // Remainders; a zero divisor leaves the span.
      {"10ms % 3ms", 10_ms % 3_ms, 1000000},
      {"longest % 1s", Span::longest % 1_s, max64 % 1000000000},
      {"1s % longest", 1_s % Span::longest, 1000000000},
      {"longest % longest", Span::longest % Span::longest, 0},
      {"0 % 1", Span::zero % Span::one, 0},
      {"1s % 0", 1_s % Span::zero, 1000000000},
      {"0 % 0", Span::zero % Span::zero, 0},
      {"longest % 0", Span::longest % Span::zero, max64},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.op);
    EXPECT_EQ(Span::to_uint64_ns(c.got), c.want);
  }
  struct Count_case {
    const char* op;
    std::uint64_t got;
    std::uint64_t want;
  };
  const Count_case counts[] = {
      {"10ms / 3ms", 10_ms / 3_ms, 3},
      {"1min / 1s", 1_min / 1_s, 60},
      {"longest / 1", Span::longest / Span::one, max64},
      {"longest / longest", Span::longest / Span::longest, 1},
      {"1s / longest", 1_s / Span::longest, 0},
      {"0 / 1", Span::zero / Span::one, 0},
      {"1s / 0", 1_s / Span::zero, max64},
      {"0 / 0", Span::zero / Span::zero, max64},
  };
  for (const auto& c : counts) {
    SCOPED_TRACE(c.op);
    EXPECT_EQ(c.got, c.want);
  }
  // (a / b) * b + a % b == a, in wrapping arithmetic, zero divisors included.
  const std::uint64_t values[] = {0, 1, 2, 3, 999, 1000000007, two63 - 1, two63, max64 - 1, max64};
  for (const auto a : values) {
    for (const auto b : values) {
      SCOPED_TRACE(testing::Message() << a << " / " << b);
      EXPECT_EQ((s(a) / s(b)) * s(b) + s(a) % s(b), s(a));
    }
  }
}

TEST(DeadlineTest, SaturatesAndCountsDownToZero) {
  struct Case {
    const char* op;
    Timestamp got;
    std::uint64_t want;
  };
  const Case cases[] = {
      {"earliest + longest", velk::saturating_add_span(velk::earliest, Span::longest), max64},
      {"1 + longest", velk::saturating_add_span(t(1), Span::longest), max64},
      {"latest + 1", velk::saturating_add_span(velk::latest, Span::one), max64},
      {"latest + 0", velk::saturating_add_span(velk::latest, Span::zero), max64},
      {"5 + 3", velk::saturating_add_span(t(5), s(3)), 8},
      {"2^63 + 2^63-1", velk::saturating_add_span(t(two63), s(two63 - 1)), max64},
      {"2^63 + 2^63", velk::saturating_add_span(t(two63), s(two63)), max64},
      {"earliest - 1", velk::saturating_sub_span(velk::earliest, Span::one), 0},
      {"5 - 6", velk::saturating_sub_span(t(5), s(6)), 0},
      {"5 - 3", velk::saturating_sub_span(t(5), s(3)), 2},
      {"latest - longest", velk::saturating_sub_span(velk::latest, Span::longest), 0},
      {"latest - longest-1", velk::saturating_sub_span(velk::latest, s(max64 - 1)), 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.op);
    EXPECT_EQ(velk::to_uint64_ns(c.got), c.want);
  }
  struct Left {
    const char* op;
    Timestamp deadline;
    Timestamp now;
    std::uint64_t want;
    bool expired;
  };
  const Left lefts[] = {
      {"ahead", t(10), t(3), 7, false},
      {"at the deadline", t(10), t(10), 0, true},
      {"passed by 1", t(10), t(11), 0, true},
      {"passed long ago", velk::earliest, velk::latest, 0, true},
      {"at earliest", velk::earliest, velk::earliest, 0, true},
      {"one before latest", t(max64 - 1), t(max64 - 2), 1, false},
      {"never", velk::latest, velk::earliest, max64, false},
      {"never, late", velk::latest, t(max64 - 1), max64, false},
      {"never, at latest", velk::latest, velk::latest, max64, false},
      {"from the start", t(2), velk::earliest, 2, false},
  };
  for (const auto& c : lefts) {
    SCOPED_TRACE(c.op);
    const velk::Deadline d{c.deadline};
    EXPECT_EQ(Span::to_uint64_ns(velk::remaining(d, c.now)), c.want);
    EXPECT_EQ(Span::to_uint64_ns(d.remaining(c.now)), c.want);
    EXPECT_EQ(d.expired(c.now), c.expired);
    EXPECT_EQ(d.at(), c.deadline);
    EXPECT_EQ(d.is_never(), c.deadline == velk::latest);
  }
  // The idiom: a timeout of longest never passes; one of zero has passed.
  const Timestamp now = t(1000);
  const velk::Deadline never{now + Span::longest};
  EXPECT_EQ(never, velk::never);
  EXPECT_GT(velk::remaining(never, now), Span::zero);
  EXPECT_FALSE(never.expired(now));
  EXPECT_TRUE(velk::Deadline{now + Span::zero}.expired(now));
  EXPECT_EQ(velk::remaining(velk::Deadline{now + Span::zero}, now), Span::zero);
}

TEST(RoundingTest, FloorCeilRoundToAUnit) {
  struct Case {
    std::uint64_t ns;
    std::uint64_t unit;
    std::uint64_t floor;
    std::uint64_t ceil;
    std::uint64_t round;
  };
  const Case cases[] = {
      {0, 1000, 0, 0, 0},
      {1, 1000, 0, 1000, 0},
      {499, 1000, 0, 1000, 0},
      {500, 1000, 0, 1000, 1000},  // half up
      {501, 1000, 0, 1000, 1000},
      {999, 1000, 0, 1000, 1000},
      {1000, 1000, 1000, 1000, 1000},
      {1001, 1000, 1000, 2000, 1000},
      {1234567, 1000000, 1000000, 2000000, 1000000},
      {1500000, 1000000, 1000000, 2000000, 2000000},
      {1, 3, 0, 3, 0},
      {2, 3, 0, 3, 3},  // 2 is nearer 3 than 0
      {4, 3, 3, 6, 3},
      {5, 3, 3, 6, 6},
      {7, 1, 7, 7, 7},
      {max64, 1, max64, max64, max64},
      // A zero unit leaves the span.
      {0, 0, 0, 0, 0},
      {1234, 0, 1234, 1234, 1234},
      {two63, 0, two63, two63, two63},
      {max64, 0, max64, max64, max64},
      // Past longest, ceil and round give longest.
      {max64, 1000000000, max64 - max64 % 1000000000, max64, max64},
      {max64 - max64 % 1000000000 + 1, 1000000000, max64 - max64 % 1000000000, max64,
       max64 - max64 % 1000000000},
      {max64, 2, max64 - 1, max64, max64},
      {max64, two63, two63, max64, max64},
      {two63, two63, two63, two63, two63},
      {two63 - 1, two63, 0, two63, two63},
      {two63 / 2 - 1, two63, 0, two63, 0},
      {two63 / 2, two63, 0, two63, two63},
      {max64 - 1, max64, 0, max64, max64},
      {max64 / 2, max64, 0, max64, 0},
      {max64 / 2 + 1, max64, 0, max64, max64},
      {max64, max64, max64, max64, max64},
      {1, max64, 0, max64, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.ns << " to " << c.unit);
    EXPECT_EQ(Span::to_uint64_ns(velk::floor(s(c.ns), s(c.unit))), c.floor);
    EXPECT_EQ(Span::to_uint64_ns(velk::ceil(s(c.ns), s(c.unit))), c.ceil);
    EXPECT_EQ(Span::to_uint64_ns(velk::round(s(c.ns), s(c.unit))), c.round);
  }
}

TEST(TimespecTest, BothWaysExactlyOrNone) {
  struct Case {
    std::uint64_t ns;
    std::time_t sec;
    long nsec;
  };
  const Case cases[] = {
      {0, 0, 0},
      {1, 0, 1},
      {999999999, 0, 999999999},
      {1000000000, 1, 0},
      {1500000000, 1, 500000000},
      {2147483647999999999, 2147483647, 999999999},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ns);
    const std::timespec ts = velk::to_timespec(s(c.ns));
    EXPECT_EQ(ts.tv_sec, c.sec);
    EXPECT_EQ(ts.tv_nsec, c.nsec);
    EXPECT_EQ(Span::of_timespec(ts), std::optional{s(c.ns)});
    const std::timespec at = velk::to_timespec(t(c.ns));
    EXPECT_EQ(at.tv_sec, c.sec);
    EXPECT_EQ(at.tv_nsec, c.nsec);
  }
  const std::timespec longest = velk::to_timespec(Span::longest);
  constexpr auto wide_seconds = [](std::int64_t sec) { return static_cast<std::time_t>(sec); };
  if constexpr (sizeof(std::time_t) >= 8) {
    EXPECT_EQ(longest.tv_sec, wide_seconds(18446744073));
    EXPECT_EQ(longest.tv_nsec, 709551615);
    EXPECT_EQ(Span::of_timespec(longest), std::optional{Span::longest});
  } else {
    // A 32-bit time_t saturates.
    EXPECT_EQ(longest.tv_sec, std::numeric_limits<std::time_t>::max());
    EXPECT_EQ(longest.tv_nsec, 999999999);
  }

  const auto of = [](std::time_t sec, long nsec) {
    std::timespec ts{};
    ts.tv_sec = sec;
    ts.tv_nsec = nsec;
    return raw(Span::of_timespec(ts));
  };
  EXPECT_EQ(of(0, 0), Maybe{0});
  EXPECT_EQ(of(0, 999999999), Maybe{999999999});
  EXPECT_EQ(of(1, 1), Maybe{1000000001});
  EXPECT_EQ(of(-1, 0), none);
  EXPECT_EQ(of(-1, 999999999), none);
  EXPECT_EQ(of(0, -1), none);
  EXPECT_EQ(of(0, 1000000000), none);
  EXPECT_EQ(of(1, std::numeric_limits<long>::max()), none);
  EXPECT_EQ(of(std::numeric_limits<std::time_t>::min(), 0), none);
  if constexpr (sizeof(std::time_t) >= 8) {
    EXPECT_EQ(of(wide_seconds(18446744073), 709551615), Maybe{max64});
    EXPECT_EQ(of(wide_seconds(18446744073), 709551616), none);
    EXPECT_EQ(of(wide_seconds(18446744074), 0), none);
    EXPECT_EQ(of(std::numeric_limits<std::time_t>::max(), 999999999), none);
  } else {
    EXPECT_EQ(of(std::numeric_limits<std::time_t>::max(), 999999999),
              Maybe{std::uint64_t{2147483647} * 1000000000 + 999999999});
  }
}

TEST(HashTest, SpansAndTimestampsHashAsTheirCounts) {
  for (const std::uint64_t ns : {std::uint64_t{0}, std::uint64_t{1}, two63, max64}) {
    EXPECT_EQ(std::hash<Span>{}(s(ns)), std::hash<std::uint64_t>{}(ns));
    EXPECT_EQ(std::hash<Timestamp>{}(t(ns)), std::hash<std::uint64_t>{}(ns));
  }
  std::unordered_set<Span> spans{1_ms, 2_ms, 1_ms, 1000_us};
  EXPECT_EQ(spans.size(), 2U);
  EXPECT_EQ(spans.count(2000_us), 1U);
  std::unordered_map<Timestamp, int> at{{t(1), 1}, {velk::latest, 2}};
  EXPECT_EQ(at[velk::latest], 2);
}

TEST(RawCountTest, ToUint64NsServesBothTypes) {
  for (const std::uint64_t ns : {std::uint64_t{0}, std::uint64_t{1}, two63, max64}) {
    EXPECT_EQ(velk::to_uint64_ns(s(ns)), ns);
    EXPECT_EQ(velk::to_uint64_ns(t(ns)), ns);
  }
}

}  // namespace test_everyday
