// velk: monotonic time as nanosecond value types.
//
//   velk::Span       a duration: an unsigned 64-bit count of nanoseconds,
//                    0 to 18446744073709551615 (about 584.5 years).
//   velk::Timestamp  a point on the monotonic clock, counted in nanoseconds
//                    from that clock's origin; same representation, own type.
//
// Overflow policy, once for the whole library: span arithmetic (add, +, -, *)
// wraps modulo 2^64 without notice; timestamp arithmetic (add_span, sub_span,
// and + or - of a span) detects overflow and underflow and answers
// std::nullopt.  Nothing here throws.
//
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

#include <charconv>
#include <chrono>
#include <compare>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <limits>
#include <optional>
#include <ratio>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>

#include <velk/export.h>
#include <velk/formatter.hpp>

namespace velk {

class Span;
class Timestamp;

// Spans and timestamps: the two types that share equal and compare.
template <class T>
concept Time_value = std::same_as<T, Span> || std::same_as<T, Timestamp>;

namespace detail {
// The one body of equal and compare, for spans and timestamps alike.
[[nodiscard]] constexpr bool equal_ns(std::uint64_t a, std::uint64_t b) noexcept { return a == b; }
[[nodiscard]] constexpr int compare_ns(std::uint64_t a, std::uint64_t b) noexcept { return (a > b) - (a < b); }
}  // namespace detail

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
  [[nodiscard]] static constexpr bool equal(Span a, Span b) noexcept { return detail::equal_ns(a.ns_, b.ns_); }
  // -1, 0 or 1 as a is below, equal to or above b, in unsigned order.
  [[nodiscard]] static constexpr int compare(Span a, Span b) noexcept { return detail::compare_ns(a.ns_, b.ns_); }

  // (a + b) modulo 2^64: add(longest, one) is zero.
  [[nodiscard]] static constexpr Span add(Span a, Span b) noexcept { return Span{a.ns_ + b.ns_}; }
  // The larger minus the smaller; never wraps, symmetric.
  [[nodiscard]] static constexpr Span abs_diff(Span a, Span b) noexcept {
    return a.ns_ < b.ns_ ? Span{b.ns_ - a.ns_} : Span{a.ns_ - b.ns_};
  }
  // (n * s) modulo 2^64, n widened with its sign: -1 * s is 2^64 - s.
  friend constexpr Span operator*(std::int64_t n, Span s) noexcept {
    // Unsigned multiplication: the same low 64 bits, without signed overflow.
    return Span{static_cast<std::uint64_t>(n) * s.ns_};
  }

  static const Span nanosecond;   // 1
  static const Span microsecond;  // 1000
  static const Span millisecond;  // 10^6
  static const Span second;       // 10^9
  static const Span minute;       // 60 s
  static const Span hour;         // 60 min
  static const Span day;          // 24 h
  static const Span year;         // 365.25 days, a Julian year

  // The count, unchanged.
  [[nodiscard]] static constexpr std::uint64_t to_uint64_ns(Span s) noexcept { return s.ns_; }
  // The span of n nanoseconds; every n is accepted.
  [[nodiscard]] static constexpr Span of_uint64_ns(std::uint64_t n) noexcept { return Span{n}; }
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

  // o unchanged, as a span: no test of any kind.
  [[nodiscard]] static constexpr std::optional<Span> unsafe_of_uint64_ns_option(std::optional<std::uint64_t> o) noexcept {
    return o ? std::optional<Span>{Span{*o}} : std::nullopt;
  }

  // Reads a span from text: every text that pp writes, and the same notation
  // more generally.  nullopt for anything else; never throws, and any bytes
  // may be passed.
  //
  //   text      = component { component }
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

