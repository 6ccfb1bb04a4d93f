// What the value types and the formatter share, so that neither header
// needs the other: the integer concept that counts spans and formats
// integers, and display width.  <velk/velk.hpp> documents both.
#pragma once

#include <concepts>
#include <cstddef>
#include <string_view>
#include <type_traits>

namespace velk {

namespace detail {
template <class T>
concept Count = std::same_as<T, signed char> || std::same_as<T, unsigned char> || std::same_as<T, short> || std::same_as<T, unsigned short> || std::same_as<T, int> ||
                std::same_as<T, unsigned> || std::same_as<T, long> || std::same_as<T, unsigned long> ||
                std::same_as<T, long long> || std::same_as<T, unsigned long long>;

// The column after writing UTF-8 text from column: one column per code
// point (a byte that does not continue a sequence; a stray byte counts as
// one), and a line break starts again at 0.  Unrolled, so that the columns
// of a constant text fold to a constant.
[[nodiscard, gnu::always_inline]] constexpr std::size_t column_after(std::size_t column,
                                                                     std::string_view text) noexcept {
#pragma GCC unroll 8
  for (const char c : text) {
    if (c == '\n') {
      column = 0;
    } else if ((static_cast<unsigned char>(c) & 0xC0U) != 0x80U) {
      ++column;
    }
  }
  return column;
}
}  // namespace detail

template <class T>
concept Count = detail::Count<std::remove_cv_t<T>>;

[[nodiscard, gnu::always_inline]] constexpr std::size_t display_width(std::string_view text) noexcept {
  return detail::column_after(0, text);
}

}  // namespace velk
