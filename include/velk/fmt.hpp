// {fmt} support for velk::Span and velk::Timestamp.  Include this header
// and link {fmt} (fmt::fmt); libvelk itself does not depend on it.
//
//   fmt::format("{}", velk::Span{1234567})       "1.24ms"   (the pp text)
//   fmt::format("[{:>8}]", velk::Span{1500})     "[   1.5μs]"
//   fmt::format("{:*^9raw}", velk::Span{1500})   "**1500***" (the dump text)
//   fmt::format("{}", velk::Timestamp{1234})     "1234ns"
//
// The format spec is [[fill]align][width][raw], the same as for std::format
// (velk_format.hpp, included here, describes it): the text is padded by
// display width ("1.5μs" is 5 columns), left-aligned unless asked
// otherwise, and "raw" gives the exact count without unit.  Any other spec
// is a format_error, at compile time for a checked format string.
#pragma once

#include <velk/velk.hpp>
#include <velk/format.hpp>

#include <cstddef>
#include <type_traits>

#include <fmt/format.h>

namespace velk::format_spec_detail {

template <class T>
struct Fmt_formatter {
  Spec spec;

  template <class Parse_context>
  constexpr auto parse(Parse_context& ctx) {
    return format_spec_detail::parse<fmt::format_error>(ctx, spec);
  }

  template <class Context>
  auto format(T value, Context& ctx) const {
    std::size_t width = spec.width;
    if (spec.width_arg >= 0) {
      width = fmt::visit_format_arg(
          [](auto v) -> std::size_t {
            if constexpr (std::is_arithmetic_v<decltype(v)>) {
              return width_value<fmt::format_error>(v);
            } else {
              throw fmt::format_error("velk: a width argument must be an integer");
            }
          },
          ctx.arg(spec.width_arg));
    }
    return write_padded(ctx.out(), spec, width, text_of(value, spec.raw));
  }
};

}  // namespace velk::format_spec_detail

template <>
struct fmt::formatter<velk::Span> : velk::format_spec_detail::Fmt_formatter<velk::Span> {};
template <>
struct fmt::formatter<velk::Timestamp> : velk::format_spec_detail::Fmt_formatter<velk::Timestamp> {};