  // From a std::chrono duration with an integer count, exactly, or nullopt
  // when it is negative or longer than `longest`.  Durations finer than a
  // nanosecond, or with a floating-point count, do not compile: convert them
  // with duration_cast or use of_float_ns, which says how it rounds.
  template <class Rep, class Period>
  [[nodiscard]] static constexpr std::optional<Span> of_chrono(std::chrono::duration<Rep, Period> d) noexcept;

  friend constexpr bool operator==(Span, Span) noexcept = default;
  friend constexpr std::strong_ordering operator<=>(Span, Span) noexcept = default;

  // Wrapping, as add.
  friend constexpr Span operator+(Span a, Span b) noexcept { return add(a, b); }
  // Wrapping: (a - b) modulo 2^64.  Use abs_diff for a distance.
  friend constexpr Span operator-(Span a, Span b) noexcept { return Span{a.ns_ - b.ns_}; }
  friend constexpr Span operator*(Span s, std::int64_t n) noexcept { return n * s; }
  constexpr Span& operator+=(Span b) noexcept { return *this = *this + b; }
  constexpr Span& operator-=(Span b) noexcept { return *this = *this - b; }

 private:
  std::uint64_t ns_ = 0;
};

inline constexpr Span Span::zero{0};
inline constexpr Span Span::one{1};
inline constexpr Span Span::shortest{0};
inline constexpr Span Span::longest{std::numeric_limits<std::uint64_t>::max()};
inline constexpr Span Span::nanosecond{1};
inline constexpr Span Span::microsecond{1000};
inline constexpr Span Span::millisecond{1000 * 1000};
inline constexpr Span Span::second{1000 * 1000 * 1000};
inline constexpr Span Span::minute{60 * Span::second.ns_};
inline constexpr Span Span::hour{60 * Span::minute.ns_};
inline constexpr Span Span::day{24 * Span::hour.ns_};
inline constexpr Span Span::year{36525 * Span::day.ns_ / 100};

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

// The count of t, unchanged.
[[nodiscard]] constexpr std::uint64_t to_uint64_ns(Timestamp t) noexcept { return t.ns_; }
// The timestamp with count n; every n is accepted.
[[nodiscard]] constexpr Timestamp of_uint64_ns(std::uint64_t n) noexcept { return Timestamp{n}; }

inline constexpr Timestamp earliest{0};
inline constexpr Timestamp latest{std::numeric_limits<std::uint64_t>::max()};

namespace detail {
[[nodiscard]] constexpr std::uint64_t raw(Span s) noexcept { return Span::to_uint64_ns(s); }
[[nodiscard]] constexpr std::uint64_t raw(Timestamp t) noexcept { return to_uint64_ns(t); }
}  // namespace detail

// True exactly when a and b hold the same count; Span::equal for spans.
template <Time_value T>
[[nodiscard]] constexpr bool equal(T a, T b) noexcept {
  return detail::equal_ns(detail::raw(a), detail::raw(b));
}

// -1, 0 or 1 as a is below, equal to or above b, in unsigned order;
// Span::compare for spans.
template <Time_value T>
[[nodiscard]] constexpr int compare(T a, T b) noexcept {
  return detail::compare_ns(detail::raw(a), detail::raw(b));
}

// a strictly earlier than b; a timestamp is not earlier than itself.
[[nodiscard]] constexpr bool is_earlier(Timestamp a, Timestamp b) noexcept { return compare(a, b) < 0; }
// a strictly later than b.
[[nodiscard]] constexpr bool is_later(Timestamp a, Timestamp b) noexcept { return compare(a, b) > 0; }
// The later minus the earlier: never wraps, and the order of a and b does
// not matter.  span(earliest, latest) is Span::longest.
[[nodiscard]] constexpr Span span(Timestamp a, Timestamp b) noexcept {
  return Span::abs_diff(Span{to_uint64_ns(a)}, Span{to_uint64_ns(b)});
}
// t moved s later, or nullopt past `latest`.
[[nodiscard]] constexpr std::optional<Timestamp> add_span(Timestamp t, Span s) noexcept {
  const std::uint64_t r = to_uint64_ns(t) + Span::to_uint64_ns(s);
  if (r < to_uint64_ns(t)) return std::nullopt;
  return Timestamp{r};
}
// t moved s earlier, or nullopt before `earliest`.
[[nodiscard]] constexpr std::optional<Timestamp> sub_span(Timestamp t, Span s) noexcept {
  if (to_uint64_ns(t) < Span::to_uint64_ns(s)) return std::nullopt;
  return Timestamp{to_uint64_ns(t) - Span::to_uint64_ns(s)};
}
// The count followed by "ns", unscaled: "1234ns".
VELK_EXPORT void pp(Formatter& f, Timestamp t);
// The count alone: "1234".
VELK_EXPORT void dump(Formatter& f, Timestamp t);

