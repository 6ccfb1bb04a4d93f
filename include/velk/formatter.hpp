// velk::Formatter: the text destination that every velk printer writes to.
//
// A formatter appends to a std::string, writes to a std::ostream, or hands
// its text to a sink of the caller's own.  It understands a deliberately
// tiny printf dialect, checked against the arguments at compile time:
//
//   %Ld    a signed integer (std::int64_t or narrower) in decimal ("-" only
//          when negative)
//   %02Ld  the same, zero-padded to at least two digits
//   %Lu    an unsigned integer (std::uint64_t or narrower) in decimal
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
// On a hot path the format can be a template argument instead; it is then
// compiled into straight-line code, with the same checks and the same text:
//
//   f.printf<"%Ld.%02Ld">(std::int64_t{1}, std::int64_t{5});     // "1.05"
//
// The formatter counts the columns of the current line by display width:
// one column per UTF-8 code point, reset by a line break; write_width()
// counts its text as exactly the width given.  It adds nothing of its own
// (no separators, no line breaks, no flushes) and never allocates: text goes
// to the destination in one piece per call.  Besides streams, strings and
// sinks of the caller's own, it can fill a fixed range of chars, the
// cheapest destination for short texts.
//
// Header-only on purpose: modules that must not link libvelk (velk_top) use
// it too.  What it is built from (format checking, digit writing) is in
// velk/detail/; it includes no stream header but <iosfwd>.
#pragma once

#include <velk/detail/require_cxx20.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iosfwd>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include <velk/detail/format_check.hpp>
#include <velk/detail/text.hpp>

namespace velk {

namespace detail {

// One argument of a run-time format, type-erased so that the output code is
// not instantiated again for every argument list.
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

// Both forms of printf lower a format to the same pieces (a literal run of
// the format, a text argument, a measured number) and write them with the
// same three functions: how long a piece is, where the column stands after
// it, and its bytes.
struct Literal_piece {
  std::string_view text;
  std::size_t columns;  // display width after its last line break
  bool line_break;
};

[[gnu::always_inline]] constexpr Literal_piece literal_piece(const Compiled& c, const Step& step) noexcept {
  // A literal lies within its format, as compile() made it.  Said so, the
  // optimiser drops the copy's branches for lengths the format cannot hold,
  // where GCC would warn about reading past it on a path that never runs.
  if (step.pos + std::size_t{step.len} > c.text.size()) __builtin_unreachable();
  return {std::string_view{c.text.data() + step.pos, step.len}, step.columns, step.line_break};
}

// The same literal when the format is a template argument: step K of C, as a
// type, so that its bytes and width are constants wherever it is used.
template <const Compiled& C, std::size_t K>
struct Fixed_literal {
  static constexpr Literal_piece piece = literal_piece(C, C.steps[K]);
};

[[gnu::always_inline]] inline std::size_t piece_size(const Literal_piece& p) noexcept { return p.text.size(); }
[[gnu::always_inline]] inline std::size_t piece_size(std::string_view p) noexcept { return p.size(); }
[[gnu::always_inline]] inline std::size_t piece_size(const Number& p) noexcept { return p.size(); }

[[gnu::always_inline]] inline std::size_t piece_column(std::size_t column, const Literal_piece& p) noexcept {
  return p.line_break ? p.columns : column + p.columns;
}
[[gnu::always_inline]] inline std::size_t piece_column(std::size_t column, std::string_view p) noexcept {
  return column_after(column, p);
}
[[gnu::always_inline]] inline std::size_t piece_column(std::size_t column, const Number& p) noexcept {
  return column + p.size();
}

[[gnu::always_inline]] inline char* put_piece(char* out, const Literal_piece& p) noexcept {
  copy_short(out, p.text.data(), p.text.size());
  return out + p.text.size();
}
[[gnu::always_inline]] inline char* put_piece(char* out, std::string_view p) noexcept {
  copy_short(out, p.data(), p.size());
  return out + p.size();
}
[[gnu::always_inline]] inline char* put_piece(char* out, const Number& p) noexcept { return p.put(out); }

[[gnu::always_inline]] inline std::string_view piece_text(const Literal_piece& p) noexcept { return p.text; }
[[gnu::always_inline]] inline std::string_view piece_text(std::string_view p) noexcept { return p; }

template <const Compiled& C, std::size_t K>
[[gnu::always_inline]] inline std::size_t piece_size(Fixed_literal<C, K>) noexcept {
  return Fixed_literal<C, K>::piece.text.size();
}
template <const Compiled& C, std::size_t K>
[[gnu::always_inline]] inline std::size_t piece_column(std::size_t column, Fixed_literal<C, K>) noexcept {
  return piece_column(column, Fixed_literal<C, K>::piece);
}
template <const Compiled& C, std::size_t K>
[[gnu::always_inline]] inline char* put_piece(char* out, Fixed_literal<C, K>) noexcept {
  constexpr std::string_view text = Fixed_literal<C, K>::piece.text;
  std::memcpy(out, text.data(), text.size());
  return out + text.size();
}
template <const Compiled& C, std::size_t K>
[[gnu::always_inline]] inline std::string_view piece_text(Fixed_literal<C, K>) noexcept {
  return Fixed_literal<C, K>::piece.text;
}

// A call to a sink gathers its text in a buffer of this size, to hand it
// over in one piece; a text too long for what is left goes straight through.
inline constexpr std::size_t gather_size = 128;

}  // namespace detail

// A format checked against the argument types Args at compile time.
template <class... Args>
class Format_string {
 public:
  template <class S>
    requires std::is_convertible_v<const S&, std::string_view>
  consteval Format_string(const S& text)  // NOLINT(google-explicit-constructor)
      : compiled_{detail::compile_for<Args...>(text)} {}

