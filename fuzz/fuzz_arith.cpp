// Span and timestamp arithmetic, checked, saturating, division, rounding,
// deadlines and the conversions, against models in wider integers.
#include <velk/velk.hpp>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <optional>

// libFuzzer targets are built by a 64-bit clang, which has 128-bit integers.
#ifndef __SIZEOF_INT128__
#error "fuzz_arith models the arithmetic in 128-bit integers: build it for a 64-bit target"
#endif

namespace {

__extension__ typedef __int128 Wide;
__extension__ typedef unsigned __int128 Uwide;
constexpr Wide max64 = (Wide{1} << 64) - 1;
constexpr Wide two64 = Wide{1} << 64;
constexpr Wide two63 = Wide{1} << 63;

void check(bool ok) {
  if (!ok) std::abort();
}

template <class T>
T take(const std::uint8_t*& data) {
  T v;
  std::memcpy(&v, data, sizeof v);
  data += sizeof v;
  return v;
}

std::uint64_t raw(velk::Span s) { return velk::Span::to_uint64_ns(s); }

// The model's answer as an optional span: none outside 0 to 2^64 - 1.
std::optional<velk::Span> in_range(Wide v) {
  if (v < 0 || v > max64) return std::nullopt;
  return velk::Span{static_cast<std::uint64_t>(v)};
}
velk::Span clamped(Wide v) { return velk::Span{static_cast<std::uint64_t>(v < 0 ? 0 : v > max64 ? max64 : v)}; }

// Checked, saturating and dividing operations, and rounding, for spans a and
// b and a signed count n.
void check_everyday(std::uint64_t a, std::uint64_t b, std::int64_t n) {
  using velk::Span;
  const Span sa{a}, sb{b};
  check(Span::checked_add(sa, sb) == in_range(Wide{a} + b));
  check(Span::checked_sub(sa, sb) == in_range(Wide{a} - b));
  check(Span::checked_mul(n, sb) == in_range(Wide{n} * b));
  const Uwide unsigned_product = Uwide{a} * b;
  check(Span::checked_mul(a, sb) == (unsigned_product > static_cast<Uwide>(max64)
                                         ? std::nullopt
                                         : std::optional{Span{static_cast<std::uint64_t>(unsigned_product)}}));
  check(Span::saturating_add(sa, sb) == clamped(Wide{a} + b));
  check(Span::saturating_sub(sa, sb) == clamped(Wide{a} - b));
  check(Span::saturating_mul(n, sb) == clamped(Wide{n} * b));
  check(Span::saturating_mul(a, sb) == (unsigned_product > static_cast<Uwide>(max64) ? Span::longest
                                                                                     : Span{static_cast<std::uint64_t>(unsigned_product)}));

  // Division by a count: rounded down; a zero count gives longest, a
  // negative one zero; checked_div says none for both.
  const Span by_count = n > 0 ? Span{b / static_cast<std::uint64_t>(n)} : n == 0 ? Span::longest : Span::zero;
  check(sb / n == by_count);
  check(Span::checked_div(sb, n) == (n > 0 ? std::optional{by_count} : std::nullopt));
  check(sb / a == (a == 0 ? Span::longest : Span{b / a}));
  // Spans by spans: a zero divisor gives 2^64 - 1 and leaves the remainder.
  check(sa / sb == (b == 0 ? ~std::uint64_t{0} : a / b));
  check(sa % sb == (b == 0 ? sa : Span{a % b}));

  // Rounding to a unit b: a zero unit leaves a; past longest gives longest.
  if (b == 0) {
    check(velk::floor(sa, sb) == sa && velk::ceil(sa, sb) == sa && velk::round(sa, sb) == sa);
  } else {
    const Wide down = Wide{a} - a % b;
    const Wide up = a % b == 0 ? down : down + b;
    const Wide nearest = Wide{a % b} * 2 >= b ? up : down;
    check(velk::floor(sa, sb) == Span{static_cast<std::uint64_t>(down)});
    check(velk::ceil(sa, sb) == clamped(up));
    check(velk::round(sa, sb) == clamped(nearest));
    check(velk::floor(sa, sb) <= sa && velk::ceil(sa, sb) >= sa);
  }

  // The operators: exact, or clamped where the exact result leaves the
  // range; each the same as its named form.
  check(sa + sb == clamped(Wide{a} + b) && sa + sb == Span::saturating_add(sa, sb));
  Span sum = sa;
  sum += sb;
  check(sum == sa + sb);
  check(sb * n == n * sb);
  const velk::Timestamp ta{a}, tb{b};
  check(velk::to_uint64_ns(ta + sb) == raw(clamped(Wide{a} + b)) && ta + sb == velk::saturating_add_span(ta, sb));
  check(velk::to_uint64_ns(ta - sb) == raw(clamped(Wide{a} - b)) && ta - sb == velk::saturating_sub_span(ta, sb));
  velk::Timestamp moved = ta;
  moved += sb;
  check(moved == ta + sb);
  moved = ta;
  moved -= sb;
  check(moved == ta - sb);
  check(ta - tb == clamped(Wide{a} - b));
  check(ta - tb == Span::zero || tb - ta == Span::zero);
  check(velk::span(ta, tb) == (ta - tb) + (tb - ta));

  // Deadlines: one at `latest` is never; any other counts down to zero.
  const velk::Deadline d{ta};
  const bool never = a == static_cast<std::uint64_t>(max64);
  check(d.is_never() == never && (d == velk::never) == never);
  check(d.remaining(tb) == (never ? Span::longest : clamped(Wide{a} - b)));
  check(velk::remaining(d, tb) == d.remaining(tb));
  check(d.expired(tb) == (!never && b >= a));
  const Wide left = Wide{raw(clamped(Wide{a} - b))};
  const Wide ms = (left + 999999) / 1000000;
  check(velk::poll_timeout_ms(d, tb) == (never ? -1 : ms > INT32_MAX ? INT32_MAX : static_cast<int>(ms)));
  check((d < velk::Deadline{tb}) == (a < b));

  // Conversions and hashing.
  if constexpr (sizeof(std::time_t) >= 8) {
    const std::timespec ts = velk::to_timespec(sa);
    check(Wide{ts.tv_sec} * 1000000000 + ts.tv_nsec == a && Span::of_timespec(ts) == std::optional{sa});
  }
  check(velk::to_chrono(sa).count() == (a > static_cast<std::uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<std::int64_t>(a)));
  check(velk::checked_to_chrono(sa).has_value() == (a <= static_cast<std::uint64_t>(INT64_MAX)));
  if (const auto c = velk::checked_to_chrono(sa)) check(Span::of_chrono(*c) == std::optional{sa} && *c == velk::to_chrono(sa));
  check(std::hash<Span>{}(sa) == std::hash<velk::Timestamp>{}(ta));
  check(velk::to_uint64_ns(sa) == a);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 32) return 0;
  const auto a = take<std::uint64_t>(data);
  const auto b = take<std::uint64_t>(data);
  const auto n = take<std::int64_t>(data);
  const auto f = take<double>(data);
  const velk::Span sa{a}, sb{b};
  const velk::Timestamp ta{a};