// Timestamp arithmetic in operator form: checked, like add_span and sub_span.
[[nodiscard]] constexpr std::optional<Timestamp> operator+(Timestamp t, Span s) noexcept { return add_span(t, s); }
[[nodiscard]] constexpr std::optional<Timestamp> operator-(Timestamp t, Span s) noexcept { return sub_span(t, s); }
// The distance between two timestamps, as span(a, b).
[[nodiscard]] constexpr Span operator-(Timestamp a, Timestamp b) noexcept { return span(a, b); }
// Timestamps cannot be added.
Timestamp operator+(Timestamp, Timestamp) = delete;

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

// The pp text, padded to the stream's width by display width ("1.5μs" is
// five columns) with its fill and adjustment.
VELK_EXPORT std::ostream& operator<<(std::ostream& os, Span s);
VELK_EXPORT std::ostream& operator<<(std::ostream& os, Timestamp t);

// Exact conversion to a chrono duration with an unsigned count.
[[nodiscard]] constexpr std::chrono::duration<std::uint64_t, std::nano> to_chrono(Span s) noexcept {
  return std::chrono::duration<std::uint64_t, std::nano>{Span::to_uint64_ns(s)};
}
// To std::chrono::nanoseconds, or nullopt when s is above its maximum
// (2^63 - 1 ns, about 292 years).
[[nodiscard]] constexpr std::optional<std::chrono::nanoseconds> to_chrono_ns(Span s) noexcept {
  const std::uint64_t ns = Span::to_uint64_ns(s);
  if (ns > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
  return std::chrono::nanoseconds{static_cast<std::int64_t>(ns)};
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
  std::uint64_t ns = 0;
  if (__builtin_mul_overflow(static_cast<std::uint64_t>(n), static_cast<std::uint64_t>(Per_ns::num), &ns)) {
    return std::nullopt;
  }
  return Span{ns};
}

// Span literals: 1500_ns, 250_ms, 90_min.  A literal past `longest` does not
// compile.
namespace literals {
namespace detail {
void span_literal_out_of_range();
consteval Span scaled(unsigned long long n, Span unit) {
  std::uint64_t ns = 0;
  if (__builtin_mul_overflow(static_cast<std::uint64_t>(n), Span::to_uint64_ns(unit), &ns)) span_literal_out_of_range();
  return Span{ns};
}
}  // namespace detail
consteval Span operator""_ns(unsigned long long n) { return detail::scaled(n, Span::nanosecond); }
consteval Span operator""_us(unsigned long long n) { return detail::scaled(n, Span::microsecond); }
consteval Span operator""_ms(unsigned long long n) { return detail::scaled(n, Span::millisecond); }
consteval Span operator""_s(unsigned long long n) { return detail::scaled(n, Span::second); }
consteval Span operator""_min(unsigned long long n) { return detail::scaled(n, Span::minute); }
consteval Span operator""_h(unsigned long long n) { return detail::scaled(n, Span::hour); }
consteval Span operator""_d(unsigned long long n) { return detail::scaled(n, Span::day); }
}  // namespace literals

}  // namespace velk
