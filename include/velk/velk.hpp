// velk: monotonic time as nanosecond value types.
//
//   velk::Span       a duration: an unsigned 64-bit count of nanoseconds,
//                    0 to 18446744073709551615 (about 584.5 years).
//   velk::Timestamp  a point on the monotonic clock, counted in nanoseconds
//                    from that clock's origin; same representation, own type.
//
// What the arithmetic gives at the edges, once for the whole library.  The
// named members keep their own meaning (add and * wrap modulo 2^64,
// add_span and sub_span answer std::nullopt); an operator either gives the
// exact result or stops at a bound that keeps budgets and deadlines right:
//
//   operator or function            result at the edges
//   a + b, a += b (spans)           the sum, clamped to Span::longest
//                                   ("forever" stays forever)
//   n * s, s * n                    WRAPS, where + clamps: (n * s) modulo
//                                   2^64, so 10_ms doubled 57 times is 0 ns
//                                   and -1 * 1_us is 584 years; a backoff
//                                   doubles with Span::saturating_mul(2, b),
//                                   checked_mul says nullopt
//   a - b, a -= b (spans)           does not compile: abs_diff,
//                                   Span::saturating_sub or Span::checked_sub
//                                   say what is meant
//   s / n                           rounded down; n == 0 gives longest,
//                                   n < 0 gives zero
//   a / b, a % b                    rounded down; b == 0 gives 2^64 - 1 and a
//   t + s, t += s                   a Timestamp, clamped to `latest`:
//                                   now() + Span::longest is "never"
//   t - s, t -= s                   a Timestamp, clamped to `earliest`
//   t1 - t0 (timestamps)            the time from t0 to t1; zero when t1 is
//                                   earlier (t - now() stops at zero)
//   d - now, now - d (a Deadline)   does not compile: d.remaining(now), zero
//                                   once passed and longest for never
//   Span::add(a, b)                 (a + b) modulo 2^64
//   abs_diff(a, b), span(t0, t1)    the distance, either order, never wraps
//   checked_add/sub/mul/div         std::nullopt when the result leaves the
//                                   range (or the divisor is not positive)
//   saturating_add/sub/mul          clamped to zero or Span::longest
//   add_span(t, s), sub_span(t, s)  std::nullopt past latest or earliest
//   floor, ceil, round              a zero unit leaves s; ceil and round
//                                   clamp to longest
//   Deadline::remaining(now)        zero once passed; longest for `never`
//   to_chrono(s)                    clamped to nanoseconds::max() from
//                                   2^63 ns on; checked_to_chrono says none
//   comparing with an optional      does not compile
//
// Nothing here throws, and nothing has undefined behaviour.

// Both types order as unsigned integers (2^63 is later than 1).  They convert
// to and from raw counts only when asked (explicit constructors, of_/to_
// functions), and they never mix: a span is not a timestamp, and adding two
// timestamps does not compile.
//
// The human-readable printer never shows less time than a span holds: every
// cut-off part raises the last shown digit or unit.
//
//   velk::to_string(velk::Span{1234567})   == "1.24ms"
//   velk::to_string(velk::Span{5400000000000}) == "1h30min"
//   velk::to_string(velk::Span::longest)   == "584a198d"
#pragma once

#include <velk/detail/require_cxx20.hpp>

#include <charconv>
#include <chrono>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <iosfwd>
#include <limits>
#include <optional>
#include <ratio>
#include <string>
#include <string_view>
#include <type_traits>

#include <velk/detail/core.hpp>
#include <velk/export.h>

namespace velk {

// The destination of the printers, defined in <velk/formatter.hpp>: include
// it to call pp, dump and their kin on a formatter of your own.
class Formatter;

class Span;
class Timestamp;
struct Parse_result;

// Spans and timestamps: the two types that share equal and compare.
template <class T>
concept Time_value = std::same_as<T, Span> || std::same_as<T, Timestamp>;

// velk::Count (from velk/detail/core.hpp, shared with the formatter): an
// integer count for * and /, exactly the standard signed and unsigned
// integer types of at most 64 bits, from signed and unsigned char
// (std::int8_t, std::uint8_t) to long long: 1_s * std::int8_t{3} is 3 s.
// A double, a bool, a character type (char, wchar_t, char8_t, char16_t,
// char32_t: 10_ms * 'a' is no count) or a 128-bit integer does not convert
// silently into a count.
//
// velk::display_width(text): the columns a one-line UTF-8 text takes, one
// per code point ("1.5μs" is 5 columns, 6 bytes).

// ---------------------------------------------------------------------------
// Spans

class Span {
 public:
  // The empty span.
  constexpr Span() noexcept = default;
  // The span of ns nanoseconds; every count is a span.
  constexpr explicit Span(std::uint64_t ns) noexcept : ns_{ns} {}

  static const Span zero;      // 0
  static const Span one;       // 1 ns
  static const Span shortest;  // 0
  static const Span longest;   // 2^64 - 1 ns

  // True exactly when a and b hold the same count.
  [[nodiscard]] static constexpr bool equal(Span a, Span b) noexcept;
  // -1, 0 or 1 as a is below, equal to or above b, in unsigned order.
  [[nodiscard]] static constexpr int compare(Span a, Span b) noexcept;
  // (a + b) modulo 2^64: add(longest, one) is zero.
  [[nodiscard]] static constexpr Span add(Span a, Span b) noexcept;
  // The larger minus the smaller; never wraps, symmetric.
  [[nodiscard]] static constexpr Span abs_diff(Span a, Span b) noexcept;
  // (n * s) modulo 2^64, n widened with its sign: -1 * s is 2^64 - s.  It
  // wraps where + clamps: a backoff doubled with * from 10 ms is 0 ns after
  // 57 doublings, so double it with saturating_mul(2, b).  n is a Count;
  // 10_ms * 0.5 does not compile rather than quietly be 0 ns.
  template <Count N>
  friend constexpr Span operator*(N n, Span s) noexcept;

  static const Span nanosecond;   // 1
  static const Span microsecond;  // 1000
  static const Span millisecond;  // 10^6
  static const Span second;       // 10^9
  static const Span minute;       // 60 s
  static const Span hour;         // 60 min
  static const Span day;          // 24 h
  static const Span year;         // 365.25 days, a Julian year

  // The count, unchanged.
  [[nodiscard]] static constexpr std::uint64_t to_uint64_ns(Span s) noexcept;
  // The span of n nanoseconds; every n is accepted.
  [[nodiscard]] static constexpr Span of_uint64_ns(std::uint64_t n) noexcept;
  // f nanoseconds truncated toward zero, or nullopt when f is negative
  // (-0.0 is not), NaN, infinite, or at or above 2^53: of_float_ns(1.5) is
  // 1 ns, of_float_ns(-0.5) is nullopt.
  [[nodiscard]] VELK_EXPORT static std::optional<Span> of_float_ns(double f) noexcept;
  // The count as a double.  Below 2^63 it is the nearest double; from 2^63
  // on it is (2^63 + double(count - 2^64)) + 2^63 with each sum rounded to
  // double, which lies in [2^63, 2^64] and is not always the nearest double
  // (18446744073709550591 gives 2^64).  Compiled in the library, so that the
  // caller's floating-point flags cannot change it.
  [[nodiscard]] VELK_EXPORT static double to_float_ns(Span s) noexcept;