  // Spans wrap modulo 2^64.
  check(raw(velk::Span::add(sa, sb)) == static_cast<std::uint64_t>((Wide{a} + b) % two64));
  const Wide product = (Wide{n} * Wide{b}) % two64;
  check(raw(n * sb) == static_cast<std::uint64_t>(product < 0 ? product + two64 : product));
  check(raw(velk::Span::abs_diff(sa, sb)) == static_cast<std::uint64_t>(a > b ? Wide{a} - b : Wide{b} - a));
  check(velk::Span::compare(sa, sb) == (a < b ? -1 : a > b ? 1 : 0));
  check_everyday(a, b, n);

  // Timestamps answer none out of range.
  const Wide later = Wide{a} + b;
  const auto added = velk::add_span(ta, sb);
  check(added.has_value() == (later < two64));
  if (added) check(velk::to_uint64_ns(*added) == static_cast<std::uint64_t>(later));
  const Wide earlier = Wide{a} - b;
  const auto subtracted = velk::sub_span(ta, sb);
  check(subtracted.has_value() == (earlier >= 0));
  if (subtracted) check(velk::to_uint64_ns(*subtracted) == static_cast<std::uint64_t>(earlier));
  check(raw(velk::span(ta, velk::Timestamp{b})) == raw(velk::Span::abs_diff(sa, sb)));

  // of_float_ns: truncation, or none for NaN, negatives and 2^53 and above.
  const auto from_float = velk::Span::of_float_ns(f);
  const bool refused = std::isnan(f) || f < 0.0 || f >= 9007199254740992.0;
  check(from_float.has_value() == !refused);
  if (from_float) check(static_cast<double>(raw(*from_float)) == std::trunc(f));

  // to_float_ns: the nearest double below 2^63; within [2^63, 2^64] above,
  // and within the two roundings of the count.
  const double d = velk::Span::to_float_ns(sa);
  check(d == std::trunc(d));
  if (Wide{a} < two63) {
    check(d == static_cast<double>(a));
  } else {
    check(d >= 9223372036854775808.0 && d <= 18446744073709551616.0);
    const Wide back = d == 18446744073709551616.0 ? two64 : static_cast<Wide>(d);
    const Wide error = back > a ? back - a : Wide{a} - back;
    check(error <= 2048);  // half an ulp below 2^63, plus half an ulp above
  }
  return 0;
}
