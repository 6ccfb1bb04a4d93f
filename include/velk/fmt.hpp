// {fmt} support for velk::Span and velk::Timestamp.  Include this header
// and link {fmt} (fmt::fmt); libvelk itself does not depend on it.
//
//   fmt::format("{}", velk::Span{1234567})       "1.24ms"   (the pp text)
//   fmt::format("[{:>8}]", velk::Span{1500})     "[   1.5μs]"
//   fmt::format("{:*^9raw}", velk::Span{1500})   "**1500***" (the dump text)
//   fmt::format("{}", velk::Timestamp{1234})     "1234ns"
//
// The format spec is [[fill]align][width][raw|exact|ascii], the same as for std::format
// (velk/format.hpp describes it): the text is padded by
// display width ("1.5μs" is 5 columns), left-aligned unless asked
// otherwise; "raw" gives the exact count without unit, "exact" the pp_exact
// text and "ascii" the pp_ascii text.  Any other spec
// is a format_error, at compile time for a checked format string.
#pragma once

#include <velk/detail/format_spec.hpp>
#include <velk/velk.hpp>

#include <fmt/format.h>

namespace velk::detail {

struct Fmt_format {
  using error = fmt::format_error;
  template <class Visitor, class Arg>
  static auto visit(Visitor&& visitor, Arg arg) {
    return fmt::visit_format_arg(static_cast<Visitor&&>(visitor), arg);
  }
  template <class Context>
  static auto arg(Context& ctx, int id) {
    return ctx.arg(id);
  }
};

}  // namespace velk::detail

template <>
struct fmt::formatter<velk::Span> : velk::detail::Format_adapter<velk::Span, velk::detail::Fmt_format> {};
template <>
struct fmt::formatter<velk::Timestamp> : velk::detail::Format_adapter<velk::Timestamp, velk::detail::Fmt_format> {};
