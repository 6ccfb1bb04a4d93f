#include <velk/formatter.hpp>
#include <velk/velk.hpp>

#include <algorithm>
#include <bit>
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

// The float conversions work on the bits of doubles in integer arithmetic,
// not on the floating-point unit: an x87 unit keeps 64-bit mantissas between
// two sums (whatever -ffp-contract or -fexcess-precision say), and the
// caller's rounding mode, precision setting or trapping exceptions would
// change or stop floating-point code.  Integer code gives the same bits
// everywhere.
constexpr int mantissa_bits = 52;
constexpr std::uint64_t mantissa_mask = (std::uint64_t{1} << mantissa_bits) - 1;
constexpr int exponent_bias = 1023;
constexpr std::uint64_t exact_bound_count = static_cast<std::uint64_t>(exact_float_bound);
constexpr std::uint64_t minus_int64_min_count = static_cast<std::uint64_t>(-int64_min_int_float);  // 2^63
constexpr std::uint64_t int64_max_count = static_cast<std::uint64_t>(int64_max_int_float);          // 2^63

// A double that is a whole number: q * 2^shift, with q at most 2^53.
struct Whole_double {
  std::uint64_t q;
  int shift;
};

// The double nearest to n, ties to even.
constexpr Whole_double nearest_double(std::uint64_t n) noexcept {
  const auto width = static_cast<int>(std::bit_width(n));
  if (width <= mantissa_bits + 1) return {n, 0};
  const int shift = width - (mantissa_bits + 1);
  const std::uint64_t rest = n & ((std::uint64_t{1} << shift) - 1);
  const std::uint64_t half = std::uint64_t{1} << (shift - 1);
  std::uint64_t q = n >> shift;
  if (rest > half || (rest == half && (q & 1) != 0)) ++q;
  return {q, shift};
}

// Its value as a count; only for doubles below 2^64.
constexpr std::uint64_t count_of(Whole_double d) noexcept { return d.q << d.shift; }

double to_double(Whole_double d) noexcept {
  if (d.q == 0) return 0.0;
  if (d.q > exact_bound_count - 1) {  // 2^53: one bit wider than a mantissa
    d.q >>= 1;
    ++d.shift;
  }
  const auto width = static_cast<int>(std::bit_width(d.q));
  const auto exponent = static_cast<std::uint64_t>(exponent_bias + d.shift + width - 1);
  const std::uint64_t mantissa = (d.q << (mantissa_bits + 1 - width)) & mantissa_mask;
  return std::bit_cast<double>((exponent << mantissa_bits) | mantissa);
}

constexpr double two64_float = 2.0 * int64_max_int_float;  // exact, and folded at compile time

static_assert(count_of(nearest_double(9007199254740993)) == 9007199254740992);
static_assert(count_of(nearest_double(9007199254740995)) == 9007199254740996);
static_assert(count_of(nearest_double(9223372036854775807)) == minus_int64_min_count);

// Straight comparisons of the counts: the three-way compare costs the
// printers several instructions per test, which GCC does not fold away.
constexpr bool lt(Span a, Span b) noexcept { return Span::to_uint64_ns(a) < Span::to_uint64_ns(b); }
constexpr bool geq(Span a, Span b) noexcept { return Span::to_uint64_ns(a) >= Span::to_uint64_ns(b); }

constexpr std::uint64_t ns(Span s) noexcept { return Span::to_uint64_ns(s); }
// Every count printed with %Ld is below 1000, so the signed view is exact.
constexpr std::int64_t signed_count(std::uint64_t n) noexcept { return static_cast<std::int64_t>(n); }

// rest / step, plus one when it leaves a remainder.
[[gnu::always_inline]] constexpr std::uint64_t steps_up(std::uint64_t rest, std::uint64_t step) noexcept {
  return rest / step + (rest % step != 0 ? 1 : 0);
}

// The printer, with the microsecond symbol as a parameter: Ascii writes
// "us", the one difference between pp and pp_ascii.
template <bool Ascii>
void pp_span(Formatter& f, Span s);

// The symbol of a microsecond: "μs", or "us" where the text must stay
// ASCII.  The one place that chooses between them.
constexpr std::string_view micro_symbol(bool ascii) noexcept { return ascii ? "us" : "μs"; }

