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
// it too.
#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <ostream>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

namespace velk {

namespace format_detail {

enum class Kind : unsigned char { signed_int, unsigned_int, text };

// Integers of any width convert, but never across signedness: %Ld takes
// signed integers, %Lu unsigned ones.  bool and the character types are
// not numbers here.
template <class U>
inline constexpr bool is_number_v =
    std::is_integral_v<U> && !std::is_same_v<U, bool> && !std::is_same_v<U, char> && !std::is_same_v<U, signed char> &&
    !std::is_same_v<U, unsigned char> && !std::is_same_v<U, wchar_t> && !std::is_same_v<U, char8_t> &&
    !std::is_same_v<U, char16_t> && !std::is_same_v<U, char32_t>;

template <class T>
consteval Kind kind_of() {
  using U = std::remove_cvref_t<T>;
  if constexpr (is_number_v<U> && std::is_signed_v<U>) {
    static_assert(sizeof(U) <= sizeof(std::int64_t), "velk::Formatter: integers of at most 64 bits");
    return Kind::signed_int;
  } else if constexpr (is_number_v<U>) {
    static_assert(sizeof(U) <= sizeof(std::uint64_t), "velk::Formatter: integers of at most 64 bits");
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

template <class... Args>
consteval Compiled compile_for(std::string_view text) {
  constexpr Kind kinds[] = {kind_of<Args>()..., Kind::text};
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

// A call to a sink gathers its text in a buffer of this size, to hand it
// over in one piece; a text too long for what is left goes straight through.
inline constexpr std::size_t gather_size = 128;
// Room for any 64-bit number and its sign.
inline constexpr std::size_t number_room = 21;

// n bytes, sizeof(Word) <= n <= 2 * sizeof(Word), as two words that may overlap.
template <class Word>
[[gnu::always_inline]] inline void copy_two_words(char* dst, const char* src, std::size_t n) noexcept {
  Word head;
  Word tail;
  std::memcpy(&head, src, sizeof head);
  std::memcpy(&tail, src + n - sizeof tail, sizeof tail);
  std::memcpy(dst, &head, sizeof head);
  std::memcpy(dst + n - sizeof tail, &tail, sizeof tail);
}

// Copies n bytes between distinct buffers.  The pieces of formatted text are
// short, so a few word moves beat a call to memcpy.
[[gnu::always_inline]] inline void copy_short(char* dst, const char* src, std::size_t n) noexcept {
  if (n >= 8) {
    if (n > 16) {
      std::memcpy(dst, src, n);
    } else {
      copy_two_words<std::uint64_t>(dst, src, n);
    }
  } else if (n >= 4) {
    copy_two_words<std::uint32_t>(dst, src, n);
  } else if (n >= 2) {
    copy_two_words<std::uint16_t>(dst, src, n);
  } else if (n == 1) {
    *dst = *src;
  }
}

// "00" to "99": two digits per table read.
inline constexpr char digit_pairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Decimal digits of v at p; returns the end.  Small numbers, which are
// nearly all that the printers write, skip the general conversion.
[[gnu::always_inline]] inline char* put_decimal(char* p, std::uint64_t v) noexcept {
  if (v < 10) {
    *p = static_cast<char>('0' + v);
    return p + 1;
  }
  if (v < 100) {
    std::memcpy(p, digit_pairs + 2 * v, 2);
    return p + 2;
  }
  if (v < 1000) {
    p[0] = static_cast<char>('0' + v / 100);
    std::memcpy(p + 1, digit_pairs + 2 * (v % 100), 2);
    return p + 3;
  }
  return std::to_chars(p, p + 20, v).ptr;
}

// The number of decimal digits of v.
[[gnu::always_inline]] inline std::size_t decimal_width(std::uint64_t v) noexcept {
  if (v < 10) return 1;
  if (v < 100) return 2;
  if (v < 1000) return 3;
  std::size_t n = 4;
  for (v /= 10000; v != 0; v /= 10) ++n;
  return n;
}

// The width digits of v at p: decimal_width(v) must be width.  The tests
// repeat those of decimal_width, which the compiler merges with them.
[[gnu::always_inline]] inline void put_digits(char* p, std::uint64_t v, std::size_t width) noexcept {
  if (v < 10) {
    *p = static_cast<char>('0' + v);
  } else if (v < 100) {
    std::memcpy(p, digit_pairs + 2 * v, 2);
  } else if (v < 1000) {
    p[0] = static_cast<char>('0' + v / 100);
    std::memcpy(p + 1, digit_pairs + 2 * (v % 100), 2);
  } else {
    std::to_chars(p, p + width, v);
  }
}

// A converted number, measured before it is written: its digits and what
// goes before them ('-', the '0' of %02Ld, or nothing).
struct Number {
  std::uint64_t magnitude;
  std::size_t digits;
  char lead;

  [[nodiscard, gnu::always_inline]] std::size_t size() const noexcept { return digits + (lead != 0 ? 1 : 0); }
  [[gnu::always_inline]] char* put(char* p) const noexcept {
    if (lead != 0) *p++ = lead;
    put_digits(p, magnitude, digits);
    return p + digits;
  }
};

[[gnu::always_inline]] inline Number measure(std::uint64_t v) noexcept { return {v, decimal_width(v), 0}; }

[[gnu::always_inline]] inline Number measure(std::int64_t v, bool pad2) noexcept {
  if (v < 0) {
    const std::uint64_t magnitude = 0 - static_cast<std::uint64_t>(v);  // exact for INT64_MIN too
    return {magnitude, decimal_width(magnitude), '-'};
  }
  const auto magnitude = static_cast<std::uint64_t>(v);
  return {magnitude, decimal_width(magnitude), pad2 && v < 10 ? '0' : '\0'};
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
    return format_detail::compile_for<Args...>(text);
  }

  format_detail::Compiled compiled_;
};

class Formatter {
 public:
  // Receives each finished piece of text, in order.
  using Sink = void (*)(void* target, const char* data, std::size_t size);

  // Writes to os; the stream is borrowed, not owned.
  explicit Formatter(std::ostream& os) noexcept : sink_{&write_ostream}, target_{&os} {}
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

  // The same, with the format as a template argument:
  // f.printf<"%Ld.%02Ld">(whole, hundredths).  The format is checked the
  // same way and compiled into straight-line code, for hot paths.
  template <format_detail::Literal Format, class... Args>
  [[gnu::always_inline]] void printf(const Args&... args) {
    static constexpr const format_detail::Compiled& compiled = format_detail::compiled_literal<Format, Args...>;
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
    advance_column(text);
  }

  // Columns written on the current line so far.
  [[nodiscard]] std::size_t column() const noexcept { return column_; }

  // Over a range: one past the last byte written.  Otherwise null.
  [[nodiscard]] char* end() const noexcept { return next_; }
  // Over a range: whether any text was dropped.  Otherwise false.
  [[nodiscard]] bool truncated() const noexcept { return truncated_; }

 private:
  static void write_ostream(void* target, const char* data, std::size_t size) {
    static_cast<std::ostream*>(target)->write(data, static_cast<std::streamsize>(size));
  }
  static void append_string(void* target, const char* data, std::size_t size) {
    static_cast<std::string*>(target)->append(data, size);
  }

  template <class T>
  static auto convert(const T& v) noexcept {
    if constexpr (format_detail::is_number_v<T> && std::is_signed_v<T>) {
      return static_cast<std::int64_t>(v);
    } else if constexpr (format_detail::is_number_v<T>) {
      return static_cast<std::uint64_t>(v);
    } else {
      return std::string_view{v};
    }
  }

  [[gnu::always_inline]] void emit(const char* data, std::size_t size) {
    if (sink_ != nullptr) {
      if (size != 0) sink_(target_, data, size);
      return;
    }
    char* const next = next_;
    if (size > static_cast<std::size_t>(last_ - next)) {
      truncated_ = true;
      last_ = next;  // nothing more fits: later pieces are dropped too
      return;
    }
    format_detail::copy_short(next, data, size);
    next_ = next + size;
  }

  void advance_column(std::string_view text) noexcept { column_ = advanced(column_, text); }

  // Unrolled, so that the columns of a constant text fold to a constant.
  [[gnu::always_inline]] static std::size_t advanced(std::size_t column, std::string_view text) noexcept {
#pragma GCC unroll 8
    for (const char c : text) {
      if (c == '\n') {
        column = 0;
      } else if ((static_cast<unsigned char>(c) & 0xC0U) != 0x80U) {
        ++column;  // a UTF-8 continuation byte adds no column
      }
    }
    return column;
  }

  // Inlined into each call, where the format is a constant: the steps
  // unroll into straight-line code with the literal copies and widths fixed.
  [[gnu::always_inline]] void vprintf(const format_detail::Compiled& fmt, const format_detail::Arg* args) {
    using format_detail::Op;
    char buf[format_detail::gather_size];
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
      if (sizeof buf - used < format_detail::number_room) flush();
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

  // A template-argument format: each step K becomes a piece (a literal, a
  // text or a measured number), and folds over K unroll the output into
  // straight-line code.  The column is worked out in a local first, because
  // every byte stored through a char pointer could alias the members.
  template <const format_detail::Compiled& C, std::size_t... K, class... A>
  [[gnu::always_inline]] void print_compiled(std::index_sequence<K...>, const A&... args) {
    const std::tuple<const A&...> list{args...};
    const std::tuple pieces{piece<C, K>(list)...};
    std::size_t column = column_;
    ((column = piece_column<C, K>(column, std::get<K>(pieces))), ...);
    column_ = column;
    if (sink_ == nullptr) {
      // Over a range the text is measured first and then written in place,
      // in one piece: nothing is gathered to be copied again.
      const std::size_t size = (std::size_t{0} + ... + piece_size<C, K>(std::get<K>(pieces)));
      char* out = next_;
      if (size > static_cast<std::size_t>(last_ - out)) {
        truncated_ = true;
        last_ = out;  // nothing more fits: later pieces are dropped too
        return;
      }
      ((out = put_piece<C, K>(out, std::get<K>(pieces))), ...);
      next_ = out;
      return;
    }
    // For a sink the text gathers as it does for the other form of printf,
    // so that a sink receives the same pieces from both.
    char buf[format_detail::gather_size];
    Pen pen{buf, 0};
    (gather<C, K>(pen, std::get<K>(pieces)), ...);
    emit(buf, pen.used);
  }

  struct Literal_piece {};

  // Step K of C with its argument.
  template <const format_detail::Compiled& C, std::size_t K, class List>
  [[gnu::always_inline]] static auto piece(const List& list) noexcept {
    using format_detail::Op;
    constexpr format_detail::Step step = C.steps[K];
    if constexpr (step.op == Op::literal) {
      return Literal_piece{};
    } else if constexpr (step.op == Op::text) {
      return std::string_view{std::get<format_detail::arg_index(C, K)>(list)};
    } else if constexpr (step.op == Op::unsigned_int) {
      return format_detail::measure(std::get<format_detail::arg_index(C, K)>(list));
    } else {
      return format_detail::measure(std::get<format_detail::arg_index(C, K)>(list), step.op == Op::signed_int_pad2);
    }
  }

  template <const format_detail::Compiled& C, std::size_t K, class Piece>
  [[gnu::always_inline]] static std::size_t piece_size(const Piece& p) noexcept {
    if constexpr (std::is_same_v<Piece, Literal_piece>) {
      return C.steps[K].len;
    } else {
      return p.size();
    }
  }

  template <const format_detail::Compiled& C, std::size_t K, class Piece>
  [[gnu::always_inline]] static std::size_t piece_column(std::size_t column, const Piece& p) noexcept {
    if constexpr (std::is_same_v<Piece, Literal_piece>) {
      constexpr format_detail::Step step = C.steps[K];
      return step.line_break ? step.columns : column + step.columns;
    } else if constexpr (std::is_same_v<Piece, std::string_view>) {
      return advanced(column, p);
    } else {
      return column + p.size();
    }
  }

  template <const format_detail::Compiled& C, std::size_t K, class Piece>
  [[gnu::always_inline]] static char* put_piece(char* out, const Piece& p) noexcept {
    if constexpr (std::is_same_v<Piece, Literal_piece>) {
      constexpr format_detail::Step step = C.steps[K];
      std::memcpy(out, C.text.data() + step.pos, step.len);
      return out + step.len;
    } else if constexpr (std::is_same_v<Piece, std::string_view>) {
      format_detail::copy_short(out, p.data(), p.size());
      return out + p.size();
    } else {
      return p.put(out);
    }
  }

  struct Pen {
    char* const buf;  // format_detail::gather_size bytes
    std::size_t used;
  };

  template <const format_detail::Compiled& C, std::size_t K, class Piece>
  [[gnu::always_inline]] void gather(Pen& pen, const Piece& p) {
    const std::size_t room = format_detail::gather_size - pen.used;
    if constexpr (std::is_same_v<Piece, Literal_piece>) {
      constexpr format_detail::Step step = C.steps[K];
      if constexpr (step.len > format_detail::gather_size) {
        emit(pen.buf, pen.used);
        pen.used = 0;
        return emit(C.text.data() + step.pos, step.len);
      } else if (step.len > room) {
        emit(pen.buf, pen.used);
        pen.used = 0;
      }
    } else if constexpr (std::is_same_v<Piece, std::string_view>) {
      if (p.size() > room) {
        emit(pen.buf, pen.used);
        pen.used = 0;
        if (p.size() > format_detail::gather_size) return emit(p.data(), p.size());
      }
    } else if (room < format_detail::number_room) {
      emit(pen.buf, pen.used);
      pen.used = 0;
    }
    pen.used = static_cast<std::size_t>(put_piece<C, K>(pen.buf + pen.used, p) - pen.buf);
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