  // Human-readable text, one token of at most 8 characters, never less than
  // the span: "0ns" to "999ns"; "1μs" to "999ms" and "1s" to "59.9s" with at
  // most three significant digits; "1min1s", "1h30min", "365d6h"; years and
  // days, "1a" to "584a198d".
  VELK_EXPORT static void pp(Formatter& f, Span s);
  // The exact count in decimal, without unit: "18446744073709551615".
  VELK_EXPORT static void dump(Formatter& f, Span s);
  // The pp text with "us" for "μs" ("1.5us"), for logs that must stay ASCII.
  VELK_EXPORT static void pp_ascii(Formatter& f, Span s);
  // A text that loses nothing: of_string reads it back to the very same
  // count.  One token in the printer's units, at most 24 bytes, with the
  // last component's fraction as long as it needs and no longer:
  //   below a minute    one unit as pp picks it: "999ns", "1.5μs",
  //                     "1.234567ms", "59.999999999s"
  //   below a day       hours, minutes and seconds, zero parts left out:
  //                     "1min", "1min1.000000001s", "1h30min", "2h0.5s"
  //   a day or more     days, then the rest of the day in seconds:
  //                     "1d", "1d3600s", "213503d84873.709551615s" (longest)
  VELK_EXPORT static void pp_exact(Formatter& f, Span s);

  // o unchanged, as a span: no test of any kind.
  [[nodiscard]] static constexpr std::optional<Span> unsafe_of_uint64_ns_option(std::optional<std::uint64_t> o) noexcept;

  // Reads a span from text: every text that pp writes, and the same notation
  // more generally.  nullopt for anything else; never throws, and any bytes
  // may be passed.
  //
  //   text      = "0" | component { component }
  //   component = whole [ "." fraction ] unit
  //   unit      = "ns" | "μs" | "µs" | "us" | "ms" | "s" | "min" | "h" | "d" | "a"
  //
  // - Units strictly descend from one component to the next ("1h30min",
  //   "1h5s", "1d2h3min4s"); a unit never repeats ("1s1s") or rises ("1s1h").
  //   A count is not bounded by the next larger unit: "90s" and "1min90s"
  //   are read, as 90 s and 150 s.
  //   "μs" is U+03BC, "µs" U+00B5; both and "us" mean microseconds.  "a" is
  //   a year of 365.25 days.  Symbols match exactly: no case folding.
  // - whole is ASCII decimal digits with no leading zero ("0" alone is
  //   fine), at most 20 of them.  Nothing else is allowed: no sign, space,
  //   exponent, digit separator or empty part ("1.", ".5s").
  // - Only the last component may have a fraction, of at most as many digits
  //   as keep one step of its last digit at a nanosecond or more (ns none,
  //   μs 3, ms 6, s 9, min 10, h 12, d 13, a 16), and its value must be a
  //   whole number of nanoseconds: "1.5μs" and "0.25a" are read, "1.0005μs",
  //   "1.0ns" and "0.000000000001h" (3.6 ns) are refused.
  //   Everything is computed in exact integer arithmetic.
  // - The value must not pass `longest`, with one exception: the text that
  //   pp writes for `longest`, "584a198d", rounded up past it by
  //   1526290448385 ns, reads back as `longest`.  "584a199d", "585a" and
  //   "18446744073709551616ns" are refused.
  //
  // Because pp rounds up, a round trip can grow a span but never shrinks it:
  // of_string(to_string(s)) is at least s and less than s plus one step of
  // the text's last digit or unit ("1.24ms" for 1234567 ns reads back as
  // 1240000 ns).
  //
  //   of_string("1h30min") == Span{5400000000000}
  //   of_string("1.05us")  == Span{1050}
  //   of_string("1min 1s") == std::nullopt
  [[nodiscard]] VELK_EXPORT static std::optional<Span> of_string(std::string_view text) noexcept;
  // Like of_string, and on refusal it says why and where: the byte offset
  // of the first part that is wrong and a short reason ("unknown unit",
  // "units must descend", "past the longest span", "fraction finer than a
  // nanosecond" ...); velk::hint(text, result) says what was likely meant
  // where a common spelling is close.  It accepts exactly the texts that
  // of_string accepts, with the same value, and "0" alone reads as zero in
  // both.
  //
  //   parse("1h30min").span          == Span{5400000000000}
  //   parse("5m")                    refused at 1: "unknown unit";
  //                                  hint "minutes are 'min', months are not a unit"
  //   parse("1 s")                   refused at 1: "unknown unit";
  //                                  hint "space before the unit"
  //   parse("1s1h")                  refused at 3: "units must descend"
  [[nodiscard]] VELK_EXPORT static Parse_result parse(std::string_view text) noexcept;

  // From a std::chrono duration with an integer count, exactly, or nullopt
  // when it is negative or longer than `longest`.  Durations finer than a
  // nanosecond, or with a floating-point count, do not compile: convert them
  // with duration_cast or use of_float_ns, which says how it rounds.
  template <class Rep, class Period>
  [[nodiscard]] static constexpr std::optional<Span> of_chrono(std::chrono::duration<Rep, Period> d) noexcept;
  // The span of a timespec (nanosleep, ppoll, pthread_cond_timedwait), or
  // nullopt when tv_sec is negative, tv_nsec is outside 0 to 999999999, or
  // the whole is longer than `longest`.
  [[nodiscard]] static constexpr std::optional<Span> of_timespec(const std::timespec& ts) noexcept;

  // Checked arithmetic: the exact result, or nullopt when it leaves
  // 0 to 2^64 - 1.  checked_sub(1_s, 2_s) and checked_mul(-1, 1_s) are
  // nullopt; checked_mul(-1, zero) is zero.
  [[nodiscard]] static constexpr std::optional<Span> checked_add(Span a, Span b) noexcept;
  [[nodiscard]] static constexpr std::optional<Span> checked_sub(Span a, Span b) noexcept;
  template <Count N>
  [[nodiscard]] static constexpr std::optional<Span> checked_mul(N n, Span s) noexcept;
  // Saturating arithmetic: the exact result clamped to zero or `longest`.
  // saturating_sub(1_s, 2_s) is zero, saturating_mul(-3, 1_s) is zero,
  // saturating_add(longest, 1_ns) is longest.
  [[nodiscard]] static constexpr Span saturating_add(Span a, Span b) noexcept;
  [[nodiscard]] static constexpr Span saturating_sub(Span a, Span b) noexcept;
  template <Count N>
  [[nodiscard]] static constexpr Span saturating_mul(N n, Span s) noexcept;
  // s divided by a count, rounded down, or nullopt for a zero or negative
  // count.  checked_div(1_s, 3) is 333333333 ns.
  template <Count N>
  [[nodiscard]] static constexpr std::optional<Span> checked_div(Span s, N n) noexcept;

