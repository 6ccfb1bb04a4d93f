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
// fraction apart, in the same loop.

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
// fraction digits; 32 a row, so that the place is (rank << 5) + k.
constexpr int row = 32;
constexpr auto scales = [] {
  std::array<Scale, no_rank * row> t{};
  const Span units[] = {Span::nanosecond, Span::microsecond, Span::millisecond, Span::second,
                        Span::minute,     Span::hour,        Span::day,         Span::year};
  for (int rank = 0; rank < no_rank; ++rank) {
    const std::uint64_t ns = Span::to_uint64_ns(units[rank]);
    // At most as many digits as keep one step of the last at 1 ns or more.
    std::uint64_t power = 1;
    for (int k = 0; k <= max_fraction_digits && power <= ns; ++k, power *= 10) {
      const std::uint64_t g = std::gcd(ns, power);
      const std::uint64_t mul = ns / g, div = power / g, max_quotient = max64 / mul;
      t[static_cast<std::size_t>(rank * row + k)] = {
          mul, div, max_quotient, div != 1 ? 0 : max_quotient == max64 ? max64 : max_quotient + 1};
    }
  }
  return t;
}();
constexpr const Scale& scale_of(int rank, std::ptrdiff_t k) { return scales[static_cast<std::size_t>(rank * row + k)]; }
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
  std::uint64_t mul[no_rank * row]{};
  std::uint64_t bound[no_rank * row]{};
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

// The digits at p, added to m; the end of them.  Modulo 2^64: the quick
// reading trusts m only below 20 digits.
[[gnu::always_inline]] inline const char* take_digits(const char* p, const char* end, std::uint64_t& m) noexcept {
  for (; p != end; ++p) {
    const auto d = static_cast<unsigned char>(*p - '0');
    if (d > 9) break;
    m = m * 10 + d;
  }
  return p;
}

template <class To>
typename To::Result read_carefully(const char* begin, const char* end) noexcept;

// The value of a component from start to p, with k fraction digits, m read
// as above; total so far, the rank of its unit as symbol says.
template <class To, bool careful>
[[gnu::always_inline]] inline bool scale_part(const char* start, const char* p, std::ptrdiff_t k, std::uint64_t m,
                                              int rank, std::uint64_t& part, typename To::Result& refusal,
                                              const char* begin, const char* end) noexcept {
  if constexpr (careful) {
    const Part exact = exact_part(start, p, k, rank);
    if (exact.error != Parse_error::none) {
      refusal = To::refuse(exact.error, exact.at, begin);
      return false;
    }
    part = exact.value;
  } else {
    const auto at = static_cast<std::size_t>(rank * row + k);
    if (m >= quick.bound[at]) {
      refusal = read_carefully<To>(begin, end);
      return false;
    }
    part = m * quick.mul[at];
  }
  return true;
}

// The last component, which has a fraction: p is at its '.', m holds the
// whole count.
template <class To, bool careful>
[[gnu::always_inline]] inline typename To::Result read_fraction(const char* const begin, const char* const end,
                                                                const char* start, const char* p, std::uint64_t m,
                                                                std::uint64_t total, int last_rank) noexcept {
  const char* const dot = p++;
  if (p == end || !is_digit(*p)) return To::refuse(Parse_error::expected_digits, p, begin);
  p = take_digits(p, end, m);
  const std::ptrdiff_t k = p - dot - 1;
  if constexpr (careful) {
    const Part digits = check_digits(start, p, k);
    if (digits.error != Parse_error::none) return To::refuse(digits.error, digits.at, begin);
  } else {
    // Fewer than 20 characters hold fewer than 20 digits, and k < 32.
    if (p - start >= 20 || k > max_fraction_digits) return read_carefully<To>(begin, end);
  }
  if (p == end) return cut_short<To>(begin, end);
  const Symbol symbol = symbol_at(p, end);
  if (symbol.rank >= last_rank) return bad_unit<To>(begin, p, symbol.rank);
  std::uint64_t part = 0;
  typename To::Result refusal{};
  if (!scale_part<To, careful>(start, p, k, m, symbol.rank, part, refusal, begin, end)) return refusal;
  total += part;
  if (total < part) return past_longest<To>(begin, end, start);
  const char* const after = p + symbol.size;
  if (after == end) return To::read(total);
  // A fraction ends the text; anything else after the symbol makes it no unit.
  if (is_digit(*after) || *after == '.') return To::refuse(Parse_error::fraction_not_last, after, begin);
  return To::refuse(Parse_error::unknown_unit, p, begin);
}

// The reading, quick or careful (see the top), compiled into of_string and
// parse; the refusals that take work are out of line.
template <class To, bool careful>
[[gnu::always_inline]] inline typename To::Result read(const char* const begin, const char* const end) noexcept {
  if (begin == end) return To::refuse(Parse_error::empty, begin, begin);
  std::uint64_t total = 0;
  int last_rank = no_rank;
  const char* p = begin;
  for (;;) {
    const char* const start = p;
    std::uint64_t m = static_cast<unsigned char>(*p - '0');
    if (m > 9) return no_digits<To>(begin, start);
    ++p;
    if (m == 0 && p != end && is_digit(*p)) return To::refuse(Parse_error::leading_zero, start, begin);
    p = take_digits(p, end, m);
    if (p != end && *p == '.') return read_fraction<To, careful>(begin, end, start, p, m, total, last_rank);
    if constexpr (careful) {
      const Part digits = check_digits(start, p, 0);
      if (digits.error != Parse_error::none) return To::refuse(digits.error, digits.at, begin);
    } else {
      // Fewer than 20 characters hold fewer than 20 digits.
      if (p - start >= 20) return read_carefully<To>(begin, end);
    }
    if (p == end) return cut_short<To>(begin, end);

    // The symbol has to end where the next component starts ("1mins" and
    // "1 s" are refused, not read in part): the next round sees to that.
    const Symbol symbol = symbol_at(p, end);
    if (symbol.rank >= last_rank) return bad_unit<To>(begin, p, symbol.rank);  // no_rank included
    last_rank = symbol.rank;
    std::uint64_t part = 0;
    typename To::Result refusal{};
    if (!scale_part<To, careful>(start, p, 0, m, symbol.rank, part, refusal, begin, end)) return refusal;
    total += part;
    if (total < part) return past_longest<To>(begin, end, start);
    p += symbol.size;
    if (p == end) return To::read(total);
  }
}

template <class To>
[[gnu::cold, gnu::noinline]] typename To::Result read_carefully(const char* begin, const char* end) noexcept {
  return read<To, true>(begin, end);
}

}  // namespace

std::optional<Span> Span::of_string(std::string_view text) noexcept {
  return read<To_optional, false>(text.data(), text.data() + text.size());
}

Parse_result Span::parse(std::string_view text) noexcept {
  return read<To_parse_result, false>(text.data(), text.data() + text.size());
}

}  // namespace velk
