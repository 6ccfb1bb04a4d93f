// Reading the printer's texts back, independently of the library's own
// parser: what a span text says, and how coarse its last digit or unit is.
#pragma once

#include <charconv>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string_view>

#include <velk/detail/text.hpp>

namespace velk_test {

// An unsigned 128-bit count, written out so that it exists on every target
// (32-bit ones have no 128-bit integer): a text can show more than 2^64 ns.
struct Wide {
  std::uint64_t hi = 0;
  std::uint64_t lo = 0;

  constexpr Wide() = default;
  constexpr Wide(std::uint64_t v) : lo{v} {}  // NOLINT: a count widens implicitly, as an integer would
  constexpr Wide(std::uint64_t high, std::uint64_t low) : hi{high}, lo{low} {}

  friend constexpr Wide operator+(Wide a, Wide b) {
    const std::uint64_t low = a.lo + b.lo;
    return {a.hi + b.hi + (low < a.lo ? 1 : 0), low};
  }
  friend constexpr Wide operator-(Wide a, Wide b) {
    return {a.hi - b.hi - (a.lo < b.lo ? 1 : 0), a.lo - b.lo};
  }
  // The full product of a and b, modulo 2^128.
  friend constexpr Wide operator*(Wide a, std::uint64_t b) {
    const std::uint64_t mask = 0xFFFFFFFF;
    const std::uint64_t a0 = a.lo & mask, a1 = a.lo >> 32, b0 = b & mask, b1 = b >> 32;
    const std::uint64_t p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
    const std::uint64_t middle = (p00 >> 32) + (p01 & mask) + (p10 & mask);
    return {a.hi * b + p11 + (p01 >> 32) + (p10 >> 32) + (middle >> 32), (middle << 32) | (p00 & mask)};
  }
  constexpr Wide& operator+=(Wide b) { return *this = *this + b; }
  friend constexpr bool operator==(Wide, Wide) = default;
  friend constexpr std::strong_ordering operator<=>(Wide, Wide) = default;
  friend std::ostream& operator<<(std::ostream& os, Wide w) {
    if (w.hi == 0) return os << w.lo;
    return os << w.hi << " * 2^64 + " << w.lo;
  }
};
static_assert(Wide{0xFFFFFFFFFFFFFFFF} * 0xFFFFFFFFFFFFFFFF == Wide{0xFFFFFFFFFFFFFFFE, 1});
static_assert(Wide{1, 0} - Wide{1} == Wide{0xFFFFFFFFFFFFFFFF} && Wide{0xFFFFFFFFFFFFFFFF} + 1 == Wide{1, 0});
static_assert(Wide{3} * 31557600000000000 == Wide{94672800000000000} && Wide{1, 0} > Wide{0xFFFFFFFFFFFFFFFF});

struct Reading {
  Wide value = 0;  // nanoseconds the text shows
  Wide step = 0;   // nanoseconds of one step of its last digit or unit
  bool ok = false;
};

// The forms the printer writes, and nothing else: "999ns"; "1.05μs",
// "10.1ms", "999μs", "59.9s" (at most three significant digits, no trailing
// zero in a fraction); "1min1s", "1h30min", "365d6h", "2h"; "1a", "584a198d".
inline Reading read_back(std::string_view text) {
  struct Unit {
    std::string_view symbol;
    std::uint64_t ns;
    std::uint64_t most;  // the largest count written before this symbol
  };
  static constexpr Unit si[] = {{"ns", 1, 999}, {"μs", 1000, 999}, {"ms", 1000000, 999}, {"s", 1000000000, 59}};
  static constexpr Unit pairs[][2] = {{{"min", 60000000000, 59}, {"s", 1000000000, 59}},
                                      {{"h", 3600000000000, 23}, {"min", 60000000000, 59}},
                                      {{"d", 86400000000000, 365}, {"h", 3600000000000, 23}},
                                      {{"a", 31557600000000000, 584}, {"d", 86400000000000, 365}}};
  const auto number = [&text](std::uint64_t& v) {
    const char* end = text.data() + text.size();
    auto [p, ec] = std::from_chars(text.data(), end, v);
    const std::size_t n = static_cast<std::size_t>(p - text.data());
    if (ec != std::errc{} || n == 0 || (n > 1 && text.front() == '0')) return false;
    text.remove_prefix(n);
    return true;
  };
  const auto symbol = [&text](std::string_view s) {
    if (!text.starts_with(s)) return false;
    text.remove_prefix(s.size());
    return true;
  };
  std::uint64_t whole = 0;
  if (!number(whole)) return {};
  // Two units: a count of each, or one whole count of the larger.
  for (const auto& pair : pairs) {
    if (!symbol(pair[0].symbol)) continue;
    if (whole == 0 || whole > pair[0].most) return {};
    Reading r{Wide{whole} * pair[0].ns, pair[0].ns, true};
    std::uint64_t sub = 0;
    if (text.empty()) return r;
    if (!number(sub) || !symbol(pair[1].symbol) || !text.empty() || sub == 0 || sub > pair[1].most) return {};
    r.value += Wide{sub} * pair[1].ns;
    r.step = pair[1].ns;
    return r;
  }
  // One unit, with up to two decimals.
  std::uint64_t fraction = 0, scale = 1;
  if (symbol(".")) {
    const std::size_t before = text.size();
    if (!number(fraction) && !(text.starts_with("0") && (text.remove_prefix(1), number(fraction)))) return {};
    const std::size_t digits = before - text.size();
    if (digits > 2 || fraction % 10 == 0) return {};
    scale = digits == 1 ? 10 : 100;
  }
  for (const auto& unit : si) {
    if (!symbol(unit.symbol)) continue;
    if (!text.empty() || whole > unit.most || (unit.ns > 1 && whole == 0)) return {};
    // Three significant digits at most: two decimals only below 10, one below 100.
    if ((scale == 100 && whole > 9) || (scale == 10 && whole > 99) || (scale > 1 && unit.ns == 1)) {
      return {};
    }
    return {Wide{whole} * unit.ns + fraction * (unit.ns / scale), unit.ns / scale, true};
  }
  return {};
}

// Columns the text takes: one per UTF-8 code point, counted as the
// formatter and the format adapters count them.
using velk::display_width;

}  // namespace velk_test