// μs, ms and s with up to three significant digits, rounded up.  Requires
// unit to be a positive multiple of 100 and unit <= s < next_unit.  Inlined
// into Span::pp with each of its constant argument sets, where the
// divisions by the unit become multiplications.
template <bool Ascii>
[[gnu::always_inline]] inline void pp_si_span(std::string_view unit_str, std::size_t unit_str_width, Span unit,
                                              Span next_unit, Formatter& f, Span s) {
  const std::uint64_t u = ns(unit);
  const std::uint64_t whole = ns(s) / u;
  const std::uint64_t rest = ns(s) - whole * u;

  if (whole >= 100) {
    const std::uint64_t up = rest == 0 ? whole : whole + 1;
    if (geq(Span{up * u}, next_unit)) return pp_span<Ascii>(f, Span{up * u});
    f.printf<"%Ld">(signed_count(up));
    return f.write_width(unit_str_width, unit_str);
  }
  if (whole >= 10) {
    const std::uint64_t step = u / 10;
    const std::uint64_t tenths = steps_up(rest, step);
    if (tenths == 0) {
      f.printf<"%Ld">(signed_count(whole));
    } else if (tenths < 10) {
      f.printf<"%Ld.%Ld">(signed_count(whole), signed_count(tenths));
    } else {
      return pp_span<Ascii>(f, Span{whole * u + tenths * step});
    }
    return f.write_width(unit_str_width, unit_str);
  }
  const std::uint64_t step = u / 100;
  const std::uint64_t hundredths = steps_up(rest, step);
  if (hundredths == 0) {
    f.printf<"%Ld">(signed_count(whole));
  } else if (hundredths >= 100) {
    return pp_span<Ascii>(f, Span{whole * u + hundredths * step});
  } else if (hundredths % 10 == 0) {
    f.printf<"%Ld.%Ld">(signed_count(whole), signed_count(hundredths / 10));
  } else {
    f.printf<"%Ld.%02Ld">(signed_count(whole), signed_count(hundredths));
  }
  f.write_width(unit_str_width, unit_str);
}

// A unit and a rounded-up count of its sub-unit: "1min1s", "1h30min", "365d6h".
// Inlined like pp_si_span.
template <bool Ascii>
[[gnu::always_inline]] inline void pp_non_si(std::string_view unit_str, Span unit, std::string_view sub_str,
                                             Span sub_unit, std::uint64_t subs_per_unit, Formatter& f, Span s) {
  const std::uint64_t whole = ns(s) / ns(unit);
  const std::uint64_t rest = ns(s) - whole * ns(unit);
  if (rest == 0) return f.printf<"%Ld%s">(signed_count(whole), unit_str);
  const std::uint64_t subs = steps_up(rest, ns(sub_unit));
  if (subs >= subs_per_unit) return pp_span<Ascii>(f, Span{whole * ns(unit) + subs * ns(sub_unit)});
  f.printf<"%Ld%s%Ld%s">(signed_count(whole), unit_str, signed_count(subs), sub_str);
}

// Years and rounded-up days: "1a", "1a1d" to "1a365d", "584a198d".
[[gnu::always_inline]] inline void pp_years(Formatter& f, Span s) {
  const std::uint64_t years = ns(s) / ns(Span::year);
  const std::uint64_t rest = ns(s) - years * ns(Span::year);
  if (rest == 0) return f.printf<"%Lda">(signed_count(years));
  const std::uint64_t days = steps_up(rest, ns(Span::day));
  // 366 rounded-up days exceed the 365.25-day year: show the next year.
  if (days >= 366) return f.printf<"%Lda">(signed_count(years + 1));
  f.printf<"%Lda%Ldd">(signed_count(years), signed_count(days));
}

// Exact texts, written straight into a buffer of Span_text::capacity bytes.
char* put(char* p, std::string_view text) noexcept {
  for (const char c : text) *p++ = c;
  return p;
}
char* put(char* p, std::uint64_t v) noexcept {
  char digits[20];
  return put(p, {digits, static_cast<std::size_t>(std::to_chars(digits, digits + sizeof digits, v).ptr - digits)});
}
// ns in a unit of 10^digits ns: the whole count, the rest as a fraction
// with its trailing zeros cut ("1.5", not "1.500"), then the symbol.
char* put_exact(char* p, std::uint64_t n, std::uint64_t unit, int digits, std::string_view symbol) noexcept {
  p = put(p, n / unit);
  std::uint64_t rest = n % unit;
  if (rest != 0) {
    for (; rest % 10 == 0; rest /= 10) --digits;
    *p++ = '.';
    char* const last = p + digits;
    for (char* q = last; q != p; rest /= 10) *--q = static_cast<char>('0' + rest % 10);
    p = last;
  }
  return put(p, symbol);
}