  [[nodiscard]] constexpr std::string_view get() const noexcept { return compiled_.text; }
  [[nodiscard]] constexpr const detail::Compiled& compiled() const noexcept { return compiled_; }

 private:
  detail::Compiled compiled_;
};

class Formatter {
 public:
  // Receives each finished piece of text, in order.
  using Sink = void (*)(void* target, const char* data, std::size_t size);

  // Writes to os; the stream is borrowed, not owned.
  template <class Stream = std::ostream>
  explicit Formatter(std::ostream& os) noexcept : sink_{&write_stream<Stream>}, target_{&os} {}
  // Appends to out; the string is borrowed, not owned.
  explicit Formatter(std::string& out) noexcept : sink_{&append_string}, target_{&out} {}
  // Hands text to a destination of the caller's own.
  Formatter(void* target, Sink sink) noexcept : sink_{sink}, target_{target} {}
  // Fills the range [first, last), without a terminator.  A piece that does
  // not fit is dropped with everything after it, so the range holds whole
  // pieces only; end() and truncated() tell what became of the text.
  Formatter(char* first, char* last) noexcept : next_{first}, last_{last} {}

  Formatter(const Formatter&) = delete;
  Formatter& operator=(const Formatter&) = delete;

  // The formatter for the process's standard error stream.  It writes
  // through C's stderr, which std::cerr shares unless the program turned
  // that off, so the two interleave in order.
  static Formatter& standard_error() noexcept {
    static Formatter err{stderr, &write_file};
    return err;
  }

  // Formatted output in the dialect described at the top of this header.
  template <class... Args>
  [[gnu::always_inline]] void printf(Format_string<std::type_identity_t<Args>...> fmt, const Args&... args) {
    const detail::Arg list[] = {detail::Arg{convert(args)}..., detail::Arg{std::int64_t{0}}};
    vprintf(fmt.compiled(), list);
  }

  // The same, with the format as a template argument:
  // f.printf<"%Ld.%02Ld">(whole, hundredths).  The format is checked the
  // same way and compiled into straight-line code, for hot paths.
  template <detail::Literal Format, class... Args>
  [[gnu::always_inline]] void printf(const Args&... args) {
    static constexpr const detail::Compiled& compiled = detail::compiled_literal<Format, Args...>;
    print_compiled<compiled>(std::make_index_sequence<compiled.count>{}, convert(args)...);
  }

  // Writes text and counts it as width columns, whatever its length in bytes.
  [[gnu::always_inline]] void write_width(std::size_t width, std::string_view text) {
    emit(text.data(), text.size());
    column_ += width;
  }

  // Writes text as it stands, counting its columns by display width.
  void write(std::string_view text) {
    emit(text.data(), text.size());
    column_ = detail::column_after(column_, text);
  }

  // Columns written on the current line so far.
  [[nodiscard]] std::size_t column() const noexcept { return column_; }

  // Over a range: one past the last byte written.  Otherwise null.
  [[nodiscard]] char* end() const noexcept { return next_; }
  // Over a range: whether any text was dropped.  Otherwise false.
  [[nodiscard]] bool truncated() const noexcept { return truncated_; }

 private:
  // A template, so that only a formatter that is given a stream needs the
  // stream's definition.
  template <class Stream>
  static void write_stream(void* target, const char* data, std::size_t size) {
    // std::streamsize, named through the stream (ios_base::width returns
    // one): only <ios> declares it, and libc++'s <string> does not bring it.
    using Stream_size = decltype(std::declval<Stream&>().width());
    static_cast<Stream*>(target)->write(data, static_cast<Stream_size>(size));
  }
  static void append_string(void* target, const char* data, std::size_t size) {
    static_cast<std::string*>(target)->append(data, size);
  }
  static void write_file(void* target, const char* data, std::size_t size) {
    std::fwrite(data, 1, size, static_cast<std::FILE*>(target));
  }

  template <class T>
  static auto convert(const T& v) noexcept {
    if constexpr (detail::Count<T> && std::is_signed_v<T>) {
      return static_cast<std::int64_t>(v);
    } else if constexpr (detail::Count<T>) {
      return static_cast<std::uint64_t>(v);
    } else {
      return std::string_view{v};
    }
  }