  friend constexpr bool operator==(Span, Span) noexcept = default;
  friend constexpr std::strong_ordering operator<=>(Span, Span) noexcept = default;

  // The sum, clamped to `longest`, so that a "forever" stays forever:
  // longest + 100_ms is longest.  Span::add is the sum modulo 2^64.
  friend constexpr Span operator+(Span a, Span b) noexcept;
  constexpr Span& operator+=(Span b) noexcept;
  // Spans do not subtract: 10_ms - 12_ms has no span.  Say what is meant:
  friend Span operator-(Span, Span) = delete;  // use velk::Span::abs_diff, Span::saturating_sub or Span::checked_sub
  Span& operator-=(Span) = delete;             // use velk::Span::saturating_sub or Span::checked_sub
  // s * n is n * s.
  template <Count N>
  friend constexpr Span operator*(Span s, N n) noexcept;
  // s divided by a count n, rounded down: an average is total / n.  A zero
  // count gives `longest` (for every s, zero included), as dividing by ever
  // smaller counts would; a negative count gives zero, as saturating_mul
  // clamps a negative product.  checked_div says none for both instead.
  template <Count N>
  friend constexpr Span operator/(Span s, N n) noexcept;
  // How many whole b fit in a: 10_ms / 3_ms is 3.  A zero b gives 2^64 - 1
  // (for every a, zero included), the count's saturated "infinitely many".
  friend constexpr std::uint64_t operator/(Span a, Span b) noexcept;
  // What is left of a after the whole b in it: 10_ms % 3_ms is 1 ms.  A zero
  // b leaves a unchanged, so that (a / b) * b + a % b == a in wrapping
  // arithmetic for every a and b.
  friend constexpr Span operator%(Span a, Span b) noexcept;

 private:
  static constexpr std::uint64_t max_ns = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t ns_ = 0;
};

// Why Span::parse refused a text.
enum class Parse_error : unsigned char {
  none,                   // read
  empty,                  // "empty text"
  expected_digits,        // "expected digits": a component starts with no digit ("s", "-1s", ".5s", "1.s")
  leading_zero,           // "leading zero": "05s", "1min01s"
  missing_unit,           // "missing unit": "1", "1.5" ("0" alone is zero)
  unknown_unit,           // "unknown unit": "5m", "1 s", "1mins", "1S"
  units_must_descend,     // "units must descend": "1s1h", "1s1s"
  fraction_not_last,      // "fraction before the last component": "1.5min1s"
  fraction_too_fine,      // "fraction finer than a nanosecond": "1.5ns", "1.0005μs"
  past_longest,           // "past the longest span": "585a", "18446744073709551616ns"
};

// The short reason for e, as quoted above; "" for none.
[[nodiscard]] constexpr std::string_view reason(Parse_error e) noexcept {
  constexpr std::string_view reasons[] = {
      "",
      "empty text",
      "expected digits",
      "leading zero",
      "missing unit",
      "unknown unit",
      "units must descend",
      "fraction before the last component",
      "fraction finer than a nanosecond",
      "past the longest span",
  };
  const auto i = static_cast<std::size_t>(e);
  return i < std::size(reasons) ? reasons[i] : std::string_view{"unknown error"};
}

// What a refused text was likely meant to say, where a common spelling is
// close to velk's.  A hint adds to the reason and offset; it never changes
// them, nor what is read.
enum class Parse_hint : unsigned char {
  none,                // no hint
  minute_or_month,     // "5m", "1h5m": "minutes are 'min', months are not a unit"
  minute,              // "1mins", "1minute", "1Min": "minutes are 'min'"
  month,               // "1mo", "1M": "months are not a unit"
  second,              // "1sec", "1S": "seconds are 's'"
  millisecond,         // "1msec", "1MS": "milliseconds are 'ms'"
  microsecond,         // "1usec", "1US": "microseconds are 'us' or 'μs'"
  nanosecond,          // "1nsec", "1NS": "nanoseconds are 'ns'"
  hour,                // "1hr", "1H": "hours are 'h'"
  day,                 // "1day", "1D": "days are 'd'"
  week,                // "1w", "1wk": "weeks are not a unit: a week is 7d"
  year,                // "1y", "1yr": "years are 'a', of 365.25 days"
  space_before_unit,   // "1 s": "space before the unit"
  space_between,       // "1h 30min": "space between components"
  trailing_space,      // "1s ", "1s\r": "trailing space"
  leading_space,       // " 1s": "leading space"
  negative,            // "-1s": "spans are never negative"
  decimal_comma,       // "1,5s": "the decimal mark is '.'"
};

// The text of hint h, as quoted above; "" for none.
[[nodiscard]] constexpr std::string_view hint(Parse_hint h) noexcept {
  constexpr std::string_view hints[] = {
      "",
      "minutes are 'min', months are not a unit",
      "minutes are 'min'",
      "months are not a unit",
      "seconds are 's'",
      "milliseconds are 'ms'",
      "microseconds are 'us' or 'μs'",
      "nanoseconds are 'ns'",
      "hours are 'h'",
      "days are 'd'",
      "weeks are not a unit: a week is 7d",
      "years are 'a', of 365.25 days",
      "space before the unit",
      "space between components",
      "trailing space",
      "leading space",
      "spans are never negative",
      "the decimal mark is '.'",
  };
  const auto i = static_cast<std::size_t>(h);
  return i < std::size(hints) ? hints[i] : std::string_view{};
}

// What Span::parse gives: the span, or why and where the text was refused;
// velk::hint(text, r) adds what was likely meant when a common spelling is
// close:
//
//   const auto r = velk::Span::parse("1h5m");
//   r.reason()              // "unknown unit"
//   r.offset                // 3, where "m" starts
//   velk::hint("1h5m", r)   // "minutes are 'min', months are not a unit"
struct Parse_result {
  std::optional<Span> span;  // the span read, or nullopt
  Parse_error error = Parse_error::none;
  std::size_t offset = 0;  // the byte where the refused part starts; 0 when read

  [[nodiscard]] constexpr explicit operator bool() const noexcept { return span.has_value(); }
  [[nodiscard]] constexpr std::string_view reason() const noexcept { return velk::reason(error); }
};

// The hint for text, which Span::parse gave r for: Parse_hint::none when r
// is a span read, or when nothing close was found.  Beside the result
// rather than in it: Span::parse returns a Parse_result from the shared
// library, and programs built against an earlier one hold its size.
[[nodiscard]] VELK_EXPORT Parse_hint parse_hint(std::string_view text, const Parse_result& r) noexcept;
[[nodiscard]] inline std::string_view hint(std::string_view text, const Parse_result& r) noexcept {
  return hint(parse_hint(text, r));
}

// ---------------------------------------------------------------------------
// Timestamps

class Timestamp {
 public:
  // The earliest timestamp.
  constexpr Timestamp() noexcept = default;
  // The timestamp ns nanoseconds after the clock's origin.
  constexpr explicit Timestamp(std::uint64_t ns) noexcept : ns_{ns} {}

