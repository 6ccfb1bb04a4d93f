// Compile-time checking of velk::Formatter's formats: a format is read once,
// at compile time, into the steps that output it, and a format that does not
// match its arguments does not compile.  Not part of the interface.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>

#include <velk/detail/core.hpp>
#include <velk/detail/text.hpp>

namespace velk::detail {

// The integers that a format converts are velk::Count's: exactly the
// standard signed and unsigned integer types of at most 64 bits.

// none closes the list of an argument pack's kinds (which may be empty) and
// matches no conversion, so that a conversion past the last argument is
// refused by its kind too, even a %s.
enum class Kind : unsigned char { signed_int, unsigned_int, text, none };

// Integers convert, but never across signedness: %Ld takes signed integers,
// %Lu unsigned ones.
template <class T>
consteval Kind kind_of() {
  using U = std::remove_cvref_t<T>;
  if constexpr (Count<U> && std::is_signed_v<U>) {
    return Kind::signed_int;
  } else if constexpr (Count<U>) {
    return Kind::unsigned_int;
  } else {
    static_assert(std::is_convertible_v<T, std::string_view>,
                  "velk::Formatter takes signed integers (%Ld, %02Ld), "
                  "unsigned integers (%Lu) and texts (%s) only");
    return Kind::text;
  }
}

// Called in a constant expression only when the format is wrong: the call of
// a non-constexpr function is what turns the mistake into a compile error.
void format_does_not_match_its_arguments();

enum class Op : unsigned char { literal, signed_int, signed_int_pad2, unsigned_int, text };
struct Step {
  Op op = Op::literal;
  bool line_break = false;  // literal: holds a line break
  std::uint16_t pos = 0;    // literal: the bytes [pos, pos + len) of the format
  std::uint16_t len = 0;
  std::uint16_t columns = 0;  // literal: display width after its last line break
};
inline constexpr std::size_t max_steps = 10;

struct Compiled {
  std::string_view text;
  Step steps[max_steps]{};
  std::size_t count = 0;
};

consteval Compiled compile(std::string_view text, const Kind* kinds, std::size_t arity) {
  Compiled c{text};
  std::size_t next = 0;
  const auto add = [&c](Step step) {
    if (c.count == max_steps) format_does_not_match_its_arguments();  // too long for one call: split it
    c.steps[c.count++] = step;
  };
  const auto literal = [&](std::size_t pos, std::size_t len) {
    if (len == 0) return;
    if (pos + len > 0xFFFF) format_does_not_match_its_arguments();
    Step& last = c.steps[c.count == 0 ? 0 : c.count - 1];
    if (c.count != 0 && last.op == Op::literal && last.pos + last.len == pos) {
      last.len = static_cast<std::uint16_t>(last.len + len);
    } else {
      add({Op::literal, false, static_cast<std::uint16_t>(pos), static_cast<std::uint16_t>(len)});
    }
  };
  std::size_t run = 0;  // start of the pending literal run
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] != '%') {
      ++i;
      continue;
    }
    literal(run, i - run);
    const std::string_view rest = text.substr(i);
    Step step;
    Kind kind{};
    std::size_t len = 0;
    if (rest.starts_with("%%")) {
      literal(i + 1, 1);
      run = i += 2;
      continue;
    }
    if (rest.starts_with("%Ld")) {
      step.op = Op::signed_int, kind = Kind::signed_int, len = 3;
    } else if (rest.starts_with("%02Ld")) {
      step.op = Op::signed_int_pad2, kind = Kind::signed_int, len = 5;
    } else if (rest.starts_with("%Lu")) {
      step.op = Op::unsigned_int, kind = Kind::unsigned_int, len = 3;
    } else if (rest.starts_with("%s")) {
      step.op = Op::text, kind = Kind::text, len = 2;
    } else {
      format_does_not_match_its_arguments();  // unknown conversion
    }
    if (next >= arity || kinds[next] != kind) format_does_not_match_its_arguments();
    ++next;
    add(step);
    run = i += len;
  }
  literal(run, text.size() - run);
  if (next != arity) format_does_not_match_its_arguments();
  for (std::size_t k = 0; k < c.count; ++k) {
    Step& step = c.steps[k];
    if (step.op != Op::literal) continue;
    const std::string_view piece = text.substr(step.pos, step.len);
    // A plain loop: GCC cannot evaluate string_view::find in a constant
    // expression under the sanitizers.
    for (const char ch : piece) step.line_break = step.line_break || ch == '\n';
    step.columns = static_cast<std::uint16_t>(column_after(0, piece));
  }
  return c;
}

template <class... Args>
consteval Compiled compile_for(std::string_view text) {
  constexpr Kind kinds[] = {kind_of<Args>()..., Kind::none};
  return compile(text, kinds, sizeof...(Args));
}

// A format written as a template argument, f.printf<"%Ld">(n): a string
// literal, kept whole (without its terminator) as a structural value.
template <std::size_t N>
struct Literal {
  char text[N]{};
  consteval Literal(const char (&s)[N]) noexcept {  // NOLINT(google-explicit-constructor)
    for (std::size_t i = 0; i < N; ++i) text[i] = s[i];
  }
  [[nodiscard]] constexpr std::string_view view() const noexcept { return {text, N == 0 ? 0 : N - 1}; }
};

// The steps of a template-argument format, compiled and checked once.
template <Literal Format, class... Args>
inline constexpr Compiled compiled_literal = compile_for<Args...>(Format.view());

// The position of the argument that step k of c converts.
consteval std::size_t arg_index(const Compiled& c, std::size_t k) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < k; ++i) n += c.steps[i].op != Op::literal ? 1 : 0;
  return n;
}

}  // namespace velk::detail
