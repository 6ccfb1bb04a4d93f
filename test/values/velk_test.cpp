/*
 * Checks the values themselves: how spans and timestamps are represented, converted, compared and
 * combined. What can be settled at compile time is a static_assert, including the expressions that
 * must not compile. The rest runs from tables of edge counts around 0, 2^63 and 2^64 - 1. The
 * float conversions get the most care: the same checks are repeated under other rounding modes and
 * x87 precisions, then compared with an integer model over random counts. Code that changes the
 * floating-point state builds its input tables first and restores the state afterwards.
 */
#include <velk/velk.hpp>

#include "values.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <cfenv>
#include <cfloat>
#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>
#include <optional>
#include <type_traits>
#include <vector>

#if defined(__i386__) && defined(__GLIBC__)
#include <fpu_control.h>
#endif

namespace test_velk {

using namespace velk_test;

// Compile-time facts: representation, what converts, what must not compile.
template <class A, class B>
concept Addable = requires(A a, B b) { a + b; };
// Satisfied when either == or < compiles, so its negation shows that neither does. An expression
// that does not compile makes the concept false instead of stopping the build.
template <class A, class B>
concept Comparable = requires(A a, B b) { a == b; } || requires(A a, B b) { a < b; };

// Eight bytes is the count and nothing else, so there is no room for a flag: a special meaning
// such as "longest" has to be one of the counts.
static_assert(sizeof(Span) == 8 && sizeof(Timestamp) == 8);
static_assert(std::is_trivially_copyable_v<Span> && std::is_trivially_copyable_v<Timestamp>);
static_assert(std::is_nothrow_copy_constructible_v<Span>);
// These rule out implicit conversions alone; the explicit Span{ns} used throughout still compiles.
static_assert(!std::is_convertible_v<std::uint64_t, Span> && !std::is_convertible_v<Span, std::uint64_t>);
static_assert(!std::is_convertible_v<std::uint64_t, Timestamp> && !std::is_convertible_v<Timestamp, std::uint64_t>);
static_assert(!std::is_convertible_v<Span, Timestamp> && !std::is_convertible_v<Timestamp, Span>);
// Stronger than the line before: not even an explicit construction may turn one type into the
// other.
static_assert(!std::is_constructible_v<Span, Timestamp> && !std::is_constructible_v<Timestamp, Span>);
static_assert(!Addable<Timestamp, Timestamp>);
static_assert(!Addable<Span, std::uint64_t> && !Addable<Timestamp, std::uint64_t>);
// The order of operands matters: a timestamp plus a span is allowed, the reverse is not.
static_assert(!Addable<Span, Timestamp>);
static_assert(Addable<Span, Span> && Addable<Timestamp, Span>);
static_assert(!Comparable<Span, Timestamp> && !Comparable<Span, std::uint64_t>);
static_assert(Span{} == Span::zero && Timestamp{} == velk::earliest);

// The constants, in nanoseconds.
static_assert(Span::to_uint64_ns(Span::zero) == 0 && Span::to_uint64_ns(Span::one) == 1);
static_assert(Span::to_uint64_ns(Span::shortest) == 0 && Span::to_uint64_ns(Span::longest) == max64);
static_assert(Span::to_uint64_ns(Span::nanosecond) == 1);
static_assert(Span::to_uint64_ns(Span::microsecond) == 1000);
static_assert(Span::to_uint64_ns(Span::millisecond) == 1000000);
static_assert(Span::to_uint64_ns(Span::second) == 1000000000);
static_assert(Span::to_uint64_ns(Span::minute) == 60000000000);
static_assert(Span::to_uint64_ns(Span::hour) == 3600000000000);
static_assert(Span::to_uint64_ns(Span::day) == 86400000000000);
// 365.25 days of 86400 s, so a year is not a whole number of days.
static_assert(Span::to_uint64_ns(Span::year) == 31557600000000000);
static_assert(velk::to_uint64_ns(velk::earliest) == 0 && velk::to_uint64_ns(velk::latest) == max64);

// Value operations are constant expressions.
static_assert(Span::add(Span::longest, Span::one) == Span::zero);
// Multiplication works modulo 2^64 even for negative counts: 2^64 - 1000 is 18446744073709550616.
static_assert(-1 * Span{1000} == Span{18446744073709550616U});
// Read as signed, 2^63 would be negative and the answer would be -1.
static_assert(Span::compare(Span{two63}, Span{1}) == 1);
// add_span reports a sum out of range as nullopt, where + on timestamps clamps to latest.
static_assert(velk::add_span(velk::latest, Span::one) == std::nullopt);
static_assert(90_min == Span{5400000000000} && 1500_ns == Span{1500} && 3_d == 3 * Span::day);
static_assert(1_ns == Span::nanosecond && 1_us == Span::microsecond && 1_ms == Span::millisecond &&
              1_s == Span::second && 1_min == Span::minute && 1_h == Span::hour && 1_d == Span::day);

// Short constructors for the tables below, spelling out the explicit conversion from a raw count.
Span s(std::uint64_t ns) { return Span{ns}; }
Timestamp t(std::uint64_t ns) { return Timestamp{ns}; }

// The named function add wraps while + and += clamp, and the table sets them side by side: longest
// plus longest is max64 - 1 with add and max64 with +. Products wrap as well: 7 * -2 is -14, which
// is 2^64 - 14 or max64 - 13.
TEST(SpanTest, ArithmeticWrapsModulo2To64) {
  struct Case {
    const char* op;
    Span got;
    std::uint64_t want;
  };
  const Case cases[] = {
      {"add longest one", Span::add(Span::longest, Span::one), 0},
      {"add longest longest", Span::add(Span::longest, Span::longest), max64 - 1},
      {"+ longest longest clamps", Span::longest + Span::longest, max64},
      {"add 2^63 2^63", Span::add(s(two63), s(two63)), 0},
      {"abs_diff 1 5", Span::abs_diff(s(1), s(5)), 4},
      {"abs_diff 5 1", Span::abs_diff(s(5), s(1)), 4},
      {"abs_diff 0 longest", Span::abs_diff(Span::zero, Span::longest), max64},
      {"abs_diff longest 0", Span::abs_diff(Span::longest, Span::zero), max64},
      {"abs_diff 2^63 1", Span::abs_diff(s(two63), s(1)), two63 - 1},
      {"3 * 1000", 3 * s(1000), 3000},
      {"-1 * 1000", -1 * s(1000), 18446744073709550616U},
      {"-1 * 0", -1 * s(0), 0},
      {"-1 * longest", -1 * Span::longest, 1},
      {"2 * 2^63", 2 * s(two63), 0},
      {"INT64_MIN * 1", min_i64 * s(1), two63},
      {"INT64_MIN * 3", min_i64 * s(3), two63},
      {"INT64_MIN * longest", min_i64 * Span::longest, two63},
      {"INT64_MAX * longest", max_i64 * Span::longest, two63 + 1},
      {"INT64_MAX * 2", max_i64 * s(2), max64 - 1},
      {"span * count", s(7) * -2, max64 - 13},
      {"1000 += 500", [] {
         // += needs a variable to change, so the row runs a small lambda on the spot and stores
         // what it returns.
         Span a = s(1000);
         a += s(500);
         return a;
       }(), 1500},
      {"longest += one clamps", [] {
         Span a = Span::longest;
         a += Span::one;
         return a;
       }(), max64},
      {"(a += b) += b changes a twice", [] {
         Span a = s(1);
         (a += s(2)) += s(4);
         // 1 + 2 + 4 gives 7. If += returned a copy, the second addition would be lost and a would
         // end at 3.
         return a;
       }(), 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.op);
    EXPECT_EQ(Span::to_uint64_ns(c.got), c.want);
  }
}

TEST(SpanTest, EqualityAndOrderAreUnsigned) {
  // The values sit on both sides of 2^63, where a signed comparison would reverse the order, and
  // all pairs are tried both ways.
  const std::uint64_t values[] = {0, 1, 2, two63 - 1, two63, two63 + 1, max64 - 1, max64};
  for (const auto a : values) {
    for (const auto b : values) {
      SCOPED_TRACE(testing::Message() << a << " vs " << b);
      // compare has to return exactly -1, 0 or 1, not just a number with the right sign.
      const int want = a < b ? -1 : a > b ? 1 : 0;
      EXPECT_EQ(Span::compare(s(a), s(b)), want);
      EXPECT_EQ(velk::compare(t(a), t(b)), want);
      EXPECT_EQ(Span::equal(s(a), s(b)), a == b);
      EXPECT_EQ(velk::equal(t(a), t(b)), a == b);
      EXPECT_EQ(s(a) < s(b), a < b);
      // Comparing the ordering objects themselves checks less, equal and greater with one
      // expression.
      EXPECT_EQ(t(a) <=> t(b), a <=> b);
      EXPECT_EQ(velk::is_earlier(t(a), t(b)), a < b);
      EXPECT_EQ(velk::is_later(t(a), t(b)), a > b);
    }
  }
}

// The float conversions, case by case.  Each table is also run under every
// rounding mode (and on x87 under every precision setting): the results are
// part of the contract, so the caller's floating-point state must not
// change them.
// (The tables are made before the floating-point state is changed: their
// nextafter calls use it.)
struct Of_float_case {
  double f;
  // Nullopt means the conversion must refuse the input.
  std::optional<std::uint64_t> want;
};

std::vector<Of_float_case> of_float_cases() {
  constexpr double inf = std::numeric_limits<double>::infinity();
  // Accepted are values from zero up to, but not including, 2^53, cut down to a whole count. Minus
  // zero counts as zero, yet the smallest negative number is refused although cutting it would
  // also give zero. NaN needs rows of its own because its comparisons are false, so a check that
  // merely looks for values outside the range would let it through.
  return {
      {0.0, 0},
      {-0.0, 0},
      {0.5, 0},
      {0.999, 0},
      {std::nextafter(1.0, 0.0), 0},
      {1.0, 1},
      {1.5, 1},
      {2.0, 2},
      {std::numeric_limits<double>::denorm_min(), 0},
      {std::numeric_limits<double>::min(), 0},
      {1e9, 1000000000},
      {4503599627370495.5, 4503599627370495},
      {4503599627370496.0, 4503599627370496},
      {9007199254740991.0, 9007199254740991},
      {std::nextafter(9007199254740992.0, 0.0), 9007199254740991},
      {9007199254740992.0, std::nullopt},
      {1e19, std::nullopt},
      {1e300, std::nullopt},
      {std::numeric_limits<double>::max(), std::nullopt},
      {-0.5, std::nullopt},
      {-1.0, std::nullopt},
      {-std::numeric_limits<double>::denorm_min(), std::nullopt},
      {-1e300, std::nullopt},
      {inf, std::nullopt},
      {-inf, std::nullopt},
      {std::numeric_limits<double>::quiet_NaN(), std::nullopt},
      {-std::numeric_limits<double>::quiet_NaN(), std::nullopt},
      {std::numeric_limits<double>::signaling_NaN(), std::nullopt},
      {std::bit_cast<double>(std::uint64_t{0x7FF0000000000001}), std::nullopt},  // the smallest NaN payload
  };
}

// Returns void because the fatal ASSERT macros require it. Such a failure leaves this helper and
// not the test calling it, so a caller that changed the floating-point state still gets to restore
// it.
void check_of_float_ns(const std::vector<Of_float_case>& cases) {
  for (const auto& c : cases) {
    // The bits are printed because a decimal form does not tell one NaN from another.
    SCOPED_TRACE(testing::Message() << c.f << " (bits " << std::hex << std::bit_cast<std::uint64_t>(c.f) << ")");
    const auto got = Span::of_float_ns(c.f);
    // Fatal, so that neither optional is read below when just one of them holds a value.
    ASSERT_EQ(got.has_value(), c.want.has_value());
    if (got) {
      EXPECT_EQ(Span::to_uint64_ns(*got), *c.want);
    }
  }
}

void check_to_float_ns() {
  struct Case {
    std::uint64_t ns;
    double want;
  };
  // From 2^63 on, the expected value can differ from the nearest double. Take 2^63 + 1025: its
  // signed view is -(2^63 - 1025), which rounds to -(2^63 - 1024). Adding 2^63 gives 1024, and
  // adding 2^63 again lands half way between 2^63 and 2^63 + 2048, so the tie goes to the even
  // one, 2^63. Rounding once would have given 2^63 + 2048.
  const Case cases[] = {
      {0, 0.0},
      {1, 1.0},
      {9007199254740993, 9007199254740992.0},  // ties to even, down
      {9007199254740995, 9007199254740996.0},  // ties to even, up
      {9223372036854775295, 9223372036854774784.0},
      {9223372036854775296, 9223372036854775808.0},
      {9223372036854775807, 9223372036854775808.0},
      {two63, 9223372036854775808.0},
      {9223372036854776832U, 9223372036854775808.0},
      {9223372036854776833U, 9223372036854775808.0},
      {9223372036854777855U, 9223372036854777856.0},
      {9223372036854777856U, 9223372036854777856.0},
      // Two roundings that an x87 unit, keeping the first sum in 64 bits,
      // makes one: it would give 14322238272859842560.0 and
      // 9223372036854781952.0.
      {14322238272859843567U, 14322238272859844608.0},
      {9223372036854780929U, 9223372036854779904.0},
      {13835058055282163711U, 13835058055282163712.0},
      {18446744073709549568U, 18446744073709549568.0},
      {18446744073709550591U, 18446744073709551616.0},
      {18446744073709550592U, 18446744073709551616.0},
      {max64, 18446744073709551616.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ns);
    // Bits are compared because == takes 0.0 and -0.0 for equal.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(Span::to_float_ns(s(c.ns))), std::bit_cast<std::uint64_t>(c.want));
  }
}

TEST(SpanTest, OfFloatNsTruncatesOrRefuses) { check_of_float_ns(of_float_cases()); }

TEST(SpanTest, ToFloatNsKeepsItsRoundingsBitForBit) { check_to_float_ns(); }

TEST(SpanTest, FloatConversionsIgnoreTheCallersRoundingMode) {
  struct Mode {
    int mode;
    const char* name;
  };
  const Mode modes[] = {
      {FE_UPWARD, "upward"}, {FE_DOWNWARD, "downward"}, {FE_TOWARDZERO, "toward zero"}, {FE_TONEAREST, "to nearest"}};
  const std::vector<Of_float_case> of_float = of_float_cases();
  for (const Mode& m : modes) {
    SCOPED_TRACE(m.name);
    // Fatal on failure: if the mode could not be set, the checks would run in the wrong one and
    // prove nothing.
    ASSERT_EQ(std::fesetround(m.mode), 0);
    check_of_float_ns(of_float);
    check_to_float_ns();
    // Restored at the end of each pass, so the default mode is back for the following tests
    // whichever mode came last.
    std::fesetround(FE_TONEAREST);
  }
}

#if defined(__i386__) && defined(__GLIBC__)
// The x87 unit rounds each sum to the precision its control word says: 64
// bits on Linux, 53 on FreeBSD.  (24 bits, the third setting, is left out:
// qemu-user rounds even loads to it, which the hardware does not.)
TEST(SpanTest, FloatConversionsIgnoreTheCallersX87Precision) {
  struct Precision {
    fpu_control_t bits;
    const char* name;
  };
  const Precision precisions[] = {{_FPU_DOUBLE, "53 bits"}, {_FPU_EXTENDED, "64 bits"}};
  const std::vector<Of_float_case> of_float = of_float_cases();
  fpu_control_t saved = 0;
  _FPU_GETCW(saved);
  for (const Precision& p : precisions) {
    SCOPED_TRACE(p.name);
    // _FPU_EXTENDED has both precision bits set, so masking with its complement clears the whole
    // field before the wanted setting goes in. Just or-ing would leave 64 bits selected if they
    // already were.
    fpu_control_t cw = static_cast<fpu_control_t>((saved & ~static_cast<unsigned>(_FPU_EXTENDED)) | p.bits);
    _FPU_SETCW(cw);
    check_of_float_ns(of_float);
    check_to_float_ns();
    // Written back before the next pass, so the rest of the process does not go on with the
    // changed precision.
    _FPU_SETCW(saved);
  }
}
#endif

// The contract's roundings, modelled in integers: n rounded to the nearest
// double (ties to even) by comparing its distances to the two doubles
// around it.  No floating-point arithmetic, so it is right on every FPU.
double nearest_double(std::uint64_t n) {
  // This return also guards the next line: from 2^53 on, the bit width is at least 54 and
  // step_bits at least 1, while a smaller n would make the shift zero or negative.
  if (n < (std::uint64_t{1} << 53)) return static_cast<double>(n);  // exact
  const int step_bits = static_cast<int>(std::bit_width(n)) - 53;
  const std::uint64_t step = std::uint64_t{1} << step_bits;
  const std::uint64_t below = n >> step_bits;  // in units of step
  const std::uint64_t to_below = n & (step - 1);
  const std::uint64_t to_above = step - to_below;
  // For 2^53 + 1 the step is 2 and both distances are 1; below is 2^52, even, so it rounds down to
  // 2^53. For 2^53 + 3 below is odd, so the tie goes up to 2^53 + 4.
  const bool up = to_above < to_below || (to_above == to_below && below % 2 != 0);
  // Whole doubles scaled by a power of two: exact, whatever the FPU.
  return std::ldexp(static_cast<double>(below + (up ? 1 : 0)), step_bits);
}

// The result as a count; doubles here are whole and at most 2^64.
std::uint64_t count_below_2_to_64(double d) { return static_cast<std::uint64_t>(d); }

double to_float_ns_model(std::uint64_t ns) {
  // Below 2^63 the signed view is the count itself, so there is a single rounding.
  if (ns < two63) return nearest_double(ns);
  // d = double(ns - 2^64), r = 2^63 + d, then r + 2^63, each rounded.
  const std::uint64_t minus_d = count_below_2_to_64(nearest_double(0 - ns));
  // 0 - ns is at most 2^63 here and so is its rounded value, hence the difference cannot wrap.
  // Working on the magnitude of the negative d is fair because ties to even treats both signs
  // alike.
  const double r = nearest_double(two63 - minus_d);
  // The sum would be 2^64, which does not fit the integer addition below. This is reached for
  // max64: minus_d is 1, and 2^63 - 1 rounds to 2^63.
  if (r == 9223372036854775808.0) return 18446744073709551616.0;
  return nearest_double(two63 + count_below_2_to_64(r));
}

// Random counts of every magnitude, half of them at or above 2^63, where
// the two roundings are taken.
std::vector<std::uint64_t> random_counts(int n) {
  std::vector<std::uint64_t> counts;
  std::uint64_t x = 0x9E3779B97F4A7C15U;
  for (int i = 0; i < n; ++i) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    // Even turns set the top bit. Odd turns shift by an odd amount, so by at least 1, which clears
    // it; that makes the split exactly half and half.
    counts.push_back(i % 2 == 0 ? x | two63 : x >> (i % 64));
  }
  return counts;
}

