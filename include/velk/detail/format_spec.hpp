// What the {fmt} and std::format formatters of velk share: the parser of
// their format spec, the text they write, its padding, and the formatter
// itself, as a template over the formatting library.  Includes neither
// library.  Not part of the interface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>

#include <velk/detail/core.hpp>
#include <velk/velk.hpp>

namespace velk::detail {

// A spec: velk's padding and one of its styles (pp, raw, exact, ascii).
struct Spec {
  char fill[4] = {' '};
  std::size_t fill_size = 1;
  Align align = Align::left;
  std::size_t width = 0;
  int width_arg = -1;  // the argument that gives the width, when there is one
  Style style = Style::pp;
};

// Bytes in the UTF-8 sequence that starts with lead; 1 for anything that
// cannot start one, so that a stray byte is a fill of its own.
constexpr std::size_t sequence_size(char lead) noexcept {
  const auto b = static_cast<unsigned char>(lead);
  if (b >= 0xF0 && b <= 0xF4) return 4;
  if (b >= 0xE0 && b <= 0xEF) return 3;
  if (b >= 0xC2 && b <= 0xDF) return 2;
  return 1;
}

constexpr bool is_align(char c) noexcept { return c == '<' || c == '>' || c == '^'; }
constexpr bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }

// Widths beyond this are surely mistakes; it also keeps the count in range.
inline constexpr std::size_t max_width = 1 << 20;

// Parses the format spec for either library; Error is its format_error.
template <class Error, class Context>
constexpr auto parse_spec(Context& ctx, Spec& spec) {
  auto it = ctx.begin();
  const auto end = ctx.end();
  if (it == end || *it == '}') return it;

  const auto left = static_cast<std::size_t>(end - it);
  const std::size_t fill_size = sequence_size(*it);
  if (fill_size < left && is_align(it[static_cast<std::ptrdiff_t>(fill_size)])) {
    if (*it == '{' || *it == '}') throw Error("velk: '{' and '}' cannot be a fill");
    for (std::size_t i = 0; i < fill_size; ++i) spec.fill[i] = *it++;
    spec.fill_size = fill_size;
  }
  if (it != end && is_align(*it)) {
    spec.align = *it == '<' ? Align::left : *it == '>' ? Align::right : Align::center;
    ++it;
  }

  if (it != end && *it == '0') throw Error("velk: spans and timestamps take no zero padding");
  if (it != end && is_digit(*it)) {
    std::size_t width = 0;
    for (; it != end && is_digit(*it); ++it) {
      width = width * 10 + static_cast<std::size_t>(*it - '0');
      if (width > max_width) throw Error("velk: width too large");
    }
    spec.width = width;
  } else if (it != end && *it == '{') {
    ++it;
    if (it != end && *it == '}') {
      spec.width_arg = static_cast<int>(ctx.next_arg_id());
    } else {
      int id = 0;
      if (it == end || !is_digit(*it)) throw Error("velk: a width argument is {} or {n}");
      for (; it != end && is_digit(*it); ++it) {
        id = id * 10 + (*it - '0');
        if (id > 10000) throw Error("velk: argument index too large");
      }
      ctx.check_arg_id(static_cast<decltype(ctx.next_arg_id())>(id));
      spec.width_arg = id;
    }
    if (it == end || *it != '}') throw Error("velk: a width argument is {} or {n}");
    ++it;
  }

  constexpr struct {
    std::string_view word;
    Style style;
  } styles[] = {{"raw", Style::raw}, {"exact", Style::exact}, {"ascii", Style::ascii}};
  for (const auto& [word, style] : styles) {
    if (static_cast<std::size_t>(end - it) < word.size()) continue;
    std::size_t same = 0;
    while (same < word.size() && it[static_cast<std::ptrdiff_t>(same)] == word[same]) ++same;
    if (same == word.size()) {
      spec.style = style;
      it += static_cast<std::ptrdiff_t>(word.size());
      break;
    }
  }
  if (it != end && *it != '}') {
    throw Error("velk: spans and timestamps take [[fill]align][width][raw|exact|ascii]");
  }
  return it;
}

// The value of a width argument: a non-negative integer no larger than
// max_width.  bool and char (and its kin) are refused, as the formatter
// refuses them.
template <class Error, class T>
constexpr std::size_t width_value(T v) {
  if constexpr (Count<T>) {
    if constexpr (std::is_signed_v<T>) {
      if (v < 0) throw Error("velk: negative width");
    }
    if (static_cast<std::make_unsigned_t<T>>(v) > max_width) throw Error("velk: width too large");
    return static_cast<std::size_t>(v);
  } else {
    throw Error("velk: a width argument must be an integer");
  }
}

// Writes text padded to width columns with the format spec's fill and
// alignment.
template <class Out>
Out write_padded(Out out, const Spec& spec, std::size_t width, const Span_text& text) {
  const Padding pad = padding(text.columns(), width, spec.align);
  const auto fill = [&](std::size_t n) {
    for (; n != 0; --n) {
      for (std::size_t i = 0; i < spec.fill_size; ++i) *out++ = spec.fill[i];
    }
  };
  fill(pad.before);
  for (const char c : text.view()) *out++ = c;
  fill(pad.after);
  return out;
}

// The formatter of T for one formatting library, which Library describes:
// its error type, how to visit an argument, and how to fetch one by index.
template <class T, class Library>
struct Format_adapter {
  Spec spec;

  template <class Parse_context>
  constexpr auto parse(Parse_context& ctx) {
    return parse_spec<typename Library::error>(ctx, spec);
  }

  template <class Context>
  auto format(T value, Context& ctx) const {
    std::size_t width = spec.width;
    if (spec.width_arg >= 0) {
      width = Library::visit(
          [](auto v) -> std::size_t { return width_value<typename Library::error>(v); },
          Library::arg(ctx, spec.width_arg));
    }
    return write_padded(ctx.out(), spec, width, render(value, spec.style));
  }
};

}  // namespace velk::detail
