#include <velk/velk.hpp>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <numeric>
#include <optional>
#include <string_view>

namespace velk {

namespace {

// Everything is exact in 64-bit integers, with no wider type: a whole count
// is tested against the largest that its unit allows before it is scaled,
// sums are tested for carry, and a fraction of k digits is scaled by
// unit / 10^k in lowest terms, which keeps it below one unit.

constexpr std::uint64_t max64 = std::numeric_limits<std::uint64_t>::max();
constexpr int max_fraction_digits = 16;  // a year's, the finest any unit allows

// f / 10^k of a unit, as (f / div) * mul once f is known to be a multiple of div.
struct Fraction_scale {
  std::uint64_t mul = 0;
  std::uint64_t div = 1;
};

struct Unit {
  std::uint64_t ns = 0;
  std::uint64_t max_whole = 0;  // the largest whole count that stays within longest
  int fraction_digits = 0;      // at most this many, so a step is never below 1 ns
  Fraction_scale fraction[max_fraction_digits + 1]{};
};

constexpr Unit unit_of(Span length) {
  Unit u;
  u.ns = Span::to_uint64_ns(length);
  u.max_whole = max64 / u.ns;
  std::uint64_t power = 1;
  for (int k = 1; k <= max_fraction_digits && power <= u.ns / 10; ++k) {
    power *= 10;
    const std::uint64_t g = std::gcd(u.ns, power);
    u.fraction[k] = {u.ns / g, power / g};
    u.fraction_digits = k;
  }
  return u;
}

// By rank, which strictly falls from one component to the next.
constexpr Unit units[] = {unit_of(Span::nanosecond), unit_of(Span::microsecond), unit_of(Span::millisecond),
                          unit_of(Span::second),     unit_of(Span::minute),      unit_of(Span::hour),
                          unit_of(Span::day),        unit_of(Span::year)};
constexpr int no_rank = 8;
static_assert(units[0].fraction_digits == 0 && units[1].fraction_digits == 3 && units[3].fraction_digits == 9);
static_assert(units[4].fraction_digits == 10 && units[7].fraction_digits == max_fraction_digits);
static_assert(units[7].fraction[2].mul == 315576000000000 && units[7].fraction[2].div == 1);

// pp rounds up, so the text it writes for `longest` passes `longest`; that
// one text reads back as `longest`.  The printer's tests hold it to this.
constexpr std::string_view longest_text = "584a198d";

constexpr bool is_digit(char c) noexcept { return static_cast<unsigned char>(c - '0') < 10; }

// The outcome of a reading, small enough to come back in registers: the
// count when error is none, else the byte offset of the refusal.
struct Outcome {
  std::uint64_t value;
  Parse_error error;
};

constexpr Outcome refuse(Parse_error e, const char* at, const char* begin) noexcept {
  return {static_cast<std::uint64_t>(at - begin), e};
}

// The unit symbol at p: its rank and length, or no_rank.
struct Symbol {
  int rank;
  int size;
};

[[gnu::always_inline]] inline Symbol symbol_at(const char* p, const char* end) noexcept {
  const auto left = end - p;
  switch (*p) {
    case 's': return {3, 1};
    case 'n': if (left >= 2 && p[1] == 's') return {0, 2}; break;
    case 'u': if (left >= 2 && p[1] == 's') return {1, 2}; break;
    case 'm':
      if (left >= 2 && p[1] == 's') return {2, 2};
      if (left >= 3 && p[1] == 'i' && p[2] == 'n') return {4, 3};
      break;
    case 'h': return {5, 1};
    case 'd': return {6, 1};
    case 'a': return {7, 1};
    case '\xce': if (left >= 3 && p[1] == '\xbc' && p[2] == 's') return {1, 3}; break;  // μs, U+03BC
    case '\xc2': if (left >= 3 && p[1] == '\xb5' && p[2] == 's') return {1, 3}; break;  // µs, U+00B5
    default: break;
  }
  return {no_rank, 0};
}

// True when 20 digits spell a number above 2^64 - 1.
bool above_max64(const char* digits) noexcept { return std::string_view{digits, 20} > "18446744073709551615"; }

[[gnu::always_inline]] inline Outcome read(std::string_view text) noexcept {
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  if (begin == end) return refuse(Parse_error::empty, begin, begin);
  if (text == "0") return {0, Parse_error::none};

  std::uint64_t total = 0;
  int last_rank = no_rank;
  const char* p = begin;
  for (;;) {
    const char* const start = p;
    if (!is_digit(*p)) return refuse(Parse_error::expected_digits, p, begin);
    std::uint64_t whole = static_cast<unsigned char>(*p - '0');
    ++p;
    if (whole == 0 && p != end && is_digit(*p)) return refuse(Parse_error::leading_zero, start, begin);
    // Up to 19 digits cannot wrap; a 20th is checked apart, more are too many.
    while (p != end && is_digit(*p)) {
      whole = whole * 10 + static_cast<unsigned char>(*p - '0');
      ++p;
    }
    if (p - start >= 20 && (p - start > 20 || above_max64(start))) {
      return refuse(Parse_error::past_longest, start, begin);
    }

    const char* fraction_start = nullptr;
    std::uint64_t fraction = 0;
    int fraction_digits = 0;
    if (p != end && *p == '.') {
      fraction_start = ++p;
      if (p == end || !is_digit(*p)) return refuse(Parse_error::expected_digits, p, begin);
      // Digits past the finest any unit allows are counted, not read.
      while (p != end && is_digit(*p)) {
        if (fraction_digits < max_fraction_digits) fraction = fraction * 10 + static_cast<unsigned char>(*p - '0');
        ++fraction_digits;
        ++p;
      }
    }

    if (p == end) return refuse(Parse_error::missing_unit, p, begin);
    const Symbol symbol = symbol_at(p, end);
    const char* const after = p + symbol.size;
    // The symbol has to end where the next component starts: "1mins" and
    // "1 s" are refused, not read in part.
    if (symbol.rank == no_rank || (after != end && !is_digit(*after) && *after != '.')) {
      return refuse(Parse_error::unknown_unit, p, begin);
    }
    if (symbol.rank >= last_rank) return refuse(Parse_error::units_must_descend, p, begin);
    last_rank = symbol.rank;
    const Unit& u = units[symbol.rank];

    if (whole > u.max_whole) return refuse(Parse_error::past_longest, start, begin);
    std::uint64_t part = whole * u.ns;
    if (fraction_start != nullptr) {
      if (fraction_digits > u.fraction_digits) return refuse(Parse_error::fraction_too_fine, fraction_start, begin);
      const Fraction_scale scale = u.fraction[fraction_digits];
      if (scale.div != 1) {
        if (fraction % scale.div != 0) return refuse(Parse_error::fraction_too_fine, fraction_start, begin);
        fraction /= scale.div;
      }
      // Below one unit, and whole * unit leaves room for less than one more.
      part += fraction * scale.mul;
      if (part < fraction * scale.mul) return refuse(Parse_error::past_longest, start, begin);
    }
    total += part;
    if (total < part) {
      if (text == longest_text) return {max64, Parse_error::none};
      return refuse(Parse_error::past_longest, start, begin);
    }

    p = after;
    if (p == end) return {total, Parse_error::none};
    if (fraction_start != nullptr) return refuse(Parse_error::fraction_not_last, p, begin);
  }
}

}  // namespace

std::optional<Span> Span::of_string(std::string_view text) noexcept {
  const Outcome r = read(text);
  if (r.error != Parse_error::none) return std::nullopt;
  return Span{r.value};
}

Parse_result Span::parse(std::string_view text) noexcept {
  const Outcome r = read(text);
  if (r.error != Parse_error::none) return {std::nullopt, r.error, static_cast<std::size_t>(r.value)};
  return {Span{r.value}, Parse_error::none, 0};
}

}  // namespace velk