// Below 2^63 the result is the nearest double; above, the two rounded sums
// keep it within [2^63, 2^64] and within two roundings of the count.
TEST(SpanTest, ToFloatNsStaysNearTheCount) {
  for (const std::uint64_t ns : random_counts(20000)) {
    const double got = Span::to_float_ns(s(ns));
    SCOPED_TRACE(ns);
    if (ns < two63) {
      ASSERT_EQ(got, nearest_double(ns));
    } else {
      ASSERT_GE(got, 9223372036854775808.0);
      ASSERT_LE(got, 18446744073709551616.0);
      // 2^64 does not fit in 64 bits and casting it would be undefined, so max64 takes its place;
      // being off by one hardly matters against the tolerance.
      const std::uint64_t near = got == 18446744073709551616.0 ? max64 : count_below_2_to_64(got);
      // The larger minus the smaller, as an unsigned difference would wrap otherwise. The
      // roundings can add up to 512 + 512 + 1024 = 2048, half of what is allowed.
      ASSERT_LE(near > ns ? near - ns : ns - near, 4096U);
    }
  }
}

// Bit for bit the contract's roundings, on every FPU: the integer model,
// and where the compiler evaluates doubles in double precision, the
// contract's own double sums.
TEST(SpanTest, ToFloatNsIsTheContractsRoundingsBitForBit) {
  for (const std::uint64_t ns : random_counts(120000)) {
    const auto got = std::bit_cast<std::uint64_t>(Span::to_float_ns(s(ns)));
    ASSERT_EQ(got, std::bit_cast<std::uint64_t>(to_float_ns_model(ns))) << ns;
#if FLT_EVAL_METHOD == 0
    const auto x = static_cast<std::int64_t>(ns);
    // The parentheses carry the meaning: 2^63 is added twice and each sum rounds. Adding 2^64 at
    // once would round differently for some counts.
    const double sums = x >= 0 ? static_cast<double>(x) : (9223372036854775808.0 + static_cast<double>(x)) + 9223372036854775808.0;
    ASSERT_EQ(got, std::bit_cast<std::uint64_t>(sums)) << ns;
#endif
  }
}

