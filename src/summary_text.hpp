// What the summary and the histogram printers share: rounding a mean or a
// deviation up to a span, and right-aligning a column by display width.
#pragma once

#include <velk/formatter.hpp>
#include <velk/velk.hpp>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace velk::detail {

// Rounded up, so that a mean or deviation is never shown below its value.
inline Span ceil_span(long double x) noexcept {
  if (!(x > 0)) return Span{};
  const long double c = std::ceil(x);
  if (c >= 18446744073709551615.0L) return Span::longest;
  return Span{static_cast<std::uint64_t>(c)};
}

inline void write_right(Formatter& f, std::string_view text, std::size_t columns, std::size_t width) {
  for (std::size_t i = columns; i < width; ++i) f.write(" ");
  f.write(text);
}

}  // namespace velk::detail
