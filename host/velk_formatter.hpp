// velk::Formatter: the text destination that every velk printer writes to.
//
// A formatter appends to a std::string, writes to a std::ostream, or hands
// its text to a sink of the caller's own.  It understands a deliberately
// tiny printf dialect, checked against the arguments at compile time:
//
//   %Ld    a std::int64_t in decimal ("-" only when negative)
//   %02Ld  the same, zero-padded to at least two digits
//   %Lu    a std::uint64_t in decimal
//   %s     a text (anything convertible to std::string_view), unchanged
//   %%     a percent sign
//
// Every other character stands for itself.  A format has at most ten pieces
// (conversions and runs of plain text).  A mismatch between format and
// arguments does not compile:
//
//   std::string out;
//   velk::Formatter f{out};
//   f.printf("%Ld.%02Ld", std::int64_t{1}, std::int64_t{5});   // "1.05"
//   f.write_width(2, "μs");                                    // "1.05μs"
//   f.column();                                                // 6
//
// The formatter counts the columns of the current line by display width:
// one column per UTF-8 code point, reset by a line break; write_width()
// counts its text as exactly the width given.  It adds nothing of its own
// (no separators, no line breaks, no flushes) and never allocates: text goes
// to the destination in one piece per call.
//
// Header-only on purpose: modules that must not link libvelk (velk_top) use
// it too.
#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <iostream>
#include <ostream>
#include <string>
#include <string_view>
#include <type_traits>

namespace velk {

namespace format_detail {

enum class Kind : unsigned char { signed_int, unsigned_int, text };

template <class T>
consteval Kind kind_of() {
  using U = std::remove_cvref_t<T>;
  if constexpr (std::is_same_v<U, std::int64_t>) {
    return Kind::signed_int;
  } else if constexpr (std::is_same_v<U, std::uint64_t>) {
    return Kind::unsigned_int;
  } else {
    static_assert(std::is_convertible_v<T, std::string_view>,
                  "velk::Formatter takes std::int64_t (%Ld, %02Ld), "
                  "std::uint64_t (%Lu) and texts (%s) only");
    return Kind::text;
  }
}

// Called in a constant expression only when the format is wrong: the call of
// a non-constexpr function is what turns the mistake into a compile error.
void format_does_not_match_its_arguments();

// One argument, type-erased so that the output code is not instantiated
// again for every argument list.
struct Arg {
  Kind kind;
  union {
    std::int64_t i;
    std::uint64_t u;
    std::string_view s;
  };
  constexpr Arg(std::int64_t v) noexcept : kind{Kind::signed_int}, i{v} {}
  constexpr Arg(std::uint64_t v) noexcept : kind{Kind::unsigned_int}, u{v} {}
  constexpr Arg(std::string_view v) noexcept : kind{Kind::text}, s{v} {}
};

// A format is read once, at compile time, into the steps that output it.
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
    for (const char ch : text.substr(step.pos, step.len)) {
      if (ch == '\n') {
        step.line_break = true;
        step.columns = 0;
      } else if ((static_cast<unsigned char>(ch) & 0xC0U) != 0x80U) {
        ++step.columns;
      }
    }
  }
  return c;
}

// Decimal digits of v at p; returns the end.  Small numbers, which are
// nearly all that the printers write, skip the general conversion.
inline char* put_decimal(char* p, std::uint64_t v) noexcept {
  if (v < 10) {
    *p = static_cast<char>('0' + v);
    return p + 1;
  }
  if (v < 100) {
    p[0] = static_cast<char>('0' + v / 10);
    p[1] = static_cast<char>('0' + v % 10);
    return p + 2;
  }
  if (v < 1000) {
    p[0] = static_cast<char>('0' + v / 100);
    p[1] = static_cast<char>('0' + v / 10 % 10);
    p[2] = static_cast<char>('0' + v % 10);
    return p + 3;
  }
  return std::to_chars(p, p + 20, v).ptr;
}

}  // namespace format_detail

// A format checked against the argument types Args at compile time.
template <class... Args>
class Format_string {
 public:
  template <class S>
    requires std::is_convertible_v<const S&, std::string_view>
  consteval Format_string(const S& text)  // NOLINT(google-explicit-constructor)
      : compiled_{compile_for(text)} {}

  [[nodiscard]] constexpr std::string_view get() const noexcept { return compiled_.text; }
  [[nodiscard]] constexpr const format_detail::Compiled& compiled() const noexcept { return compiled_; }

 private:
  static consteval format_detail::Compiled compile_for(std::string_view text) {
    constexpr format_detail::Kind kinds[] = {format_detail::kind_of<Args>()..., format_detail::Kind::text};
    return format_detail::compile(text, kinds, sizeof...(Args));
  }