  friend constexpr bool operator==(Timestamp, Timestamp) noexcept = default;
  friend constexpr std::strong_ordering operator<=>(Timestamp, Timestamp) noexcept = default;

 private:
  friend constexpr std::uint64_t to_uint64_ns(Timestamp t) noexcept;
  std::uint64_t ns_ = 0;
};

// The count of t (or of s, as Span::to_uint64_ns), unchanged.
[[nodiscard]] constexpr std::uint64_t to_uint64_ns(Timestamp t) noexcept;
[[nodiscard]] constexpr std::uint64_t to_uint64_ns(Span s) noexcept;
// The timestamp with count n; every n is accepted.
[[nodiscard]] constexpr Timestamp of_uint64_ns(std::uint64_t n) noexcept;

inline constexpr Timestamp earliest{0};
inline constexpr Timestamp latest{std::numeric_limits<std::uint64_t>::max()};

// True exactly when a and b hold the same count; Span::equal for spans.
template <Time_value T>
[[nodiscard]] constexpr bool equal(T a, T b) noexcept;
// -1, 0 or 1 as a is below, equal to or above b, in unsigned order;
// Span::compare for spans.
template <Time_value T>
[[nodiscard]] constexpr int compare(T a, T b) noexcept;
// a strictly earlier, or strictly later, than b.
[[nodiscard]] constexpr bool is_earlier(Timestamp a, Timestamp b) noexcept;
[[nodiscard]] constexpr bool is_later(Timestamp a, Timestamp b) noexcept;
// The later minus the earlier: never wraps, and the order of a and b does
// not matter.  span(earliest, latest) is Span::longest.
[[nodiscard]] constexpr Span span(Timestamp a, Timestamp b) noexcept;
// t moved s later, or nullopt past `latest`.
[[nodiscard]] constexpr std::optional<Timestamp> add_span(Timestamp t, Span s) noexcept;
// t moved s earlier, or nullopt before `earliest`.
[[nodiscard]] constexpr std::optional<Timestamp> sub_span(Timestamp t, Span s) noexcept;
// The count followed by "ns", unscaled: "1234ns".
VELK_EXPORT void pp(Formatter& f, Timestamp t);
// The count alone: "1234".
VELK_EXPORT void dump(Formatter& f, Timestamp t);

// Timestamp arithmetic in operator form, clamped to the ends of the clock:
// now() + Span::longest is `latest`, "never", and compares, sorts and
// std::min()s as the latest of all.  add_span and sub_span say none instead.
[[nodiscard]] constexpr Timestamp operator+(Timestamp t, Span s) noexcept;
[[nodiscard]] constexpr Timestamp operator-(Timestamp t, Span s) noexcept;
constexpr Timestamp& operator+=(Timestamp& t, Span s) noexcept;
constexpr Timestamp& operator-=(Timestamp& t, Span s) noexcept;
// t + s and t - s under names of their own, beside add_span and sub_span.
[[nodiscard]] constexpr Timestamp saturating_add_span(Timestamp t, Span s) noexcept;
[[nodiscard]] constexpr Timestamp saturating_sub_span(Timestamp t, Span s) noexcept;
// The time from b to a, zero when a is earlier: end - start is the time
// taken, and t - now() counts down to zero and stays there.
// velk::span(a, b) is the distance either way.
[[nodiscard]] constexpr Span operator-(Timestamp a, Timestamp b) noexcept;
// Timestamps cannot be added.
Timestamp operator+(Timestamp, Timestamp) = delete;

// ---------------------------------------------------------------------------
// Deadlines

// A point in time that a wait must not pass, or `never`.  Made from a
// timestamp on purpose, so that the deadline and the time it is read at
// cannot change places in a call:
//
//   const velk::Deadline d{velk_clock::now() + timeout};   // or velk::never
//   while (!d.expired(velk_clock::now())) wait_for_work(d.remaining(velk_clock::now()));
//
// A deadline at `latest` is `never`: it never expires, and its remaining
// span is always `longest`.  Deadlines order as their timestamps, `never`
// last, so std::min picks the sooner of two.  <velk/clock.hpp> reads them
// against the clock and hands them to waits.
class Deadline {
 public:
  constexpr explicit Deadline(Timestamp at) noexcept : at_{at} {}

  // The timestamp at which it passes (`latest` for never).
  [[nodiscard]] constexpr Timestamp at() const noexcept { return at_; }
  [[nodiscard]] constexpr bool is_never() const noexcept { return at_ == latest; }
  // The span left, seen at now: zero from the deadline on, `longest` for
  // never.
  [[nodiscard]] constexpr Span remaining(Timestamp now) const noexcept;
  // True from the deadline on; never for `never`.
  [[nodiscard]] constexpr bool expired(Timestamp now) const noexcept;

  friend constexpr bool operator==(Deadline, Deadline) noexcept = default;
  friend constexpr std::strong_ordering operator<=>(Deadline, Deadline) noexcept = default;

