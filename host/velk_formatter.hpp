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
// Every other character stands for itself.  A mismatch between format and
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

// One argument, type-erased so that the walk over the format is not
// instantiated again for every argument list.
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

// Length of the conversion at fmt[pos] ('%' included) and what it takes;
// 0 when there is no valid conversion there.
constexpr std::size_t conversion_at(std::string_view fmt, std::size_t pos, Kind& kind, bool& pad) noexcept {
  const std::string_view rest = fmt.substr(pos);
  pad = false;
  if (rest.starts_with("%Ld")) {
    kind = Kind::signed_int;
    return 3;
  }
  if (rest.starts_with("%Lu")) {
    kind = Kind::unsigned_int;
    return 3;
  }
  if (rest.starts_with("%02Ld")) {
    kind = Kind::signed_int;
    pad = true;
    return 5;
  }
  if (rest.starts_with("%s")) {
    kind = Kind::text;
    return 2;
  }
  return 0;
}

}  // namespace format_detail

// A format checked against the argument types Args at compile time.
template <class... Args>
class Format_string {
 public:
  template <class S>
    requires std::is_convertible_v<const S&, std::string_view>
  consteval Format_string(const S& text) : text_{text} {  // NOLINT(google-explicit-constructor)
    using format_detail::Kind;
    constexpr Kind kinds[] = {format_detail::kind_of<Args>()..., Kind::text};
    std::size_t next = 0;
    for (std::size_t i = 0; i < text_.size(); ++i) {
      if (text_[i] != '%') continue;
      if (i + 1 < text_.size() && text_[i + 1] == '%') {
        ++i;
        continue;
      }
      Kind kind{};
      bool pad = false;
      const std::size_t len = format_detail::conversion_at(text_, i, kind, pad);
      if (len == 0 || next >= sizeof...(Args) || kinds[next] != kind) {
        format_detail::format_does_not_match_its_arguments();
      }
      ++next;
      i += len - 1;
    }
    if (next != sizeof...(Args)) format_detail::format_does_not_match_its_arguments();
  }

  [[nodiscard]] constexpr std::string_view get() const noexcept { return text_; }

 private:
  std::string_view text_;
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
  void printf(Format_string<std::type_identity_t<Args>...> fmt, const Args&... args) {
    const format_detail::Arg list[] = {format_detail::Arg{convert(args)}..., format_detail::Arg{std::int64_t{0}}};
    vprintf(fmt.get(), list);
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

  void vprintf(std::string_view fmt, const format_detail::Arg* args) {
    // Numbers and literals gather here so that the destination sees one
    // write per call; texts longer than what is left go straight through.
    char buf[128];
    std::size_t used = 0;
    const auto flush = [&] {
      emit(buf, used);
      advance_column({buf, used});
      used = 0;
    };
    for (std::size_t i = 0; i < fmt.size(); ++i) {
      const char c = fmt[i];
      if (c != '%') {
        if (used == sizeof buf) flush();
        buf[used++] = c;
        continue;
      }
      if (fmt[i + 1] == '%') {
        if (used == sizeof buf) flush();
        buf[used++] = '%';
        ++i;
        continue;
      }
      format_detail::Kind kind{};
      bool pad = false;
      i += format_detail::conversion_at(fmt, i, kind, pad) - 1;
      const format_detail::Arg& arg = *args++;
      if (kind == format_detail::Kind::text) {
        if (arg.s.size() > sizeof buf - used) {
          flush();
          emit(arg.s.data(), arg.s.size());
          advance_column(arg.s);
        } else {
          arg.s.copy(buf + used, arg.s.size());
          used += arg.s.size();
        }
        continue;
      }
      if (sizeof buf - used < 24) flush();  // room for any 64-bit number
      char* out = buf + used;
      if (kind == format_detail::Kind::unsigned_int) {
        out = std::to_chars(out, buf + sizeof buf, arg.u).ptr;
      } else {
        if (pad && arg.i >= 0 && arg.i < 10) *out++ = '0';
        out = std::to_chars(out, buf + sizeof buf, arg.i).ptr;
      }
      used = static_cast<std::size_t>(out - buf);
    }
    flush();
  }

  void* target_;
  Sink sink_;
  std::size_t column_ = 0;
};

}  // namespace velk
