#include <velk/velk.hpp>

#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

namespace velk {

namespace {

// Wide enough for every sum and product below without a check at each step:
// a whole part has at most 20 digits (< 2^67), times a year (< 2^55), summed
// over at most eight components.
__extension__ typedef unsigned __int128 Wide;

struct Unit {
  std::string_view symbol;
  std::uint64_t ns;
  int rank;             // strictly falls from one component to the next
  int fraction_digits;  // at most this many, so a step is never below 1 ns
};

constexpr int digits_within(std::uint64_t ns) {
  int k = 0;
  for (std::uint64_t p = 10; p <= ns; p *= 10) ++k;
  return k;
}

constexpr Unit unit(std::string_view symbol, Span length, int rank) {
  const std::uint64_t ns = Span::to_uint64_ns(length);
  return {symbol, ns, rank, digits_within(ns)};
}

constexpr Unit units[] = {
    unit("ns", Span::nanosecond, 0),  unit("μs", Span::microsecond, 1), unit("µs", Span::microsecond, 1),
    unit("us", Span::microsecond, 1), unit("ms", Span::millisecond, 2), unit("s", Span::second, 3),
    unit("min", Span::minute, 4),     unit("h", Span::hour, 5),         unit("d", Span::day, 6),
    unit("a", Span::year, 7),
};
static_assert(units[0].fraction_digits == 0 && units[1].fraction_digits == 3 && units[5].fraction_digits == 9);

constexpr int no_rank = 8;
constexpr int max_whole_digits = std::numeric_limits<std::uint64_t>::digits10 + 1;  // 20

constexpr bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }

const Unit* find_unit(std::string_view symbol) noexcept {
  for (const Unit& u : units) {
    if (u.symbol == symbol) return &u;
  }
  return nullptr;
}

// The digits at text[pos...], advancing pos past them.
std::string_view take_digits(std::string_view text, std::size_t& pos) noexcept {
  const std::size_t start = pos;
  while (pos < text.size() && is_digit(text[pos])) ++pos;
  return text.substr(start, pos - start);
}

Wide decimal(std::string_view digits) noexcept {
  Wide v = 0;
  for (const char c : digits) v = v * 10 + static_cast<unsigned>(c - '0');
  return v;
}

}  // namespace

std::optional<Span> Span::of_string(std::string_view text) noexcept {
  constexpr Wide max = std::numeric_limits<std::uint64_t>::max();
  if (text.empty()) return std::nullopt;

  Wide total = 0;
  int last_rank = no_rank;
  bool had_fraction = false;

  std::size_t pos = 0;
  while (pos < text.size()) {
    if (had_fraction) return std::nullopt;  // a fraction ends the text

    const std::string_view whole = take_digits(text, pos);
    if (whole.empty() || whole.size() > max_whole_digits) return std::nullopt;
    if (whole.size() > 1 && whole.front() == '0') return std::nullopt;

    std::string_view fraction;
    if (pos < text.size() && text[pos] == '.') {
      ++pos;
      fraction = take_digits(text, pos);
      if (fraction.empty()) return std::nullopt;
      had_fraction = true;
    }

    // The symbol runs up to the next digit; it has to be a whole unit symbol,
    // so "1mins" and "1 s" are refused rather than read in part.
    const std::size_t symbol_start = pos;
    while (pos < text.size() && !is_digit(text[pos]) && text[pos] != '.') ++pos;
    const Unit* u = find_unit(text.substr(symbol_start, pos - symbol_start));
    if (u == nullptr || u->rank >= last_rank) return std::nullopt;
    last_rank = u->rank;

    total += decimal(whole) * u->ns;
    if (had_fraction) {
      if (fraction.size() > static_cast<std::size_t>(u->fraction_digits)) return std::nullopt;
      Wide scale = 1;
      for (std::size_t i = 0; i < fraction.size(); ++i) scale *= 10;
      const Wide scaled = decimal(fraction) * u->ns;
      if (scaled % scale != 0) return std::nullopt;  // not a whole number of nanoseconds
      total += scaled / scale;
    }
  }

  if (total <= max) return Span{static_cast<std::uint64_t>(total)};
  // pp rounds up, so the text it writes for `longest` passes `longest`; that
  // one text reads back as `longest`.  Every other value past it is refused.
  char longest_text[max_span_text_size];
  const auto end = velk::to_chars(longest_text, longest_text + sizeof longest_text, longest).ptr;
  if (text == std::string_view{longest_text, static_cast<std::size_t>(end - longest_text)}) return longest;
  return std::nullopt;
}

}  // namespace velk