 private:
  Timestamp at_;
};

// The deadline that never passes.
inline constexpr Deadline never{latest};

// A deadline is not a timestamp to subtract: the span left is
// d.remaining(now), which stops at zero once d has passed and is `longest`
// for `never` (d.at() - now would count down from "never" as if it came).
Span operator-(Deadline, Timestamp) = delete;  // use d.remaining(now): zero once passed, longest for never
Span operator-(Timestamp, Deadline) = delete;  // use d.remaining(now) for the span left, now - d.at() for the time past

// The span left until d, seen at now; d.remaining(now).
[[nodiscard]] constexpr Span remaining(Deadline d, Timestamp now) noexcept;
Span remaining(Timestamp, Timestamp) = delete;  // which is the deadline? use velk::Deadline{t}.remaining(now)

// A timeout for poll(), epoll_wait() and the like, in milliseconds: the
// span left rounded up (so that a wait never ends before d), at most
// INT_MAX, and -1, "no timeout", for `never`.
[[nodiscard]] constexpr int poll_timeout_ms(Deadline d, Timestamp now) noexcept;

// A span or timestamp never compares with an optional of one, and two
// optionals of them never order: std::optional would answer for nullopt as
// if it were earlier than everything, so that `now() >= add_span(now(),
// longest)` would say an unreachable deadline has passed.  Take the value
// out first, or use the clamped operators.
template <Time_value T> bool operator==(T, const std::optional<T>&) = delete;
template <Time_value T> bool operator==(const std::optional<T>&, T) = delete;
template <Time_value T> bool operator!=(T, const std::optional<T>&) = delete;
template <Time_value T> bool operator!=(const std::optional<T>&, T) = delete;
template <Time_value T> bool operator<(T, const std::optional<T>&) = delete;
template <Time_value T> bool operator<(const std::optional<T>&, T) = delete;
template <Time_value T> bool operator<=(T, const std::optional<T>&) = delete;
template <Time_value T> bool operator<=(const std::optional<T>&, T) = delete;
template <Time_value T> bool operator>(T, const std::optional<T>&) = delete;
template <Time_value T> bool operator>(const std::optional<T>&, T) = delete;
template <Time_value T> bool operator>=(T, const std::optional<T>&) = delete;
template <Time_value T> bool operator>=(const std::optional<T>&, T) = delete;
template <Time_value T> void operator<=>(T, const std::optional<T>&) = delete;
template <Time_value T> void operator<=>(const std::optional<T>&, T) = delete;
template <Time_value T> bool operator<(const std::optional<T>&, const std::optional<T>&) = delete;
template <Time_value T> bool operator<=(const std::optional<T>&, const std::optional<T>&) = delete;
template <Time_value T> bool operator>(const std::optional<T>&, const std::optional<T>&) = delete;
template <Time_value T> bool operator>=(const std::optional<T>&, const std::optional<T>&) = delete;
template <Time_value T> void operator<=>(const std::optional<T>&, const std::optional<T>&) = delete;

// ---------------------------------------------------------------------------
// Rounding to a whole number of units

// A zero unit leaves s unchanged.  ceil and round give `longest` when the
// multiple they round to would pass it (so that they never give less than
// s): ceil(longest, 1_s) is longest.  round is half up.
//
//   floor(1234567_ns, 1_ms) == 1_ms   ceil(1234567_ns, 1_ms) == 2_ms
//   round(1500_us, 1_ms) == 2_ms      round(1499999_ns, 1_ms) == 1_ms
[[nodiscard]] constexpr Span floor(Span s, Span unit) noexcept;
[[nodiscard]] constexpr Span ceil(Span s, Span unit) noexcept;
[[nodiscard]] constexpr Span round(Span s, Span unit) noexcept;

// ---------------------------------------------------------------------------
// Texts

// How a span or a timestamp is written.  A timestamp's text is its count
// and "ns" in every style but raw, which leaves the unit out.
enum class Style : unsigned char {
  pp,           // Span::pp: "1.5μs", "1h30min"
  raw,          // the count alone: "1500"
  exact,        // Span::pp_exact, read back to the same count: "1.234567ms"
  ascii,        // Span::pp_ascii, "us" for "μs": "1.5us"
  exact_ascii,  // the exact text with "us" for "μs": "1.234567us"
};

enum class Unit : unsigned char;

// A rendering held by value, in place: no allocation.  It reads as a
// std::string_view, so Span::of_string(exact(s)) == s, and it writes to a
// stream padded like a span: std::cout << velk::exact(s).
class Span_text {
 public:
  // Room for every text of every style (exact longest is 24 bytes).
  static constexpr std::size_t capacity = 24;

  [[nodiscard]] constexpr std::string_view view() const noexcept { return {data_, size_}; }
  // Implicit, so that a rendering goes wherever a text does.
  constexpr operator std::string_view() const noexcept { return view(); }  // NOLINT(google-explicit-constructor)
  // Display columns: one per UTF-8 code point ("1.5μs" is five).
  [[nodiscard]] constexpr std::size_t columns() const noexcept { return display_width(view()); }
  friend constexpr bool operator==(const Span_text& a, const Span_text& b) noexcept { return a.view() == b.view(); }

