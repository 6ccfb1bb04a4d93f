// UTF-8 as the line editor takes it from the terminal: a character's length
// from its first byte, whether bytes make one whole printable character,
// and its code point.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace velk_repl::utf8 {

[[nodiscard]] constexpr bool continuation(char c) noexcept { return (static_cast<unsigned char>(c) & 0xc0) == 0x80; }

// The bytes of the character that `lead` starts: 1 for ASCII, 0 for a byte
// that starts none (a continuation byte, C0 and C1, which only overlong
// forms start, and F5 to FF, past U+10FFFF or of the old five- and six-byte
// forms).
[[nodiscard]] constexpr std::size_t size_from_lead(unsigned char lead) noexcept {
  if (lead < 0x80) return 1;
  if (lead >= 0xc2 && lead <= 0xdf) return 2;
  if (lead >= 0xe0 && lead <= 0xef) return 3;
  if (lead >= 0xf0 && lead <= 0xf4) return 4;
  return 0;
}

// The code point of a character of 1 to 4 bytes, its lead and
// continuation bytes checked by the caller.
[[nodiscard]] constexpr char32_t code_point(std::string_view c) noexcept {
  if (c.size() == 1) return static_cast<unsigned char>(c[0]);
  std::uint32_t point = static_cast<unsigned char>(c[0]) & (0x7fU >> c.size());
  for (std::size_t i = 1; i < c.size(); ++i) point = (point << 6) | (static_cast<unsigned char>(c[i]) & 0x3fU);
  return point;
}

// True when `c` is exactly one valid character that shows: its lead says
// its length, the rest are continuation bytes, it is the shortest form of
// its code point, no surrogate, and no control (C0, DEL, C1).
[[nodiscard]] constexpr bool printable(std::string_view c) noexcept {
  if (c.empty() || size_from_lead(static_cast<unsigned char>(c[0])) != c.size()) return false;
  for (std::size_t i = 1; i < c.size(); ++i) {
    if (!continuation(c[i])) return false;
  }
  constexpr char32_t least[] = {0, 0x20, 0x80, 0x800, 0x10000};
  const char32_t point = code_point(c);
  return point >= least[c.size()] && point != 0x7f && point <= 0x10ffff && !(point >= 0xd800 && point <= 0xdfff) &&
         !(point >= 0x80 && point < 0xa0);
}

}  // namespace velk_repl::utf8