// Every whole double below 2^53 comes back exactly, and one ulp less than a
// whole double truncates to the integer below.
TEST(SpanTest, OfFloatNsOfWholeDoublesIsExact) {
  for (const std::uint64_t ns : random_counts(20000)) {
    // Dropping 11 of the 64 bits leaves 53, the number a double holds without rounding.
    const std::uint64_t n = ns >> 11;  // below 2^53
    SCOPED_TRACE(n);
    const double f = static_cast<double>(n);  // exact
    ASSERT_EQ(Span::of_float_ns(f), std::optional{s(n)});
    // Zero is left out because nextafter from 0 towards 0 stays at 0, and n - 1 would wrap.
    if (n > 0) {
      const std::optional<Span> below = Span::of_float_ns(std::nextafter(f, 0.0));
      ASSERT_EQ(below, std::optional{s(n - 1)});
    }
  }
}

// The edges must come through untouched in both directions. For the option form, max64 is an
// ordinary count and not a mark for "none": it gives longest, and just nullopt gives nullopt.
TEST(SpanTest, RawConversionsChangeNothing) {
  for (const std::uint64_t ns : {std::uint64_t{0}, std::uint64_t{1}, two63, max64}) {
    EXPECT_EQ(Span::to_uint64_ns(Span::of_uint64_ns(ns)), ns);
    EXPECT_EQ(velk::to_uint64_ns(velk::of_uint64_ns(ns)), ns);
  }
  EXPECT_EQ(Span::unsafe_of_uint64_ns_option(std::nullopt), std::nullopt);
  EXPECT_EQ(Span::unsafe_of_uint64_ns_option(max64), std::optional{Span::longest});
  EXPECT_EQ(Span::unsafe_of_uint64_ns_option(0), std::optional{Span::zero});
}