 private:
  friend Span_text render(Span s, Style style) noexcept;
  friend Span_text render(Timestamp t, Style style) noexcept;
  friend Span_text render_in(Span s, Unit unit, int decimals, Style style) noexcept;
  constexpr Span_text() noexcept = default;
  char data_[capacity]{};
  std::size_t size_ = 0;
};

// The one place that writes a span or timestamp in a style: the stream
// inserters, the {fmt} and std::format formatters and the velk command all
// come here.  render(Span{1500}, Style::ascii) is "1.5us".
[[nodiscard]] VELK_EXPORT Span_text render(Span s, Style style = Style::pp) noexcept;
[[nodiscard]] VELK_EXPORT Span_text render(Timestamp t, Style style = Style::pp) noexcept;
// render(s, Style::exact) and render(s, Style::ascii).
[[nodiscard]] VELK_EXPORT Span_text exact(Span s) noexcept;
[[nodiscard]] VELK_EXPORT Span_text ascii(Span s) noexcept;

// A span in one fixed unit, for columns that must line up: `decimals`
// decimals of the unit (3 unless told; at most the unit's own digits,
// none for ns), rounded up as the printer rounds, so that the text never
// reads less than the span.  Style::pp and Style::exact write the unit's
// symbol, Style::ascii and Style::exact_ascii its ASCII form ("us" for
// "μs", by the printer's one rule), Style::raw the number alone (for a
// column whose heading names the unit).
//   render_in(Span{1234567}, Unit::ms)              == "1.235ms"
//   render_in(Span{1500}, Unit::us, 3, Style::ascii) == "1.500us"
//   render_in(Span{1}, Unit::s, 3, Style::raw)       == "0.001"
enum class Unit : unsigned char { ns, us, ms, s };
[[nodiscard]] VELK_EXPORT Span_text render_in(Span s, Unit unit, int decimals = 3, Style style = Style::pp) noexcept;
// The unit's symbol: "ns", "μs" ("us" when ascii), "ms", "s".
[[nodiscard]] VELK_EXPORT std::string_view unit_symbol(Unit unit, bool ascii = false) noexcept;

// The pp text: "1.24ms" for a span, "1234ns" for a timestamp.
[[nodiscard]] VELK_EXPORT std::string to_string(Span s);
[[nodiscard]] VELK_EXPORT std::string to_string(Timestamp t);

// The longest text that pp writes for a span, in bytes ("59min59s").
inline constexpr std::size_t max_span_text_size = 8;
// The longest text that pp writes for a timestamp, in bytes
// ("18446744073709551615ns"); dump writes two fewer.
inline constexpr std::size_t max_timestamp_text_size = 22;

// Writes the pp text of s into [first, last), without a terminator, as
// std::to_chars does: on success ptr is one past the text and ec is
// std::errc{}; when the text does not fit, ec is errc::value_too_large,
// ptr is last, and the contents of the range are unspecified.
VELK_EXPORT std::to_chars_result to_chars(char* first, char* last, Span s) noexcept;

// The pp text (or the rendering), padded to the stream's width by display
// width ("1.5μs" is five columns) with its fill and adjustment.
VELK_EXPORT std::ostream& operator<<(std::ostream& os, Span s);
VELK_EXPORT std::ostream& operator<<(std::ostream& os, Timestamp t);
VELK_EXPORT std::ostream& operator<<(std::ostream& os, const Span_text& text);

// Where a text goes in a field wider than it, and the fill on each side:
// the one padding rule of every velk text (streams, formatters, the
// command's reports).  Centred text leans left; a text as wide as the field
// or wider gets none.
enum class Align : unsigned char { left, center, right };
struct Padding {
  std::size_t before = 0;
  std::size_t after = 0;
};
[[nodiscard]] constexpr Padding padding(std::size_t columns, std::size_t width, Align align) noexcept;

// ---------------------------------------------------------------------------
// Conversions

// To std::chrono::nanoseconds: exact below 2^63 ns (about 292 years), and
// nanoseconds::max() from there on, so that a "forever" stays the longest
// duration and compares as one.  Its result takes part in ordinary signed
// chrono arithmetic safely.
[[nodiscard]] constexpr std::chrono::nanoseconds to_chrono(Span s) noexcept;
// To std::chrono::nanoseconds exactly, or nullopt from 2^63 ns on.  The
// nullopt means "too long", while std::optional orders it before every
// duration: take the value out before comparing.
[[nodiscard]] constexpr std::optional<std::chrono::nanoseconds> checked_to_chrono(Span s) noexcept;
// Exact for every span, as a duration with an unsigned count.  Beware: the
// unsigned count spreads into the chrono arithmetic it meets, so that
// to_chrono_unsigned(1_ms) - 5ms is a huge positive duration and
// to_chrono_unsigned(1_ms) > -1ms is false.  Use it only where the other
// operand is unsigned too.
[[nodiscard]] constexpr std::chrono::duration<std::uint64_t, std::nano> to_chrono_unsigned(Span s) noexcept;
// A span as a timespec, for nanosleep, ppoll and the like.  Exact wherever
// time_t is 64 bits; where it is 32 bits, spans past its maximum (about 68
// years) give that maximum and 999999999 ns.
[[nodiscard]] constexpr std::timespec to_timespec(Span s) noexcept;
// A timestamp as a timespec on the clock's own terms (CLOCK_MONOTONIC), for
// absolute waits: clock_nanosleep with TIMER_ABSTIME, or
// pthread_cond_timedwait on a condition set to that clock.  `latest`, a
// deadline that never passes, stays as far out as a timespec reaches.
[[nodiscard]] constexpr std::timespec to_timespec(Timestamp t) noexcept;

// Span literals: 1500_ns, 250_ms, 90_min, and with a decimal fraction read
// exactly: 1.5_ms is 1500_us, 0.25_s is 250_ms.  A literal past `longest`,
// one with a fraction finer than a nanosecond (1.5_ns, 0.0000000001_s) and
// one with an exponent or in hexadecimal do not compile.
namespace literals {
consteval Span operator""_ns(unsigned long long n) noexcept;
consteval Span operator""_us(unsigned long long n) noexcept;
consteval Span operator""_ms(unsigned long long n) noexcept;
consteval Span operator""_s(unsigned long long n) noexcept;
consteval Span operator""_min(unsigned long long n) noexcept;
consteval Span operator""_h(unsigned long long n) noexcept;
consteval Span operator""_d(unsigned long long n) noexcept;
// The same units with a decimal fraction, read from the literal's digits.
template <char... Digits> consteval Span operator""_us() noexcept;
template <char... Digits> consteval Span operator""_ms() noexcept;
template <char... Digits> consteval Span operator""_s() noexcept;
template <char... Digits> consteval Span operator""_min() noexcept;
template <char... Digits> consteval Span operator""_h() noexcept;
template <char... Digits> consteval Span operator""_d() noexcept;
}  // namespace literals

}  // namespace velk

// Spans and timestamps hash as their counts.
template <>
struct std::hash<velk::Span> {
  [[nodiscard]] std::size_t operator()(velk::Span s) const noexcept;
};
template <>
struct std::hash<velk::Timestamp> {
  [[nodiscard]] std::size_t operator()(velk::Timestamp t) const noexcept;
};

// ===========================================================================
// Implementation: the inline bodies of what is declared above.