// The pp_exact text into out, which holds Span_text::capacity bytes, with
// micro for the microsecond symbol; the end.
char* exact_text(char* out, Span s, std::string_view micro) noexcept {
  std::uint64_t rest = ns(s);
  if (lt(s, Span::microsecond)) return put(put(out, rest), "ns");
  if (lt(s, Span::millisecond)) return put_exact(out, rest, ns(Span::microsecond), 3, micro);
  if (lt(s, Span::second)) return put_exact(out, rest, ns(Span::millisecond), 6, "ms");
  if (lt(s, Span::minute)) return put_exact(out, rest, ns(Span::second), 9, "s");
  char* p = out;
  // From a day on, the rest of the day in seconds: hours and minutes too
  // would pass 24 bytes.
  const auto unit = [&](Span u, std::string_view symbol) {
    if (rest < ns(u)) return;
    p = put(put(p, rest / ns(u)), symbol);
    rest %= ns(u);
  };
  if (geq(s, Span::day)) {
    unit(Span::day, "d");
  } else {
    unit(Span::hour, "h");
    unit(Span::minute, "min");
  }
  if (rest != 0) p = put_exact(p, rest, ns(Span::second), 9, "s");
  return p;
}

// Writes text to os as an inserter would: padded to os.width() columns by
// display width, with the stream's fill and adjustment; the width is reset.
std::ostream& put_padded(std::ostream& os, const Span_text& text) {
  const std::ostream::sentry ok{os};
  if (!ok) return os;
  const auto width = static_cast<std::size_t>(std::max<std::streamsize>(os.width(), 0));
  os.width(0);
  const bool left = (os.flags() & std::ios_base::adjustfield) == std::ios_base::left;
  const Padding pad = padding(text.columns(), width, left ? Align::left : Align::right);
  const auto fill = [&](std::size_t n) {
    for (; n != 0; --n) os.put(os.fill());
  };
  fill(pad.before);
  os.write(text.view().data(), static_cast<std::streamsize>(text.view().size()));
  fill(pad.after);
  return os;
}

}  // namespace

std::optional<Span> Span::of_float_ns(double f) noexcept {
  const auto bits = std::bit_cast<std::uint64_t>(f);
  const auto biased = static_cast<int>((bits >> mantissa_bits) & 0x7FF);
  const std::uint64_t mantissa = bits & mantissa_mask;
  // Every negative double but -0.0, NaNs of either sign among them.
  if (bits >> 63 != 0) return bits << 1 == 0 ? std::optional{zero} : std::nullopt;
  // 2^53 and above, the infinity and NaNs.
  if (biased >= exponent_bias + mantissa_bits + 1) return std::nullopt;
  // Below 1, subnormals and 0.0 among them: truncation gives 0.
  if (biased < exponent_bias) return zero;
  const int exponent = biased - exponent_bias;  // 0 to 52
  return Span{(mantissa | (std::uint64_t{1} << mantissa_bits)) >> (mantissa_bits - exponent)};
}

double Span::to_float_ns(Span s) noexcept {
  // Below 2^63 the count is a non-negative signed count: the nearest double.
  if (s.ns_ < minus_int64_min_count) return to_double(nearest_double(s.ns_));
  // From 2^63 on, three roundings in this grouping are the contract:
  // d = double(x) for the signed view x = count - 2^64 (d in [-2^63, -1]),
  // then r = 2^63 + d, then r + 2^63, each rounded to the nearest double.
  const std::uint64_t minus_d = count_of(nearest_double(0 - s.ns_));                   // 1 to 2^63
  const std::uint64_t r = count_of(nearest_double(minus_int64_min_count - minus_d));  // 0 to 2^63
  if (r == int64_max_count) return two64_float;
  return to_double(nearest_double(r + int64_max_count));
}

namespace {

template <bool Ascii>
void pp_span(Formatter& f, Span s) {
  constexpr std::string_view micro = micro_symbol(Ascii);
  if (lt(s, Span::microsecond)) return f.printf<"%Ldns">(signed_count(ns(s)));
  if (lt(s, Span::millisecond)) return pp_si_span<Ascii>(micro, 2, Span::microsecond, Span::millisecond, f, s);
  if (lt(s, Span::second)) return pp_si_span<Ascii>("ms", 2, Span::millisecond, Span::second, f, s);
  if (lt(s, Span::minute)) return pp_si_span<Ascii>("s", 1, Span::second, Span::minute, f, s);
  if (lt(s, Span::hour)) return pp_non_si<Ascii>("min", Span::minute, "s", Span::second, 60, f, s);
  if (lt(s, Span::day)) return pp_non_si<Ascii>("h", Span::hour, "min", Span::minute, 60, f, s);
  if (lt(s, Span::year)) return pp_non_si<Ascii>("d", Span::day, "h", Span::hour, 24, f, s);
  pp_years(f, s);
}

}  // namespace