// velk::span gives the same distance whichever timestamp comes first, unlike the minus operator,
// which answers zero when the left one is earlier.
TEST(TimestampTest, SpanIsTheDistanceEitherWay) {
  EXPECT_EQ(velk::span(t(two63), t(1)), s(two63 - 1));
  EXPECT_EQ(velk::span(t(1), t(two63)), s(two63 - 1));
  EXPECT_EQ(velk::span(velk::earliest, velk::latest), Span::longest);
  EXPECT_EQ(velk::span(velk::latest, velk::earliest), Span::longest);
  EXPECT_EQ(velk::span(t(7), t(7)), Span::zero);
  EXPECT_EQ(t(10) - t(3), s(7));
}

TEST(TimestampTest, AddAndSubSpanAnswerNoneOutOfRange) {
  struct Case {
    const char* op;
    std::optional<Timestamp> got;
    std::optional<std::uint64_t> want;
  };
  // A sum past max64 would wrap to a small count and pass for an early time: 2^63 + 2^63 would
  // come out as 0. So the rows check the last sum that fits beside the first that does not.
  const Case cases[] = {
      {"latest + 0", velk::add_span(velk::latest, Span::zero), max64},
      {"latest + 1", velk::add_span(velk::latest, Span::one), std::nullopt},
      {"max-1 + 1", velk::add_span(t(max64 - 1), s(1)), max64},
      {"1 + longest", velk::add_span(t(1), Span::longest), std::nullopt},
      {"earliest + longest", velk::add_span(velk::earliest, Span::longest), max64},
      {"2^63 + 2^63", velk::add_span(t(two63), s(two63)), std::nullopt},
      {"2^63 + 2^63-1", velk::add_span(t(two63), s(two63 - 1)), max64},
      {"latest + longest", velk::add_span(velk::latest, Span::longest), std::nullopt},
      {"0 - 0", velk::sub_span(t(0), s(0)), 0},
      {"0 - 1", velk::sub_span(t(0), s(1)), std::nullopt},
      {"5 - 3", velk::sub_span(t(5), s(3)), 2},
      {"2^63 - (2^63+1)", velk::sub_span(t(two63), s(two63 + 1)), std::nullopt},
      {"latest - longest", velk::sub_span(velk::latest, Span::longest), 0},
      {"earliest - longest", velk::sub_span(velk::earliest, Span::longest), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.op);
    // Both sides must agree on having a value before either is read.
    ASSERT_EQ(c.got.has_value(), c.want.has_value());
    if (c.got) {
      EXPECT_EQ(velk::to_uint64_ns(*c.got), *c.want);
    }
  }
}

