#include <velk.hpp>

#include <algorithm>
#include <ostream>
#include <string_view>

namespace velk {

namespace {

// The double constants behind the float conversions.  The second is the
// nearest double to INT64_MAX, which is 2^63, not 2^63 - 1.
constexpr double exact_float_bound = 9007199254740992.0;  // 2^53
constexpr double int64_min_int_float = static_cast<double>(std::numeric_limits<std::int64_t>::min());
constexpr double int64_max_int_float = static_cast<double>(std::numeric_limits<std::int64_t>::max());
static_assert(int64_max_int_float == -int64_min_int_float);

constexpr bool lt(Span a, Span b) noexcept { return Span::compare(a, b) < 0; }
constexpr bool geq(Span a, Span b) noexcept { return Span::compare(a, b) >= 0; }

constexpr std::uint64_t ns(Span s) noexcept { return Span::to_uint64_ns(s); }
// Every count printed with %Ld is below 1000, so the signed view is exact.
constexpr std::int64_t signed_count(std::uint64_t n) noexcept { return static_cast<std::int64_t>(n); }

// μs, ms and s with up to three significant digits, rounded up.  Requires
// unit to be a positive multiple of 100 and unit <= s < next_unit.
void pp_si_span(std::string_view unit_str, std::size_t unit_str_width, Span unit, Span next_unit, Formatter& f, Span s) {
  const std::uint64_t u = ns(unit);
  const std::uint64_t whole = ns(s) / u;
  const std::uint64_t rest = ns(s) - whole * u;
  const auto symbol = [&] { f.write_width(unit_str_width, unit_str); };
  const auto steps_up = [rest](std::uint64_t step) { return rest / step + (rest % step != 0 ? 1 : 0); };

  if (whole >= 100) {
    const std::uint64_t up = rest == 0 ? whole : whole + 1;
    if (geq(Span{up * u}, next_unit)) return Span::pp(f, Span{up * u});
    f.printf("%Ld", signed_count(up));
    return symbol();
  }
  if (whole >= 10) {
    const std::uint64_t step = u / 10;
    const std::uint64_t tenths = steps_up(step);
    if (tenths == 0) {
      f.printf("%Ld", signed_count(whole));
    } else if (tenths < 10) {
      f.printf("%Ld.%Ld", signed_count(whole), signed_count(tenths));
    } else {
      return Span::pp(f, Span{whole * u + tenths * step});
    }
    return symbol();
  }
  const std::uint64_t step = u / 100;
  const std::uint64_t hundredths = steps_up(step);
  if (hundredths == 0) {
    f.printf("%Ld", signed_count(whole));
  } else if (geq(Span{hundredths}, Span{100})) {
    return Span::pp(f, Span{whole * u + hundredths * step});
  } else if (hundredths % 10 == 0) {
    f.printf("%Ld.%Ld", signed_count(whole), signed_count(hundredths / 10));
  } else {
    f.printf("%Ld.%02Ld", signed_count(whole), signed_count(hundredths));
  }
  symbol();
}

// A unit and a rounded-up count of its sub-unit: "1min1s", "1h30min", "365d6h".
void pp_non_si(std::string_view unit_str, Span unit, std::string_view sub_str, Span sub_unit, Span subs_per_unit,
               Formatter& f, Span s) {
  const std::uint64_t whole = ns(s) / ns(unit);
  const std::uint64_t rest = ns(s) - whole * ns(unit);
  if (rest == 0) return f.printf("%Ld%s", signed_count(whole), unit_str);
  const std::uint64_t subs = rest / ns(sub_unit) + (rest % ns(sub_unit) != 0 ? 1 : 0);
  if (geq(Span{subs}, subs_per_unit)) return Span::pp(f, Span{whole * ns(unit) + subs * ns(sub_unit)});
  f.printf("%Ld%s%Ld%s", signed_count(whole), unit_str, signed_count(subs), sub_str);
}

// Years and rounded-up days: "1a", "1a1d" to "1a365d", "584a198d".
void pp_years(Formatter& f, Span s) {
  const std::uint64_t years = ns(s) / ns(Span::year);
  const std::uint64_t rest = ns(s) - years * ns(Span::year);
  if (rest == 0) return f.printf("%Lda", signed_count(years));
  const std::uint64_t days = rest / ns(Span::day) + (rest % ns(Span::day) != 0 ? 1 : 0);
  // 366 rounded-up days exceed the 365.25-day year: show the next year.
  if (geq(Span{days}, Span{366})) return f.printf("%Lda", signed_count(years + 1));
  f.printf("%Lda%Ldd", signed_count(years), signed_count(days));
}

// A destination of fixed size for to_chars; remembers whether text was lost.
struct Buffer {
  char* next;
  char* last;
  bool overflow = false;

