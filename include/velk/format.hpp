// std::format support for velk::Span and velk::Timestamp.  It needs a
// standard library with <format> (__cpp_lib_format: libc++ 17, libstdc++
// 13 and later); elsewhere it stops with an error that names
// <velk/fmt.hpp>, the same formatting through {fmt}.
//
//   std::format("{}", velk::Span{1234567})       "1.24ms"   (the pp text)
//   std::format("[{:>8}]", velk::Span{1500})     "[   1.5μs]"
//   std::format("{:raw}", velk::Span{1234567})   "1234567"  (the dump text)
//   std::format("{:exact}", velk::Span{1234567}) "1.234567ms"
//   std::format("{:ascii}", velk::Span{1500})    "1.5us"
//   std::format("{}", velk::Timestamp{1234})     "1234ns"
//
// The format spec is [[fill]align][width][raw|exact|ascii]:
//   fill   any one character (a UTF-8 code point) but '{' and '}'
//   align  '<' left (the default, as for texts), '>' right, '^' centred
//   width  a decimal count of columns, or "{}" / "{n}" for an integer
//          argument; the text is padded by display width, so "1.5μs"
//          counts as 5 columns although it is 6 bytes
//   raw    the exact count without unit instead of the pp text
//   exact  the pp_exact text, which of_string reads back to the same count
//   ascii  the pp_ascii text, "us" for "μs"
//          (a timestamp's text is exact and ASCII already: both leave it)
// Anything else (sign, '#', '0', precision, 'L', another type) is refused
// with a format_error, at compile time where the format string is checked.
#pragma once

#include <cstddef>
#include <version>

#include <velk/detail/format_spec.hpp>
#include <velk/velk.hpp>

#ifndef __cpp_lib_format
#error "<velk/format.hpp> needs std::format, which this standard library does not have: include <velk/fmt.hpp> to format spans with {fmt}"
#else
#include <format>

namespace velk::detail {

struct Std_format {
  using error = std::format_error;
  template <class Visitor, class Arg>
  static auto visit(Visitor&& visitor, Arg arg) {
    return std::visit_format_arg(static_cast<Visitor&&>(visitor), arg);
  }
  template <class Context>
  static auto arg(Context& ctx, int id) {
    return ctx.arg(static_cast<std::size_t>(id));
  }
};

}  // namespace velk::detail

template <>
struct std::formatter<velk::Span, char> : velk::detail::Format_adapter<velk::Span, velk::detail::Std_format> {};
template <>
struct std::formatter<velk::Timestamp, char> : velk::detail::Format_adapter<velk::Timestamp, velk::detail::Std_format> {
};

#endif