TEST(ChronoTest, ConvertsExactlyOrSaysNone) {
  using namespace std::chrono;
  EXPECT_EQ(Span::of_chrono(nanoseconds{0}), std::optional{Span::zero});
  EXPECT_EQ(Span::of_chrono(hours{0}), std::optional{Span::zero});
  EXPECT_EQ(Span::of_chrono(duration<std::uint64_t, std::nano>{0}), std::optional{Span::zero});
  EXPECT_EQ(Span::of_chrono(nanoseconds{1500}), std::optional{s(1500)});
  EXPECT_EQ(Span::of_chrono(nanoseconds{-1}), std::nullopt);
  EXPECT_EQ(Span::of_chrono(nanoseconds::max()), std::optional{s(two63 - 1)});
  EXPECT_EQ(Span::of_chrono(nanoseconds::min()), std::nullopt);
  EXPECT_EQ(Span::of_chrono(duration<std::uint64_t, std::nano>{max64}), std::optional{Span::longest});
  EXPECT_EQ(Span::of_chrono(milliseconds{3}), std::optional{3_ms});
  EXPECT_EQ(Span::of_chrono(hours{1}), std::optional{Span::hour});
  // 18446744073 s is the last whole second that fits, as longest is 18446744073.709551615 s. One
  // second more has to be refused, not wrapped by the multiplication to nanoseconds.
  EXPECT_EQ(Span::of_chrono(seconds{18446744073}), std::optional{s(18446744073000000000U)});
  EXPECT_EQ(Span::of_chrono(seconds{18446744074}), std::nullopt);  // past longest
  EXPECT_EQ(Span::of_chrono(seconds::max()), std::nullopt);

  // The unsigned duration covers the whole range, so nothing is clamped or refused on this path.
  EXPECT_EQ(velk::to_chrono_unsigned(Span::longest).count(), max64);
  EXPECT_EQ(velk::to_chrono(s(two63 - 2)), nanoseconds::max() - nanoseconds{1});
  EXPECT_EQ(velk::to_chrono(s(two63 - 1)), nanoseconds::max());
  EXPECT_EQ(velk::to_chrono(s(two63)), nanoseconds::max());  // clamped: "forever" stays the longest
  EXPECT_EQ(velk::to_chrono(Span::longest), nanoseconds::max());
  EXPECT_EQ(velk::to_chrono(Span::zero), nanoseconds::zero());
  EXPECT_EQ(velk::checked_to_chrono(s(two63 - 1)), std::optional{nanoseconds::max()});
  // The first count the signed duration cannot hold: the checked form answers nullopt where
  // to_chrono gives its maximum.
  EXPECT_EQ(velk::checked_to_chrono(s(two63)), std::nullopt);
  EXPECT_EQ(velk::checked_to_chrono(Span::longest), std::nullopt);
  EXPECT_EQ(velk::checked_to_chrono(s(1500)), std::optional{nanoseconds{1500}});
  // duration_cast cuts off the remainder, so 1500 ns is 1 μs here, whereas the span's own text
  // would say 1.5.
  EXPECT_EQ(duration_cast<microseconds>(velk::to_chrono_unsigned(s(1500))), microseconds{1});
  // The signed result takes part in ordinary chrono arithmetic, and a span
  // past 2^63 ns is still longer than any other duration.
  EXPECT_EQ(velk::to_chrono(1_ms) - 5ms, -4ms);
  // With an unsigned result, -1ms would be converted to a huge count and this comparison would
  // fail.
  EXPECT_GT(velk::to_chrono(1_ms), -1ms);
  EXPECT_GT(velk::to_chrono(s(two63)), 5ms);
  // 200 years of 365 days are about 6.3 * 10^18 ns, still below the clamp at about 9.2 * 10^18, so
  // the comparison is made without overflow.
  EXPECT_GT(velk::to_chrono(Span::longest), hours{24 * 365 * 200});
}

}  // namespace test_velk
