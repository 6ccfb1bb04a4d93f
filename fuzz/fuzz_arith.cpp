// Span and timestamp arithmetic and the float conversions against models
// in wider integers.
#include <velk/velk.hpp>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

__extension__ typedef __int128 Wide;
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
