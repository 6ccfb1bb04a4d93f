// Digit and text writing for velk::Formatter and the format adapters: not
// part of the interface, and free to change.
#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include <velk/detail/core.hpp>

namespace velk::detail {

// n bytes, sizeof(Word) <= n <= 2 * sizeof(Word), as two words that may overlap.
template <class Word>
[[gnu::always_inline]] inline void copy_two_words(char* dst, const char* src, std::size_t n) noexcept {
  Word head;
  Word tail;
  std::memcpy(&head, src, sizeof head);
  std::memcpy(&tail, src + n - sizeof tail, sizeof tail);
  std::memcpy(dst, &head, sizeof head);
  std::memcpy(dst + n - sizeof tail, &tail, sizeof tail);
}

// Copies n bytes between distinct buffers.  The pieces of formatted text are
// short, so a few word moves beat a call to memcpy.
[[gnu::always_inline]] inline void copy_short(char* dst, const char* src, std::size_t n) noexcept {
  if (n >= 8) {
    if (n > 16) {
      std::memcpy(dst, src, n);
    } else {
      copy_two_words<std::uint64_t>(dst, src, n);
    }
  } else if (n >= 4) {
    copy_two_words<std::uint32_t>(dst, src, n);
  } else if (n >= 2) {
    copy_two_words<std::uint16_t>(dst, src, n);
  } else if (n == 1) {
    *dst = *src;
  }
}

// "00" to "99": two digits per table read.
inline constexpr char digit_pairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Room for any 64-bit number and its sign.
inline constexpr std::size_t number_room = 21;

// The number of decimal digits of v.
[[gnu::always_inline]] inline std::size_t decimal_width(std::uint64_t v) noexcept {
  if (v < 10) return 1;
  if (v < 100) return 2;
  if (v < 1000) return 3;
  std::size_t n = 4;
  for (v /= 10000; v != 0; v /= 10) ++n;
  return n;
}

// The width digits of v at p: decimal_width(v) must be width.  Small
// numbers, nearly all that the printers write, skip the general conversion;
// the tests repeat those of decimal_width, which the compiler merges.
[[gnu::always_inline]] inline void put_digits(char* p, std::uint64_t v, std::size_t width) noexcept {
  if (v < 10) {
    *p = static_cast<char>('0' + v);
  } else if (v < 100) {
    std::memcpy(p, digit_pairs + 2 * v, 2);
  } else if (v < 1000) {
    p[0] = static_cast<char>('0' + v / 100);
    std::memcpy(p + 1, digit_pairs + 2 * (v % 100), 2);
  } else {
    std::to_chars(p, p + width, v);
  }
}

// A converted number, measured before it is written: its digits and what
// goes before them ('-', the '0' of a two-digit pad, or nothing).  Sign and
// padding are decided here and nowhere else.
struct Number {
  std::uint64_t magnitude;
  std::size_t digits;
  char lead;

  [[nodiscard, gnu::always_inline]] std::size_t size() const noexcept { return digits + (lead != 0 ? 1 : 0); }
  [[gnu::always_inline]] char* put(char* p) const noexcept {
    if (lead != 0) *p++ = lead;
    put_digits(p, magnitude, digits);
    return p + digits;
  }
};

[[gnu::always_inline]] inline Number measure(std::uint64_t v) noexcept { return {v, decimal_width(v), 0}; }

[[gnu::always_inline]] inline Number measure(std::int64_t v, bool pad2) noexcept {
  if (v < 0) {
    const std::uint64_t magnitude = 0 - static_cast<std::uint64_t>(v);  // exact for INT64_MIN too
    return {magnitude, decimal_width(magnitude), '-'};
  }
  const auto magnitude = static_cast<std::uint64_t>(v);
  return {magnitude, decimal_width(magnitude), pad2 && v < 10 ? '0' : '\0'};
}

}  // namespace velk::detail