void Span::pp(Formatter& f, Span s) { pp_span<false>(f, s); }

void Span::dump(Formatter& f, Span s) { f.printf<"%Lu">(s.ns_); }

void Span::pp_ascii(Formatter& f, Span s) { pp_span<true>(f, s); }

void Span::pp_exact(Formatter& f, Span s) { f.write(exact(s)); }

Span_text render(Span s, Style style) noexcept {
  Span_text t;
  char* const out = t.data_;
  char* end = out;
  switch (style) {
    case Style::pp: end = to_chars(out, out + Span_text::capacity, s).ptr; break;
    case Style::raw: end = put(out, ns(s)); break;
    case Style::exact: end = exact_text(out, s, micro_symbol(false)); break;
    case Style::exact_ascii: end = exact_text(out, s, micro_symbol(true)); break;
    case Style::ascii: {
      Formatter f{out, out + Span_text::capacity};
      pp_span<true>(f, s);  // cannot throw: a range destination never does
      end = f.end();
      break;
    }
  }
  t.size_ = static_cast<std::size_t>(end - out);
  return t;
}

Span_text render(Timestamp t, Style style) noexcept {
  Span_text text;
  char* end = put(text.data_, to_uint64_ns(t));
  if (style != Style::raw) end = put(end, "ns");
  text.size_ = static_cast<std::size_t>(end - text.data_);
  return text;
}

std::string_view unit_symbol(Unit unit, bool ascii) noexcept {
  switch (unit) {
    case Unit::us: return micro_symbol(ascii);
    case Unit::ms: return "ms";
    case Unit::s: return "s";
    case Unit::ns: break;
  }
  return "ns";
}

Span_text render_in(Span s, Unit unit, int decimals, Style style) noexcept {
  // The unit's own digits: its nanoseconds are 10^digits.
  const int digits = unit == Unit::s ? 9 : unit == Unit::ms ? 6 : unit == Unit::us ? 3 : 0;
  decimals = decimals < 0 ? 0 : decimals > digits ? digits : decimals;
  std::uint64_t step = 1, scale = 1;  // step: ns in the last decimal; scale: 10^decimals
  for (int i = decimals; i < digits; ++i) step *= 10;
  for (int i = 0; i < decimals; ++i) scale *= 10;
  // The count of last decimals, rounded up without adding (which would pass
  // 2^64 near the longest span).
  const std::uint64_t count = ns(s) / step + (ns(s) % step != 0 ? 1 : 0);
  Span_text t;
  char* p = put(t.data_, count / scale);
  if (decimals > 0) {
    *p++ = '.';
    std::uint64_t rest = count % scale;
    char* const last = p + decimals;
    for (char* q = last; q != p; rest /= 10) *--q = static_cast<char>('0' + rest % 10);
    p = last;
  }
  if (style != Style::raw) p = put(p, unit_symbol(unit, style == Style::ascii || style == Style::exact_ascii));
  t.size_ = static_cast<std::size_t>(p - t.data_);
  return t;
}

Span_text exact(Span s) noexcept { return render(s, Style::exact); }

Span_text ascii(Span s) noexcept { return render(s, Style::ascii); }

std::ostream& operator<<(std::ostream& os, const Span_text& text) { return put_padded(os, text); }

void pp(Formatter& f, Timestamp t) { f.printf<"%Luns">(to_uint64_ns(t)); }

void dump(Formatter& f, Timestamp t) { f.printf<"%Lu">(to_uint64_ns(t)); }

// Both are flattened: pp is compiled into each once more, for a formatter
// that is known to fill a range, so that the tests of the destination fold
// away and each piece of text becomes a few stores.
[[gnu::flatten]] std::to_chars_result to_chars(char* first, char* last, Span s) noexcept {
  Formatter f{first, last};
  Span::pp(f, s);  // cannot throw: a range destination never does
  if (f.truncated()) return {last, std::errc::value_too_large};
  return {f.end(), std::errc{}};
}

[[gnu::flatten]] std::string to_string(Span s) {
  // Rendered straight into the string's own short buffer, then cut to size.
  constexpr char blank[max_span_text_size] = {};
  std::string out(blank, sizeof blank);
  Formatter f{out.data(), out.data() + out.size()};
  Span::pp(f, s);
  out.erase(static_cast<std::size_t>(f.end() - out.data()));
  return out;
}

std::string to_string(Timestamp t) {
  std::string text;
  Formatter f{text};
  pp(f, t);
  return text;
}

std::ostream& operator<<(std::ostream& os, Span s) { return put_padded(os, render(s)); }

std::ostream& operator<<(std::ostream& os, Timestamp t) { return put_padded(os, render(t)); }

}  // namespace velk
