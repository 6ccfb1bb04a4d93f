#include <velk/velk.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <numeric>
#include <optional>
#include <string_view>

namespace velk {

namespace {

// Everything is exact in 64-bit integers, with no wider type.  A component
// "w.f" with k fraction digits is read as one number m = w * 10^k + f, and
// its value is m * unit / 10^k: in lowest terms, (m / div) * mul, where div
// must divide m for a whole number of nanoseconds.  The common case, fewer
// than 20 digits and div 1, is one test and one multiplication; anything
// else sends the whole text to a careful reading that takes whole and
// fraction apart, and says why and where it refuses a text.

constexpr std::uint64_t max64 = std::numeric_limits<std::uint64_t>::max();
constexpr int max_fraction_digits = 16;  // a year's, the finest any unit allows
constexpr int no_rank = 8;

// unit / 10^k in lowest terms, and the largest m / div that it can scale.
// mul is 0 where k digits would step below a nanosecond.  A number m below
// quick_bound scales as m * mul at once; the bound is 0 where div is not 1.
struct Scale {
  std::uint64_t mul = 0;
  std::uint64_t div = 1;
  std::uint64_t max_quotient = 0;
  std::uint64_t quick_bound = 0;
};

// By rank, which strictly falls from one component to the next, and by
// fraction digits; a rank's row holds 32, so that the place is (rank << 5) + k.
constexpr int scale_row = 32;
constexpr auto scales = [] {
  std::array<Scale, no_rank * scale_row> t{};
  const Span units[] = {Span::nanosecond, Span::microsecond, Span::millisecond, Span::second,
                        Span::minute,     Span::hour,        Span::day,         Span::year};
  for (int rank = 0; rank < no_rank; ++rank) {
    const std::uint64_t ns = Span::to_uint64_ns(units[rank]);
    // At most as many digits as keep one step of the last at 1 ns or more.
    std::uint64_t power = 1;
    for (int k = 0; k <= max_fraction_digits && power <= ns; ++k, power *= 10) {
      const std::uint64_t g = std::gcd(ns, power);
      const std::uint64_t mul = ns / g, div = power / g, max_quotient = max64 / mul;
      t[static_cast<std::size_t>(rank * scale_row + k)] = {
          mul, div, max_quotient, div != 1 ? 0 : max_quotient == max64 ? max64 : max_quotient + 1};
    }
  }
  return t;
}();
constexpr const Scale& scale_of(int rank, std::ptrdiff_t k) { return scales[static_cast<std::size_t>(rank * scale_row + k)]; }
static_assert(scale_of(0, 0).mul == 1 && scale_of(0, 1).mul == 0);            // ns: no fraction
static_assert(scale_of(1, 3).mul == 1 && scale_of(1, 4).mul == 0);            // μs: 3 digits
static_assert(scale_of(3, 9).mul == 1 && scale_of(4, 10).mul == 6 && scale_of(4, 11).mul == 0);
static_assert(scale_of(7, 2).mul == 315576000000000 && scale_of(7, 16).mul != 0);
static_assert(scale_of(5, 12).mul == 18 && scale_of(5, 12).div == 5);      // 1e-12 h is 3.6 ns
static_assert(scale_of(7, 0).max_quotient == 584 && scale_of(7, 0).quick_bound == 585);
static_assert(scale_of(0, 0).quick_bound == max64 && scale_of(5, 12).quick_bound == 0);

// What the quick reading needs, in one place so that one address reaches
// all of it: the symbols' first bytes (see symbol_at), and the two fields
// of each scale that it uses.
struct Quick {
  unsigned char rank[256]{};
  unsigned char size[256]{};
  char second[256]{};
  char third[256]{};
  unsigned char ends[256]{};  // 1: a symbol ends in it; 2: "min" does
  std::uint64_t mul[no_rank * scale_row]{};
  std::uint64_t bound[no_rank * scale_row]{};
};

constexpr Quick quick = [] {
  Quick q;
  for (std::size_t i = 0; i < scales.size(); ++i) {
    q.mul[i] = scales[i].mul;
    q.bound[i] = scales[i].quick_bound;
  }
  for (auto& r : q.rank) r = no_rank;
  const auto set = [&q](unsigned char first, unsigned char rank, unsigned char size, char second, char third) {
    q.rank[first] = rank;
    q.size[first] = size;
    q.second[first] = second;
    q.third[first] = third;
  };
  // "m" starts "ms" here, and "min" in symbol_at.
  set('n', 0, 2, 's', 0);
  set('u', 1, 2, 's', 0);
  set(0xCE, 1, 3, '\xbc', 's');  // μs, U+03BC
  set(0xC2, 1, 3, '\xb5', 's');  // µs, U+00B5
  set('m', 2, 2, 's', 0);
  set('s', 3, 1, 0, 0);
  set('h', 5, 1, 0, 0);
  set('d', 6, 1, 0, 0);
  set('a', 7, 1, 0, 0);
  for (const char c : {'s', 'h', 'd', 'a'}) q.ends[static_cast<unsigned char>(c)] = 1;
  q.ends[static_cast<unsigned char>('n')] = 2;
  return q;
}();

// pp rounds up, so the text it writes for `longest` passes `longest`; that
// one text reads back as `longest`.  The printer's tests hold it to this.
constexpr std::string_view longest_text = "584a198d";

constexpr bool is_digit(char c) noexcept { return static_cast<unsigned char>(c - '0') < 10; }

// What a reading gives, for of_string and for parse: the reader is compiled
// into each, so that of_string works out no reason only to drop it.
struct To_optional {
  using Result = std::optional<Span>;
  static constexpr Result read(std::uint64_t ns) noexcept { return Span{ns}; }
  static constexpr Result refuse(Parse_error, const char*, const char*) noexcept { return std::nullopt; }
};
struct To_parse_result {
  using Result = Parse_result;
  static constexpr Result read(std::uint64_t ns) noexcept { return {Span{ns}, Parse_error::none, 0}; }
  static constexpr Result refuse(Parse_error e, const char* at, const char* begin) noexcept {
    return {std::nullopt, e, static_cast<std::size_t>(at - begin)};
  }
};

// The unit symbol at p: its rank and length; no_rank for none.
struct Symbol {
  int rank;
  std::ptrdiff_t size;
};

[[gnu::always_inline]] inline Symbol symbol_at(const char* p, const char* end) noexcept {
  const auto first = static_cast<unsigned char>(*p);
  const Symbol symbol{quick.rank[first], quick.size[first]};
  if (symbol.size < 2) return symbol;  // no_rank, or one byte
  const auto left = end - p;
  if (left >= symbol.size && p[1] == quick.second[first] &&
      (symbol.size == 2 || p[2] == quick.third[first])) {
    return symbol;
  }
  if (first == 'm' && left >= 3 && p[1] == 'i' && p[2] == 'n') return {4, 3};
  return {no_rank, 0};
}

// The rare cases, out of the way of the common ones.

// The text ends where a unit should follow.
template <class To>
[[gnu::cold, gnu::noinline]] typename To::Result cut_short(const char* begin, const char* end) noexcept {
  if (std::string_view{begin, static_cast<std::size_t>(end - begin)} == "0") return To::read(0);
  return To::refuse(Parse_error::missing_unit, end, begin);
}

// No digit at start, where a component should begin.  After a first
// component, a start that is neither digit nor '.' means that the symbol
// before it ran on: that symbol is no unit, and the refusal points at it.
template <class To>
[[gnu::cold, gnu::noinline]] typename To::Result no_digits(const char* begin, const char* start) noexcept {
  if (start == begin || *start == '.') return To::refuse(Parse_error::expected_digits, start, begin);
  const char* p = start;
  while (!is_digit(p[-1])) --p;
  return To::refuse(Parse_error::unknown_unit, p, begin);
}

// A symbol that is no unit, or a unit that does not descend.
template <class To>
[[gnu::cold, gnu::noinline]] typename To::Result bad_unit(const char* begin, const char* p, int rank) noexcept {
  return To::refuse(rank == no_rank ? Parse_error::unknown_unit : Parse_error::units_must_descend, p, begin);
}

// The sum passed longest: refused, but for the one text that pp writes for it.
template <class To>
[[gnu::cold, gnu::noinline]] typename To::Result past_longest(const char* begin, const char* end, const char* at) noexcept {
  if (std::string_view{begin, static_cast<std::size_t>(end - begin)} == longest_text) return To::read(max64);
  return To::refuse(Parse_error::past_longest, at, begin);
}

// The value of a component read from start to digits_end, with k fraction
// digits, taking whole and fraction apart: a whole count of 20 digits
// (which can pass 2^64), a fraction of its unit that is not a whole number
// of nanoseconds, a value past longest.
struct Part {
  std::uint64_t value;
  Parse_error error;
  const char* at;
};

// What is wrong with the digits alone, before any unit: a whole count past
// 2^64 - 1, or more fraction digits than any unit allows.
[[gnu::always_inline]] inline Part check_digits(const char* start, const char* digits_end, std::ptrdiff_t k) {
  const char* const whole_end = k != 0 ? digits_end - k - 1 : digits_end;
  std::uint64_t whole = 0;
  for (const char* p = start; p != whole_end; ++p) {
    const auto d = static_cast<unsigned char>(*p - '0');
    if (whole > (max64 - d) / 10) return {0, Parse_error::past_longest, start};
    whole = whole * 10 + d;
  }
  if (k > max_fraction_digits) return {0, Parse_error::fraction_too_fine, whole_end + 1};
  return {whole, Parse_error::none, start};
}

[[gnu::always_inline]] inline Part exact_part(const char* start, const char* digits_end, std::ptrdiff_t k, int rank) {
  const char* const whole_end = k != 0 ? digits_end - k - 1 : digits_end;
  const char* const fraction = whole_end + 1;
  if (scale_of(rank, k).mul == 0) return {0, Parse_error::fraction_too_fine, fraction};
  const std::uint64_t whole = check_digits(start, digits_end, k).value;  // checked already
  const Scale& unit = scale_of(rank, 0);
  if (whole > unit.max_quotient) return {0, Parse_error::past_longest, start};
  std::uint64_t f = 0;
  for (const char* p = fraction; p < digits_end; ++p) f = f * 10 + static_cast<unsigned char>(*p - '0');
  const Scale& s = scale_of(rank, k);
  if (f % s.div != 0) return {0, Parse_error::fraction_too_fine, fraction};
  // Below one unit, so it can carry only when whole is at its largest.
  const std::uint64_t rest = f / s.div * s.mul;
  const std::uint64_t value = whole * unit.mul + rest;
  if (value < rest) return {0, Parse_error::past_longest, start};
  return {value, Parse_error::none, start};
}

// The end of the digits at p.
constexpr const char* skip_digits(const char* p, const char* end) noexcept {
  while (p != end && is_digit(*p)) ++p;
  return p;
}

// The careful reading: every check made in full, every refusal with its
// reason and offset.  The quick reading below hands it any text that is
// not plainly a short, well-formed one.

// The last component, which has a fraction: p is at its '.'.
template <class To>
[[gnu::always_inline]] inline typename To::Result read_fraction(const char* const begin, const char* const end,
                                                                const char* start, const char* p,
                                                                std::uint64_t total, int last_rank) noexcept {
  const char* const dot = p++;
  if (p == end || !is_digit(*p)) return To::refuse(Parse_error::expected_digits, p, begin);
  p = skip_digits(p, end);
  const std::ptrdiff_t k = p - dot - 1;
  const Part digits = check_digits(start, p, k);
  if (digits.error != Parse_error::none) return To::refuse(digits.error, digits.at, begin);
  if (p == end) return cut_short<To>(begin, end);
  const Symbol symbol = symbol_at(p, end);
  if (symbol.rank >= last_rank) return bad_unit<To>(begin, p, symbol.rank);
  const Part exact = exact_part(start, p, k, symbol.rank);
  if (exact.error != Parse_error::none) return To::refuse(exact.error, exact.at, begin);
  total += exact.value;
  if (total < exact.value) return past_longest<To>(begin, end, start);
  const char* const after = p + symbol.size;
  if (after == end) return To::read(total);
  // A fraction ends the text; anything else after the symbol makes it no unit.
  if (is_digit(*after) || *after == '.') return To::refuse(Parse_error::fraction_not_last, after, begin);
  return To::refuse(Parse_error::unknown_unit, p, begin);
}

template <class To>
[[gnu::cold, gnu::noinline]] typename To::Result read_carefully(const char* const begin, const char* const end) noexcept {
  if (begin == end) return To::refuse(Parse_error::empty, begin, begin);
  std::uint64_t total = 0;
  int last_rank = no_rank;
  const char* p = begin;
  for (;;) {
    const char* const start = p;
    if (!is_digit(*p)) return no_digits<To>(begin, start);
    ++p;
    if (*start == '0' && p != end && is_digit(*p)) return To::refuse(Parse_error::leading_zero, start, begin);
    p = skip_digits(p, end);
    if (p != end && *p == '.') return read_fraction<To>(begin, end, start, p, total, last_rank);
    const Part digits = check_digits(start, p, 0);
    if (digits.error != Parse_error::none) return To::refuse(digits.error, digits.at, begin);
    if (p == end) return cut_short<To>(begin, end);

    // The symbol has to end where the next component starts ("1mins" and
    // "1 s" are refused, not read in part): the next round sees to that.
    const Symbol symbol = symbol_at(p, end);
    if (symbol.rank >= last_rank) return bad_unit<To>(begin, p, symbol.rank);  // no_rank included
    last_rank = symbol.rank;
    const Part exact = exact_part(start, p, 0, symbol.rank);
    if (exact.error != Parse_error::none) return To::refuse(exact.error, exact.at, begin);
    total += exact.value;
    if (total < exact.value) return past_longest<To>(begin, end, start);
    p += symbol.size;
    if (p == end) return To::read(total);
  }
}

// The unit symbol at p, for the quick reading, whose text ends in a byte
// that may end a symbol (see read_quickly).  p follows a digit, so a
// symbol's first byte is never the text's last, nor is a second byte that
// matches "μs", "µs" or "min": every byte compared is within the text.
[[gnu::always_inline]] inline Symbol quick_symbol_at(const char* p) noexcept {
  const auto first = static_cast<unsigned char>(*p);
  const Symbol symbol{quick.rank[first], quick.size[first]};
  if (symbol.size < 2) return symbol;  // no_rank, or one byte
  if (p[1] == quick.second[first] && (symbol.size == 2 || p[2] == quick.third[first])) return symbol;
  if (first == 'm' && p[1] == 'i' && p[2] == 'n') return {4, 3};
  return {no_rank, 0};
}

// The quick reading, compiled into of_string and parse: the texts that the
// printer writes, and any other well-formed text of 2 to 19 bytes.  It only
// reads; at the first thing it does not expect it hands the whole text to
// the careful reading, which finds the reason and where it lies.
//
// Under 20 bytes, no component has 20 digits, so m is exact, nor more than
// 16 fraction digits, and the scales past a unit's finest have bound 0,
// which sends them on.  The text's last byte has to be one that ends a
// symbol ("s", "h", "d", "a", or the "n" of "min"): then every run of
// digits stops at a byte that is not one, a '.' has a byte after it, and a
// symbol's bytes are there, all without a test for the end.
template <class To>
[[gnu::always_inline]] inline typename To::Result read_quickly(const char* const begin, const char* const end) noexcept {
  static_assert(max_fraction_digits < scale_row);
  const auto size = static_cast<std::size_t>(end - begin);
  if (size - 2 >= 18) return read_carefully<To>(begin, end);  // under 2 bytes, or 20 bytes or more
  if (const auto last = quick.ends[static_cast<unsigned char>(end[-1])]; last != 1) {
    if (last == 0 || end[-2] != 'i') return read_carefully<To>(begin, end);
  }
  std::uint64_t total = 0;
  int last_rank = no_rank;
  const char* p = begin;
  for (;;) {
    std::uint64_t m = static_cast<unsigned char>(*p - '0');
    if (m > 9) return read_carefully<To>(begin, end);
    ++p;
    auto d = static_cast<unsigned char>(*p - '0');
    if (m == 0 && d <= 9) return read_carefully<To>(begin, end);  // a leading zero
    for (; d <= 9; d = static_cast<unsigned char>(*++p - '0')) m = m * 10 + d;
    if (*p == '.') {
      // A fraction: the last component.
      const char* const dot = p;
      d = static_cast<unsigned char>(*++p - '0');
      if (d > 9) return read_carefully<To>(begin, end);
      for (; d <= 9; d = static_cast<unsigned char>(*++p - '0')) m = m * 10 + d;
      const Symbol symbol = quick_symbol_at(p);
      if (symbol.rank >= last_rank || p + symbol.size != end) return read_carefully<To>(begin, end);
      const auto at = static_cast<std::size_t>(symbol.rank * scale_row + (p - dot - 1));
      if (m >= quick.bound[at]) return read_carefully<To>(begin, end);
      const std::uint64_t part = m * quick.mul[at];
      total += part;
      if (total < part) return read_carefully<To>(begin, end);
      return To::read(total);
    }
    const Symbol symbol = quick_symbol_at(p);
    if (symbol.rank >= last_rank) return read_carefully<To>(begin, end);  // no_rank included
    const auto at = static_cast<std::size_t>(symbol.rank * scale_row);
    if (m >= quick.bound[at]) return read_carefully<To>(begin, end);
    const std::uint64_t part = m * quick.mul[at];
    total += part;
    if (total < part) return read_carefully<To>(begin, end);
    p += symbol.size;
    if (p == end) return To::read(total);
    last_rank = symbol.rank;
  }
}

// Hints: what a refused text likely meant.  Worked out only after a
// refusal, from the text, the reason and the offset, so that the readings
// above stay as they are.

constexpr bool is_space(char c) noexcept { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

constexpr bool is_unit(std::string_view s) noexcept {
  for (const std::string_view u : {"ns", "us", "μs", "µs", "ms", "s", "min", "h", "d", "a"}) {
    if (s == u) return true;
  }
  return false;
}

// The spellings that other notations use for a unit, and what velk writes.
struct Spelling {
  std::string_view text;
  Parse_hint hint;
};
constexpr Spelling spellings[] = {
    {"m", Parse_hint::minute_or_month},
    {"mins", Parse_hint::minute},       {"minute", Parse_hint::minute},
    {"minutes", Parse_hint::minute},    {"Min", Parse_hint::minute},
    {"MIN", Parse_hint::minute},        {"mn", Parse_hint::minute},
    {"M", Parse_hint::month},           {"mo", Parse_hint::month},
    {"mon", Parse_hint::month},         {"month", Parse_hint::month},
    {"months", Parse_hint::month},
    {"S", Parse_hint::second},          {"sec", Parse_hint::second},
    {"secs", Parse_hint::second},       {"second", Parse_hint::second},
    {"seconds", Parse_hint::second},
    {"MS", Parse_hint::millisecond},    {"Ms", Parse_hint::millisecond},
    {"msec", Parse_hint::millisecond},  {"msecs", Parse_hint::millisecond},
    {"millis", Parse_hint::millisecond}, {"millisecond", Parse_hint::millisecond},
    {"milliseconds", Parse_hint::millisecond},
    {"US", Parse_hint::microsecond},    {"Us", Parse_hint::microsecond},
    {"usec", Parse_hint::microsecond},  {"usecs", Parse_hint::microsecond},
    {"micros", Parse_hint::microsecond}, {"microsecond", Parse_hint::microsecond},
    {"microseconds", Parse_hint::microsecond},
    {"NS", Parse_hint::nanosecond},     {"Ns", Parse_hint::nanosecond},
    {"nsec", Parse_hint::nanosecond},   {"nsecs", Parse_hint::nanosecond},
    {"nanos", Parse_hint::nanosecond},  {"nanosecond", Parse_hint::nanosecond},
    {"nanoseconds", Parse_hint::nanosecond},
    {"H", Parse_hint::hour},            {"hr", Parse_hint::hour},
    {"hrs", Parse_hint::hour},          {"hour", Parse_hint::hour},
    {"hours", Parse_hint::hour},
    {"D", Parse_hint::day},             {"day", Parse_hint::day},
    {"days", Parse_hint::day},
    {"w", Parse_hint::week},            {"W", Parse_hint::week},
    {"wk", Parse_hint::week},           {"wks", Parse_hint::week},
    {"week", Parse_hint::week},         {"weeks", Parse_hint::week},
    {"y", Parse_hint::year},            {"Y", Parse_hint::year},
    {"yr", Parse_hint::year},           {"yrs", Parse_hint::year},
    {"year", Parse_hint::year},         {"years", Parse_hint::year},
};

// Whitespace at the start of rest, after a number or a unit: what follows
// it says which hint fits.
Parse_hint space_hint(std::string_view rest, bool after_unit) noexcept {
  std::size_t i = 0;
  while (i < rest.size() && is_space(rest[i])) ++i;
  if (i == rest.size()) return Parse_hint::trailing_space;
  if (after_unit) return is_digit(rest[i]) ? Parse_hint::space_between : Parse_hint::none;
  return is_digit(rest[i]) ? Parse_hint::none : Parse_hint::space_before_unit;
}

[[gnu::cold, gnu::noinline]] Parse_hint hint_for(std::string_view text, Parse_error error, std::size_t offset) noexcept {
  if (offset >= text.size()) return Parse_hint::none;
  const std::string_view at = text.substr(offset);
  if (error == Parse_error::expected_digits) {
    if (offset != 0) return Parse_hint::none;
    if (is_space(at[0])) return Parse_hint::leading_space;
    if (at[0] == '-') return Parse_hint::negative;
    return Parse_hint::none;
  }
  if (error != Parse_error::unknown_unit) return Parse_hint::none;
  // The refused part follows a number: a space there comes before the unit
  // ("1 s"), or ends the text ("1 ").
  if (is_space(at[0])) return space_hint(at, false);
  if (at[0] == ',' && at.size() > 1 && is_digit(at[1])) return Parse_hint::decimal_comma;
  // The symbol: the bytes up to the next digit, '.', whitespace or the end.
  std::size_t n = 0;
  while (n < at.size() && !is_digit(at[n]) && at[n] != '.' && !is_space(at[n])) ++n;
  const std::string_view symbol = at.substr(0, n);
  // A unit that was refused for what follows it: whitespace.
  if (is_unit(symbol)) {
    return n < at.size() && is_space(at[n]) ? space_hint(at.substr(n), true) : Parse_hint::none;
  }
  for (const Spelling& s : spellings) {
    if (symbol == s.text) return s.hint;
  }
  return Parse_hint::none;
}

}  // namespace

std::optional<Span> Span::of_string(std::string_view text) noexcept {
  return read_quickly<To_optional>(text.data(), text.data() + text.size());
}

Parse_result Span::parse(std::string_view text) noexcept {
  return read_quickly<To_parse_result>(text.data(), text.data() + text.size());
}

Parse_hint parse_hint(std::string_view text, const Parse_result& r) noexcept {
  return r.span ? Parse_hint::none : hint_for(text, r.error, r.offset);
}

}  // namespace velk