  static void sink(void* target, const char* data, std::size_t size) {
    auto& b = *static_cast<Buffer*>(target);
    if (b.overflow || size > static_cast<std::size_t>(b.last - b.next)) {
      b.overflow = true;
      return;
    }
    b.next = std::copy_n(data, size, b.next);
  }
};

// Writes text to os as an inserter would: padded to os.width() columns by
// display width, with the stream's fill and adjustment; the width is reset.
std::ostream& put_padded(std::ostream& os, std::string_view text, std::size_t columns) {
  const std::ostream::sentry ok{os};
  if (!ok) return os;
  const auto width = static_cast<std::size_t>(std::max<std::streamsize>(os.width(), 0));
  os.width(0);
  const std::size_t pad = width > columns ? width - columns : 0;
  const bool left = (os.flags() & std::ios_base::adjustfield) == std::ios_base::left;
  const auto fill = [&] {
    for (std::size_t i = 0; i < pad; ++i) os.put(os.fill());
  };
  if (!left) fill();
  os.write(text.data(), static_cast<std::streamsize>(text.size()));
  if (left) fill();
  return os;
}

}  // namespace

std::optional<Span> Span::of_float_ns(double f) noexcept {
  // The tests come first: a double out of the integer's range must never
  // reach the conversion.  NaN fails the first two and is caught by the third.
  if (f < 0.0) return std::nullopt;
  if (f >= exact_float_bound) return std::nullopt;
  if (f - f != 0.0) return std::nullopt;
  return Span{static_cast<std::uint64_t>(static_cast<std::int64_t>(f))};
}

double Span::to_float_ns(Span s) noexcept {
  const auto x = static_cast<std::int64_t>(s.ns_);  // two's complement view
  if (x >= 0) return static_cast<double>(x);
  // Two separately rounded sums, in this grouping: the results are part of
  // the contract, so no reassociation or wider intermediate may change them.
  const double d = static_cast<double>(x);
  const double r = -int64_min_int_float + d;
  return r + int64_max_int_float;
}

void Span::pp(Formatter& f, Span s) {
  if (lt(s, microsecond)) return f.printf("%Ldns", signed_count(s.ns_));
  if (lt(s, millisecond)) return pp_si_span("μs", 2, microsecond, millisecond, f, s);
  if (lt(s, second)) return pp_si_span("ms", 2, millisecond, second, f, s);
  if (lt(s, minute)) return pp_si_span("s", 1, second, minute, f, s);
  if (lt(s, hour)) return pp_non_si("min", minute, "s", second, Span{60}, f, s);
  if (lt(s, day)) return pp_non_si("h", hour, "min", minute, Span{60}, f, s);
  if (lt(s, year)) return pp_non_si("d", day, "h", hour, Span{24}, f, s);
  pp_years(f, s);
}

void Span::dump(Formatter& f, Span s) { f.printf("%Lu", s.ns_); }

void pp(Formatter& f, Timestamp t) { f.printf("%Luns", to_uint64_ns(t)); }

void dump(Formatter& f, Timestamp t) { f.printf("%Lu", to_uint64_ns(t)); }

std::to_chars_result to_chars(char* first, char* last, Span s) noexcept {
  Buffer buffer{first, last};
  Formatter f{&buffer, &Buffer::sink};
  Span::pp(f, s);  // cannot throw: the sink never does
  if (buffer.overflow) return {last, std::errc::value_too_large};
  return {buffer.next, std::errc{}};
}

std::string to_string(Span s) {
  char text[max_span_text_size];
  const auto end = to_chars(text, text + sizeof text, s).ptr;
  return {text, end};
}

std::string to_string(Timestamp t) {
  std::string text;
  Formatter f{text};
  pp(f, t);
  return text;
}

std::ostream& operator<<(std::ostream& os, Span s) {
  char text[max_span_text_size];
  Buffer buffer{text, text + sizeof text};
  Formatter f{&buffer, &Buffer::sink};
  Span::pp(f, s);
  return put_padded(os, {text, static_cast<std::size_t>(buffer.next - text)}, f.column());
}

std::ostream& operator<<(std::ostream& os, Timestamp t) {
  char text[24];
  Buffer buffer{text, text + sizeof text};
  Formatter f{&buffer, &Buffer::sink};
  pp(f, t);
  return put_padded(os, {text, static_cast<std::size_t>(buffer.next - text)}, f.column());
}

}  // namespace velk