  // Over a range: whether size more bytes fit.  When they do not, nothing
  // more will: later pieces are dropped too, so the range holds whole pieces
  // only.  The caller moves next_ once the bytes are written: stored after
  // them, it need not be read back.
  [[gnu::always_inline]] bool fits(std::size_t size) noexcept {
    if (size <= static_cast<std::size_t>(last_ - next_)) return true;
    truncated_ = true;
    last_ = next_;
    return false;
  }

  [[gnu::always_inline]] void emit(const char* data, std::size_t size) {
    if (sink_ != nullptr) {
      if (size != 0) sink_(target_, data, size);
    } else if (char* const out = next_; fits(size)) {
      detail::copy_short(out, data, size);
      next_ = out + size;
    }
  }

  // Pieces on their way to a sink, handed over in as few calls as fit.  The
  // buffer is left uninitialised: only what is written is read.
  struct Gather {
    std::size_t used = 0;
    char buf[detail::gather_size];
  };

  [[gnu::always_inline]] void flush(Gather& g) {
    emit(g.buf, g.used);
    g.used = 0;
  }

  template <class Piece>
  [[gnu::always_inline]] void gather(Gather& g, const Piece& p) {
    const std::size_t size = detail::piece_size(p);
    if (size > detail::gather_size - g.used) {
      flush(g);
      if constexpr (!std::is_same_v<Piece, detail::Number>) {
        if (size > detail::gather_size) {
          const std::string_view text = detail::piece_text(p);
          return emit(text.data(), text.size());
        }
      }
    }
    g.used = static_cast<std::size_t>(detail::put_piece(g.buf + g.used, p) - g.buf);
  }

  // A run-time format: inlined into each call, where the format is a
  // constant, so the loop over its steps unrolls as well.
  [[gnu::always_inline]] void vprintf(const detail::Compiled& fmt, const detail::Arg* args) {
    using detail::Op;
    Gather out;  // NOLINT(cppcoreguidelines-pro-type-member-init)
    std::size_t column = column_;
    const auto put = [&](const auto& piece) {
      column = detail::piece_column(column, piece);
      gather(out, piece);
    };
    for (std::size_t k = 0; k < fmt.count; ++k) {
      const detail::Step& step = fmt.steps[k];
      switch (step.op) {
        case Op::literal:
          put(detail::literal_piece(fmt, step));
          continue;
        case Op::text:
          put(args->s);
          break;
        case Op::unsigned_int:
          put(detail::measure(args->u));
          break;
        case Op::signed_int:
        case Op::signed_int_pad2:
          put(detail::measure(args->i, step.op == Op::signed_int_pad2));
          break;
      }
      ++args;
    }
    column_ = column;
    flush(out);
  }

  // A template-argument format: each step K becomes a piece, and folds over
  // K unroll the output into straight-line code.  The column is worked out
  // in a local first, because every byte stored through a char pointer could
  // alias the members.
  template <const detail::Compiled& C, std::size_t... K, class... A>
  [[gnu::always_inline]] void print_compiled(std::index_sequence<K...>, const A&... args) {
    const std::tuple<const A&...> list{args...};
    const std::tuple pieces{piece<C, K>(list)...};
    std::size_t column = column_;
    ((column = detail::piece_column(column, std::get<K>(pieces))), ...);
    column_ = column;
    if (sink_ == nullptr) {
      // Over a range the text is measured first and then written in place,
      // in one piece: nothing is gathered to be copied again.
      const std::size_t size = (std::size_t{0} + ... + detail::piece_size(std::get<K>(pieces)));
      if (char* out = next_; fits(size)) {
        ((out = detail::put_piece(out, std::get<K>(pieces))), ...);
        next_ = out;
      }
      return;
    }
    Gather out;  // NOLINT(cppcoreguidelines-pro-type-member-init)
    (gather(out, std::get<K>(pieces)), ...);
    flush(out);
  }

  // Step K of C with its argument.
  template <const detail::Compiled& C, std::size_t K, class List>
  [[gnu::always_inline]] static auto piece(const List& list) noexcept {
    using detail::Op;
    constexpr detail::Step step = C.steps[K];
    if constexpr (step.op == Op::literal) {
      return detail::Fixed_literal<C, K>{};
    } else if constexpr (step.op == Op::text) {
      return std::string_view{std::get<detail::arg_index(C, K)>(list)};
    } else if constexpr (step.op == Op::unsigned_int) {
      return detail::measure(std::get<detail::arg_index(C, K)>(list));
    } else {
      return detail::measure(std::get<detail::arg_index(C, K)>(list), step.op == Op::signed_int_pad2);
    }
  }

  // Either a sink and its target, or (sink_ null) the range [next_, last_).
  Sink sink_ = nullptr;
  void* target_ = nullptr;
  char* next_ = nullptr;
  char* last_ = nullptr;
  std::size_t column_ = 0;
  bool truncated_ = false;
};

}  // namespace velk