  format_detail::Compiled compiled_;
};

class Formatter {
 public:
  // Receives each finished piece of text, in order.
  using Sink = void (*)(void* target, const char* data, std::size_t size);

  // Writes to os; the stream is borrowed, not owned.
  explicit Formatter(std::ostream& os) noexcept : target_{&os}, sink_{&write_ostream} {}
  // Appends to out; the string is borrowed, not owned.
  explicit Formatter(std::string& out) noexcept : target_{&out}, sink_{&append_string} {}
  // Hands text to a destination of the caller's own.
  Formatter(void* target, Sink sink) noexcept : target_{target}, sink_{sink} {}

  Formatter(const Formatter&) = delete;
  Formatter& operator=(const Formatter&) = delete;

  // The formatter for the process's standard error stream.
  static Formatter& standard_error() noexcept {
    static Formatter err{std::cerr};
    return err;
  }

  // Formatted output in the dialect described at the top of this header.
  template <class... Args>
  [[gnu::always_inline]] void printf(Format_string<std::type_identity_t<Args>...> fmt, const Args&... args) {
    const format_detail::Arg list[] = {format_detail::Arg{convert(args)}..., format_detail::Arg{std::int64_t{0}}};
    vprintf(fmt.compiled(), list);
  }

  // Writes text and counts it as width columns, whatever its length in bytes.
  void write_width(std::size_t width, std::string_view text) {
    emit(text.data(), text.size());
    column_ += width;
  }

  // Writes text as it stands, counting its columns by display width.
  void write(std::string_view text) {
    emit(text.data(), text.size());
    advance_column(text);
  }

  // Columns written on the current line so far.
  [[nodiscard]] std::size_t column() const noexcept { return column_; }

 private:
  static void write_ostream(void* target, const char* data, std::size_t size) {
    static_cast<std::ostream*>(target)->write(data, static_cast<std::streamsize>(size));
  }
  static void append_string(void* target, const char* data, std::size_t size) {
    static_cast<std::string*>(target)->append(data, size);
  }

  template <class T>
  static auto convert(const T& v) noexcept {
    if constexpr (std::is_integral_v<T>) {
      return v;
    } else {
      return std::string_view{v};
    }
  }

  void emit(const char* data, std::size_t size) {
    if (size != 0) sink_(target_, data, size);
  }

  void advance_column(std::string_view text) noexcept {
    for (const char c : text) {
      if (c == '\n') {
        column_ = 0;
      } else if ((static_cast<unsigned char>(c) & 0xC0U) != 0x80U) {
        ++column_;  // a UTF-8 continuation byte adds no column
      }
    }
  }

  // Inlined into each call, where the format is a constant: the steps
  // unroll into straight-line code with the literal copies and widths fixed.
  [[gnu::always_inline]] void vprintf(const format_detail::Compiled& fmt, const format_detail::Arg* args) {
    using format_detail::Op;
    // The pieces gather here so that the destination sees one write per
    // call; a text too long for what is left goes straight through.
    char buf[128];
    std::size_t used = 0;
    const auto flush = [&] {
      emit(buf, used);
      used = 0;
    };
    const auto put_text = [&](std::string_view text) {
      if (text.size() > sizeof buf - used) {
        flush();
        if (text.size() > sizeof buf) return emit(text.data(), text.size());
      }
      text.copy(buf + used, text.size());
      used += text.size();
    };
    for (std::size_t k = 0; k < fmt.count; ++k) {
      const format_detail::Step& step = fmt.steps[k];
      if (step.op == Op::literal) {
        put_text(fmt.text.substr(step.pos, step.len));
        column_ = step.line_break ? step.columns : column_ + step.columns;
        continue;
      }
      const format_detail::Arg& arg = *args++;
      if (step.op == Op::text) {
        put_text(arg.s);
        advance_column(arg.s);
        continue;
      }
      if (sizeof buf - used < 21) flush();  // room for any 64-bit number and its sign
      char* out = buf + used;
      if (step.op == Op::unsigned_int) {
        out = format_detail::put_decimal(out, arg.u);
      } else {
        std::uint64_t magnitude = static_cast<std::uint64_t>(arg.i);
        if (arg.i < 0) {
          *out++ = '-';
          magnitude = 0 - magnitude;  // exact for INT64_MIN too
        } else if (step.op == Op::signed_int_pad2 && arg.i < 10) {
          *out++ = '0';
        }
        out = format_detail::put_decimal(out, magnitude);
      }
      column_ += static_cast<std::size_t>(out - (buf + used));
      used = static_cast<std::size_t>(out - buf);
    }
    flush();
  }

  void* target_;
  Sink sink_;
  std::size_t column_ = 0;
};

}  // namespace velk
