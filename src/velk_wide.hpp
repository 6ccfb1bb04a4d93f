// Unsigned 128-bit arithmetic in two 64-bit words, for the exact sums and
// ranks of the histograms and summaries.  Written out rather than with a
// compiler's 128-bit type, which i686 and some other targets lack: one code
// path everywhere, so that every target computes the same answers.
#pragma once

#include <cmath>
#include <compare>
#include <cstdint>
#include <utility>

namespace velk::wide {

struct U128 {
  std::uint64_t high = 0;
  std::uint64_t low = 0;
  constexpr void add(U128 b) noexcept {
    low += b.low;
    high += b.high + (low < b.low ? 1 : 0);
  }
  constexpr void add(std::uint64_t v) noexcept { add(U128{0, v}); }
  // The nearest long double (exact where it has 64 bits of mantissa and
  // the number fits in them).
  [[nodiscard]] long double value() const noexcept {
    return static_cast<long double>(high) * 18446744073709551616.0L + static_cast<long double>(low);
  }
  friend constexpr bool operator==(const U128&, const U128&) = default;
  friend constexpr auto operator<=>(const U128&, const U128&) = default;  // high first
};

// a + b, stopping at 2^64 - 1 (for counters of refusals).
[[nodiscard]] constexpr std::uint64_t add_saturating(std::uint64_t a, std::uint64_t b) noexcept {
  const std::uint64_t r = a + b;
  return r < a ? ~std::uint64_t{0} : r;
}

// The full product of two 64-bit numbers.
[[nodiscard]] constexpr U128 mul(std::uint64_t a, std::uint64_t b) noexcept {
  const std::uint64_t a_lo = a & 0xffffffffu, a_hi = a >> 32;
  const std::uint64_t b_lo = b & 0xffffffffu, b_hi = b >> 32;
  const std::uint64_t lo_lo = a_lo * b_lo;
  const std::uint64_t hi_lo = a_hi * b_lo;
  const std::uint64_t lo_hi = a_lo * b_hi;
  const std::uint64_t hi_hi = a_hi * b_hi;
  // The middle column, with the carry out of the low word's top half.
  const std::uint64_t mid = (lo_lo >> 32) + (hi_lo & 0xffffffffu) + (lo_hi & 0xffffffffu);
  U128 r;
  r.low = (mid << 32) | (lo_lo & 0xffffffffu);
  r.high = hi_hi + (hi_lo >> 32) + (lo_hi >> 32) + (mid >> 32);
  return r;
}

// a * b, modulo 2^128.
[[nodiscard]] constexpr U128 mul(U128 a, std::uint64_t b) noexcept {
  U128 r = mul(a.low, b);
  r.high += a.high * b;
  return r;
}

[[nodiscard]] constexpr U128 add(U128 a, U128 b) noexcept {
  a.add(b);
  return a;
}

// a - b, modulo 2^128.
[[nodiscard]] constexpr U128 sub(U128 a, U128 b) noexcept {
  U128 r;
  r.low = a.low - b.low;
  r.high = a.high - b.high - (a.low < b.low ? 1 : 0);
  return r;
}

[[nodiscard]] constexpr U128 shl1(U128 a) noexcept { return {(a.high << 1) | (a.low >> 63), a.low << 1}; }

// floor(a / 2^shift), and what is left over as a fraction of 2^shift.
[[nodiscard]] inline std::pair<U128, long double> shift_down(U128 a, int shift) noexcept {
  if (shift <= 0) return {a, 0.0L};
  if (shift >= 128) return {U128{}, std::ldexp(a.value(), -shift)};
  U128 whole, rest;
  if (shift >= 64) {
    const int s = shift - 64;
    whole.low = s == 0 ? a.high : a.high >> s;
    rest = {s == 0 ? 0 : a.high & ((std::uint64_t{1} << s) - 1), a.low};
  } else {
    whole = {a.high >> shift, (a.low >> shift) | (a.high << (64 - shift))};
    rest.low = a.low & ((std::uint64_t{1} << shift) - 1);
  }
  return {whole, std::ldexp(rest.value(), -shift)};
}

// Quotient and remainder, d > 0: long division, one bit at a time (these
// run once per answer, never per value).
struct Division {
  U128 quotient;
  U128 remainder;
};
[[nodiscard]] constexpr Division divide(U128 n, U128 d) noexcept {
  Division r;
  for (int bit = 127; bit >= 0; --bit) {
    const bool carry = (r.remainder.high >> 63) != 0;
    r.remainder = shl1(r.remainder);
    const std::uint64_t word = bit >= 64 ? n.high : n.low;
    r.remainder.low |= (word >> (bit & 63)) & 1;
    r.quotient = shl1(r.quotient);
    if (carry || !(r.remainder < d)) {
      r.remainder = sub(r.remainder, d);
      r.quotient.low |= 1;
    }
  }
  return r;
}

// ceil(n / d), d > 0.
[[nodiscard]] constexpr U128 divide_up(U128 n, U128 d) noexcept {
  const Division r = divide(n, d);
  return r.remainder == U128{} ? r.quotient : add(r.quotient, U128{0, 1});
}

}  // namespace velk::wide