namespace velk {

inline constexpr Span Span::zero{0};
inline constexpr Span Span::one{1};
inline constexpr Span Span::shortest{0};
inline constexpr Span Span::longest{max_ns};
inline constexpr Span Span::nanosecond{1};
inline constexpr Span Span::microsecond{1000};
inline constexpr Span Span::millisecond{1000 * 1000};
inline constexpr Span Span::second{1000 * 1000 * 1000};
inline constexpr Span Span::minute{60 * Span::second.ns_};
inline constexpr Span Span::hour{60 * Span::minute.ns_};
inline constexpr Span Span::day{24 * Span::hour.ns_};
inline constexpr Span Span::year{36525 * Span::day.ns_ / 100};

constexpr bool Span::equal(Span a, Span b) noexcept { return a.ns_ == b.ns_; }
constexpr int Span::compare(Span a, Span b) noexcept { return (a.ns_ > b.ns_) - (a.ns_ < b.ns_); }
constexpr Span Span::add(Span a, Span b) noexcept { return Span{a.ns_ + b.ns_}; }
constexpr Span Span::abs_diff(Span a, Span b) noexcept {
  return a.ns_ < b.ns_ ? Span{b.ns_ - a.ns_} : Span{a.ns_ - b.ns_};
}
template <Count N>
constexpr Span operator*(N n, Span s) noexcept {
  // Unsigned multiplication: the same low 64 bits, without signed overflow.
  return Span{static_cast<std::uint64_t>(n) * s.ns_};
}
template <Count N>
constexpr Span operator*(Span s, N n) noexcept {
  return n * s;
}
constexpr std::uint64_t Span::to_uint64_ns(Span s) noexcept { return s.ns_; }
constexpr Span Span::of_uint64_ns(std::uint64_t n) noexcept { return Span{n}; }
constexpr std::optional<Span> Span::unsafe_of_uint64_ns_option(std::optional<std::uint64_t> o) noexcept {
  return o ? std::optional<Span>{Span{*o}} : std::nullopt;
}

constexpr std::optional<Span> Span::checked_add(Span a, Span b) noexcept {
  if (a.ns_ > max_ns - b.ns_) return std::nullopt;
  return Span{a.ns_ + b.ns_};
}
constexpr std::optional<Span> Span::checked_sub(Span a, Span b) noexcept {
  if (a.ns_ < b.ns_) return std::nullopt;
  return Span{a.ns_ - b.ns_};
}
template <Count N>
constexpr std::optional<Span> Span::checked_mul(N n, Span s) noexcept {
  if constexpr (std::is_signed_v<N>) {
    if (n < 0) return s.ns_ == 0 ? std::optional<Span>{Span{}} : std::nullopt;
  }
  const auto u = static_cast<std::uint64_t>(n);
  // Compilers turn this test into the multiplication's own overflow flag.
  if (s.ns_ != 0 && u > max_ns / s.ns_) return std::nullopt;
  return Span{u * s.ns_};
}
constexpr Span Span::saturating_add(Span a, Span b) noexcept {
  return checked_add(a, b).value_or(Span{max_ns});
}
constexpr Span Span::saturating_sub(Span a, Span b) noexcept { return a.ns_ < b.ns_ ? Span{} : Span{a.ns_ - b.ns_}; }
template <Count N>
constexpr Span Span::saturating_mul(N n, Span s) noexcept {
  if constexpr (std::is_signed_v<N>) {
    if (n < 0) return Span{};
  }
  return checked_mul(n, s).value_or(Span{max_ns});
}
template <Count N>
constexpr std::optional<Span> Span::checked_div(Span s, N n) noexcept {
  if (n <= 0) return std::nullopt;
  return Span{s.ns_ / static_cast<std::uint64_t>(n)};
}

constexpr Span operator+(Span a, Span b) noexcept { return Span::saturating_add(a, b); }
constexpr Span& Span::operator+=(Span b) noexcept { return *this = saturating_add(*this, b); }
template <Count N>
constexpr Span operator/(Span s, N n) noexcept {
  if constexpr (std::is_signed_v<N>) {
    if (n < 0) return Span{};
  }
  if (n == 0) return Span{Span::max_ns};
  return Span{s.ns_ / static_cast<std::uint64_t>(n)};
}
constexpr std::uint64_t operator/(Span a, Span b) noexcept { return b.ns_ == 0 ? Span::max_ns : a.ns_ / b.ns_; }
constexpr Span operator%(Span a, Span b) noexcept { return b.ns_ == 0 ? a : Span{a.ns_ % b.ns_}; }

constexpr std::optional<Span> Span::of_timespec(const std::timespec& ts) noexcept {
  constexpr std::uint64_t per_second = 1000000000;
  if (ts.tv_sec < 0 || ts.tv_nsec < 0 || ts.tv_nsec >= static_cast<decltype(ts.tv_nsec)>(per_second)) {
    return std::nullopt;
  }
  const auto seconds = static_cast<std::uint64_t>(ts.tv_sec);
  const auto ns = static_cast<std::uint64_t>(ts.tv_nsec);
  constexpr std::uint64_t max_seconds = max_ns / per_second;  // and max_ns % per_second ns
  if (seconds > max_seconds || (seconds == max_seconds && ns > max_ns % per_second)) return std::nullopt;
  return Span{seconds * per_second + ns};
}

template <class Rep, class Period>
constexpr std::optional<Span> Span::of_chrono(std::chrono::duration<Rep, Period> d) noexcept {
  static_assert(std::is_integral_v<Rep>, "Span::of_chrono takes integer counts; use of_float_ns for a double");
  using Per_ns = std::ratio_divide<Period, std::nano>;
  static_assert(Per_ns::den == 1, "Span::of_chrono takes whole nanoseconds; duration_cast finer durations first");
  const Rep count = d.count();
  if constexpr (std::is_signed_v<Rep>) {
    if (count < 0) return std::nullopt;
  }
  const auto n = static_cast<std::make_unsigned_t<Rep>>(count);
  if constexpr (std::numeric_limits<std::make_unsigned_t<Rep>>::digits > 64) {
    if (n > std::numeric_limits<std::uint64_t>::max()) return std::nullopt;
  }
  constexpr auto per = static_cast<std::uint64_t>(Per_ns::num);
  if (static_cast<std::uint64_t>(n) > max_ns / per) return std::nullopt;
  return Span{static_cast<std::uint64_t>(n) * per};
}

constexpr std::uint64_t to_uint64_ns(Timestamp t) noexcept { return t.ns_; }
constexpr std::uint64_t to_uint64_ns(Span s) noexcept { return Span::to_uint64_ns(s); }
constexpr Timestamp of_uint64_ns(std::uint64_t n) noexcept { return Timestamp{n}; }

template <Time_value T>
constexpr bool equal(T a, T b) noexcept {
  return Span::equal(Span{to_uint64_ns(a)}, Span{to_uint64_ns(b)});
}
template <Time_value T>
constexpr int compare(T a, T b) noexcept {
  return Span::compare(Span{to_uint64_ns(a)}, Span{to_uint64_ns(b)});
}
constexpr bool is_earlier(Timestamp a, Timestamp b) noexcept { return compare(a, b) < 0; }
constexpr bool is_later(Timestamp a, Timestamp b) noexcept { return compare(a, b) > 0; }
constexpr Span span(Timestamp a, Timestamp b) noexcept {
  return Span::abs_diff(Span{to_uint64_ns(a)}, Span{to_uint64_ns(b)});
}
constexpr std::optional<Timestamp> add_span(Timestamp t, Span s) noexcept {
  const std::uint64_t r = to_uint64_ns(t) + Span::to_uint64_ns(s);
  if (r < to_uint64_ns(t)) return std::nullopt;
  return Timestamp{r};
}
constexpr std::optional<Timestamp> sub_span(Timestamp t, Span s) noexcept {
  if (to_uint64_ns(t) < Span::to_uint64_ns(s)) return std::nullopt;
  return Timestamp{to_uint64_ns(t) - Span::to_uint64_ns(s)};
}

constexpr Timestamp saturating_add_span(Timestamp t, Span s) noexcept { return add_span(t, s).value_or(latest); }
constexpr Timestamp saturating_sub_span(Timestamp t, Span s) noexcept { return sub_span(t, s).value_or(earliest); }
constexpr Timestamp operator+(Timestamp t, Span s) noexcept { return saturating_add_span(t, s); }
constexpr Timestamp operator-(Timestamp t, Span s) noexcept { return saturating_sub_span(t, s); }
constexpr Timestamp& operator+=(Timestamp& t, Span s) noexcept { return t = t + s; }
constexpr Timestamp& operator-=(Timestamp& t, Span s) noexcept { return t = t - s; }
constexpr Span operator-(Timestamp a, Timestamp b) noexcept {
  return Span::saturating_sub(Span{to_uint64_ns(a)}, Span{to_uint64_ns(b)});
}

constexpr Span Deadline::remaining(Timestamp now) const noexcept { return is_never() ? Span::longest : at_ - now; }
constexpr bool Deadline::expired(Timestamp now) const noexcept { return !is_never() && now >= at_; }
constexpr Span remaining(Deadline d, Timestamp now) noexcept { return d.remaining(now); }
constexpr int poll_timeout_ms(Deadline d, Timestamp now) noexcept {
  if (d.is_never()) return -1;
  constexpr std::uint64_t per_ms = 1000000;
  constexpr auto max_ms = static_cast<std::uint64_t>(std::numeric_limits<int>::max());
  const std::uint64_t ns = Span::to_uint64_ns(d.remaining(now));
  const std::uint64_t ms = ns / per_ms + (ns % per_ms != 0 ? 1 : 0);
  return static_cast<int>(ms < max_ms ? ms : max_ms);
}

constexpr Span floor(Span s, Span unit) noexcept {
  if (unit == Span::zero) return s;
  return Span::saturating_sub(s, s % unit);
}
constexpr Span ceil(Span s, Span unit) noexcept {
  if (unit == Span::zero) return s;
  const Span rest = s % unit;
  if (rest == Span::zero) return s;
  return Span::saturating_add(Span::saturating_sub(s, rest), unit);
}
constexpr Span round(Span s, Span unit) noexcept {
  if (unit == Span::zero) return s;
  const Span rest = s % unit;
  // rest >= unit - rest is rest >= unit / 2 without computing 2 * rest,
  // which can wrap; rest is below unit and s, so no subtraction here clamps.
  const Span down = Span::saturating_sub(s, rest);
  if (rest != Span::zero && rest >= Span::saturating_sub(unit, rest)) return Span::saturating_add(down, unit);
  return down;
}

constexpr Padding padding(std::size_t columns, std::size_t width, Align align) noexcept {
  const std::size_t pad = width > columns ? width - columns : 0;
  const std::size_t before = align == Align::right ? pad : align == Align::center ? pad / 2 : 0;
  return {before, pad - before};
}

constexpr std::chrono::nanoseconds to_chrono(Span s) noexcept {
  constexpr auto max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  const std::uint64_t ns = Span::to_uint64_ns(s);
  return std::chrono::nanoseconds{static_cast<std::int64_t>(ns < max ? ns : max)};
}
constexpr std::optional<std::chrono::nanoseconds> checked_to_chrono(Span s) noexcept {
  if (Span::to_uint64_ns(s) > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
  return to_chrono(s);
}
constexpr std::chrono::duration<std::uint64_t, std::nano> to_chrono_unsigned(Span s) noexcept {
  return std::chrono::duration<std::uint64_t, std::nano>{Span::to_uint64_ns(s)};
}
constexpr std::timespec to_timespec(Span s) noexcept {
  static_assert(std::is_integral_v<std::time_t>, "velk: time_t must be an integer");
  constexpr std::uint64_t per_second = 1000000000;
  const std::uint64_t ns = Span::to_uint64_ns(s);
  std::timespec ts{};
  const std::uint64_t seconds = ns / per_second;
  constexpr auto max_seconds = static_cast<std::uint64_t>(std::numeric_limits<std::time_t>::max());
  if (seconds > max_seconds) {
    ts.tv_sec = std::numeric_limits<std::time_t>::max();
    ts.tv_nsec = static_cast<decltype(ts.tv_nsec)>(per_second - 1);
    return ts;
  }
  ts.tv_sec = static_cast<std::time_t>(seconds);
  ts.tv_nsec = static_cast<decltype(ts.tv_nsec)>(ns % per_second);
  return ts;
}
constexpr std::timespec to_timespec(Timestamp t) noexcept { return to_timespec(Span{to_uint64_ns(t)}); }

namespace literals {
namespace detail {
void span_literal_out_of_range();
consteval Span scaled(unsigned long long n, Span unit) noexcept {
  const std::uint64_t per = Span::to_uint64_ns(unit);
  if (n > std::numeric_limits<std::uint64_t>::max() / per) span_literal_out_of_range();
  return Span{static_cast<std::uint64_t>(n) * per};
}
void span_literal_finer_than_a_nanosecond();
void span_literal_not_a_decimal_number();
// A floating literal's text, "1'000.25" or "1.", in exact integer
// arithmetic: the whole units, then the fraction, which must come to a whole
// number of nanoseconds.
template <char... Digits>
consteval Span decimal(Span unit) noexcept {
  constexpr std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
  const std::uint64_t per = Span::to_uint64_ns(unit);
  std::uint64_t whole = 0;
  std::uint64_t fraction = 0;
  std::uint64_t scale = 1;  // 10 to the number of fraction digits
  bool point = false;
  for (const char c : {Digits...}) {
    if (c == '\'') continue;
    if (c == '.' && !point) {
      point = true;
      continue;
    }
    if (c < '0' || c > '9') span_literal_not_a_decimal_number();
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (!point) {
      if (whole > (max - digit) / 10) span_literal_out_of_range();
      whole = whole * 10 + digit;
    } else {
      if (scale > max / 10) span_literal_finer_than_a_nanosecond();
      fraction = fraction * 10 + digit;
      scale *= 10;
    }
  }
  // fraction / scale of a unit is fraction * per / scale ns: whole only when
  // scale / gcd(per, scale) divides the fraction.
  std::uint64_t a = per;
  std::uint64_t b = scale;
  while (b != 0) {
    const std::uint64_t r = a % b;
    a = b;
    b = r;
  }
  const std::uint64_t step = scale / a;
  if (fraction % step != 0) span_literal_finer_than_a_nanosecond();
  const std::uint64_t part = fraction / step * (per / a);  // below per
  if (whole > max / per || whole * per > max - part) span_literal_out_of_range();
  return Span{whole * per + part};
}
}  // namespace detail
consteval Span operator""_ns(unsigned long long n) noexcept { return detail::scaled(n, Span::nanosecond); }
consteval Span operator""_us(unsigned long long n) noexcept { return detail::scaled(n, Span::microsecond); }
consteval Span operator""_ms(unsigned long long n) noexcept { return detail::scaled(n, Span::millisecond); }
consteval Span operator""_s(unsigned long long n) noexcept { return detail::scaled(n, Span::second); }
consteval Span operator""_min(unsigned long long n) noexcept { return detail::scaled(n, Span::minute); }
consteval Span operator""_h(unsigned long long n) noexcept { return detail::scaled(n, Span::hour); }
consteval Span operator""_d(unsigned long long n) noexcept { return detail::scaled(n, Span::day); }
template <char... Digits>
consteval Span operator""_us() noexcept { return detail::decimal<Digits...>(Span::microsecond); }
template <char... Digits>
consteval Span operator""_ms() noexcept { return detail::decimal<Digits...>(Span::millisecond); }
template <char... Digits>
consteval Span operator""_s() noexcept { return detail::decimal<Digits...>(Span::second); }
template <char... Digits>
consteval Span operator""_min() noexcept { return detail::decimal<Digits...>(Span::minute); }
template <char... Digits>
consteval Span operator""_h() noexcept { return detail::decimal<Digits...>(Span::hour); }
template <char... Digits>
consteval Span operator""_d() noexcept { return detail::decimal<Digits...>(Span::day); }
}  // namespace literals

}  // namespace velk

inline std::size_t std::hash<velk::Span>::operator()(velk::Span s) const noexcept {
  return std::hash<std::uint64_t>{}(velk::Span::to_uint64_ns(s));
}
inline std::size_t std::hash<velk::Timestamp>::operator()(velk::Timestamp t) const noexcept {
  return std::hash<std::uint64_t>{}(velk::to_uint64_ns(t));
}
