#include <velk/velk.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

using velk::Span;

constexpr std::uint64_t max64 = std::numeric_limits<std::uint64_t>::max();
constexpr std::uint64_t us = 1000;
constexpr std::uint64_t ms = 1000 * us;
constexpr std::uint64_t sec = 1000 * ms;
constexpr std::uint64_t min = 60 * sec;
constexpr std::uint64_t hour = 60 * min;
constexpr std::uint64_t day = 24 * hour;
constexpr std::uint64_t year = 31557600000000000;

// Span::parse returns its result from the shared library: a program built
// against an earlier libvelk.so.0 holds this size, so a member added to the
// result would be written past the end of it.
static_assert(sizeof(velk::Parse_result) == sizeof(std::optional<Span>) + 2 * sizeof(std::size_t));

TEST(ParseTest, ReadsTexts) {
  struct Case {
    std::string_view text;
    std::uint64_t ns;
  };
  const Case cases[] = {
      // What the printer writes, at every scale.
      {"0ns", 0},
      {"1ns", 1},
      {"999ns", 999},
      {"1μs", us},
      {"1.05μs", 1050},
      {"1.5μs", 1500},
      {"1.01μs", 1010},
      {"10.1μs", 10100},
      {"999μs", 999 * us},
      {"1ms", ms},
      {"1.24ms", 1240000},
      {"99.9ms", 99900000},
      {"1s", sec},
      {"59.9s", 59900000000},
      {"1min", min},
      {"1min1s", min + sec},
      {"59min59s", 59 * min + 59 * sec},
      {"1h", hour},
      {"1h30min", hour + 30 * min},
      {"23h59min", 23 * hour + 59 * min},
      {"1d", day},
      {"365d6h", 365 * day + 6 * hour},
      {"1a", year},
      {"1a1d", year + day},
      {"2a", 2 * year},
      {"584a", 584 * year},
      {"584a197d", 584 * year + 197 * day},
      // Microseconds spelled three ways.
      {"1.05us", 1050},
      {"1.05µs", 1050},  // U+00B5 MICRO SIGN
      {"999us", 999 * us},
      // The notation beyond what the printer writes.
      {"0s", 0},
      {"0.5s", 500 * ms},
      {"1.50s", 1500 * ms},
      {"90s", 90 * sec},
      {"1min90s", 150 * sec},
      {"1.234567891s", 1234567891},
      {"1.000000001s", sec + 1},
      {"0.001μs", 1},
      {"0.000001ms", 1},
      {"1.5min", 90 * sec},
      {"0.0000000001min", 6},
      {"1.5h", 90 * min},
      {"0.5d", 12 * hour},
      {"0.25a", year / 4},
      {"0.00000000000125a", 39447},
      {"1h5s", hour + 5 * sec},
      {"1d2h3min4s5ms6μs7ns", day + 2 * hour + 3 * min + 4 * sec + 5 * ms + 6 * us + 7},
      {"1min1.5s", min + 1500 * ms},
      {"1ms500us", 1500 * us},
      {"18446744073709551615ns", max64},
      {"18446744073709551.615μs", max64},
      {"584a197.98d", 584 * year + 19798 * day / 100},
      // Zero needs no unit.
      {"0", 0},
      // What the printer writes for `longest`, rounded up past it.
      {"584a198d", max64},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Span::of_string(c.text), std::optional{Span{c.ns}});
    const velk::Parse_result r = Span::parse(c.text);
    EXPECT_EQ(r.span, std::optional{Span{c.ns}});
    EXPECT_EQ(r.error, velk::Parse_error::none);
    EXPECT_EQ(r.reason(), "");
    EXPECT_EQ(velk::parse_hint(c.text, r), velk::Parse_hint::none);
    EXPECT_EQ(velk::hint(c.text, r), "");
    EXPECT_TRUE(r);
  }
}

TEST(ParseTest, RefusesEverythingElse) {
  using namespace std::string_view_literals;
  const std::string_view cases[] = {
      // Empty, spaces and other characters around or inside.
      "", " ", "1s ", " 1s", "1 s", "1min 1s", "1\ts", "1s\n", "1_000ns", "1,5s", "1'000ns",
      "1\0s"sv, "1s\0"sv, "\0"sv,
      // Signs and other number syntax.
      "-1s", "+1s", "-0ns", "1e3ns", "0x10ns", "1.s", ".5s", "1..5s", "1.5.5s", "1.5", "1e", "inf", "nan",
      // Missing or unknown units, wrong case.
      "1", "123", "00", "0.0", "0 ", "s", "ns", "μs", "1x", "1sec", "1mins", "1m", "1S", "1MS", "1Min", "1H", "1y", "1A", "1Ns",
      "1μ", "1µ", "1u", "1\xce", "1\xce\xbc", "1\xb5s", "1\xbcs", "1\xff", "\xff", "1μss",
      // Units out of order or repeated; a fraction before the last component.
      "1s1min", "1s1s", "1ns1ns", "1μs1us", "1us1µs", "1d1a", "1min1h", "1s1s1s", "1.5min1s", "1.5h30min",
      // ...and where the last component, with its fraction, is the one out of order.
      "1s1.5h", "1s1.5s", "1ms1.5s", "1min1.5h", "1h1.5d", "1ns1.5μs", "1μs1.5ms", "1d1.5a",
      // Leading zeros and too many digits.
      "00ns", "01s", "007ns", "00.5s", "1min01s",
      "000000000000000000001ns", "100000000000000000000ns",
      "1.0ns", "0.5ns", "1.0001μs", "1.0000001ms", "1.0000000001s", "0.00000000001min", "0.00000000000000001a",
      // Fractions that are not whole nanoseconds.
      "1.0005μs", "0.0000005ms", "0.0000000005s", "0.000000000001h", "0.0000000000001d", "0.0000000000000001a",
      // Past `longest` by a step or more.
      "18446744073709551616ns", "18446744073709551620ns", "99999999999999999999ns", "18446744073709551.616μs",
      "18446744073709552μs", "18446744073709551.62μs", "584a199d", "584a197.99d", "585a", "584a198d1ns", "99999999999999999999a", "1000a",
      "99999999999999999999a99999999999999999999d",
      // Digits that pass 2^64 and 2^128, where a wider total would wrap.
      "340282366920938463463374607431768211457ns", "18446744073709551616000000000ns", "18446744073709551617ns",
      "340282366920938463463374607431768211456ns", "340282366920938463463374607431768211457min",
      "340282366920938463463374607431768211457.5s",
  };
  for (const auto text : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string{text}));
    EXPECT_EQ(Span::of_string(text), std::nullopt);
    const velk::Parse_result r = Span::parse(text);
    EXPECT_EQ(r.span, std::nullopt);
    EXPECT_NE(r.error, velk::Parse_error::none);
    EXPECT_NE(r.reason(), "");
    EXPECT_LE(r.offset, text.size());
    EXPECT_FALSE(r);
  }
}

TEST(ParseTest, SaysWhyAndWhere) {
  using E = velk::Parse_error;
  struct Case {
    std::string_view text;
    E error;
    std::size_t offset;
    std::string_view reason;
  };
  const Case cases[] = {
      {"", E::empty, 0, "empty text"},
      {"s", E::expected_digits, 0, "expected digits"},
      {"-1s", E::expected_digits, 0, "expected digits"},
      {".5s", E::expected_digits, 0, "expected digits"},
      {"1.s", E::expected_digits, 2, "expected digits"},
      {"1.", E::expected_digits, 2, "expected digits"},
      {"1s.5ms", E::expected_digits, 2, "expected digits"},
      {"1h 30min", E::unknown_unit, 1, "unknown unit"},
      {"05s", E::leading_zero, 0, "leading zero"},
      {"1min01s", E::leading_zero, 4, "leading zero"},
      {"00", E::leading_zero, 0, "leading zero"},
      {"1", E::missing_unit, 1, "missing unit"},
      {"1.5", E::missing_unit, 3, "missing unit"},
      {"1h30", E::missing_unit, 4, "missing unit"},
      {"5m", E::unknown_unit, 1, "unknown unit"},
      {"1 s", E::unknown_unit, 1, "unknown unit"},
      {"1mins", E::unknown_unit, 1, "unknown unit"},
      {"1S", E::unknown_unit, 1, "unknown unit"},
      {"1μ", E::unknown_unit, 1, "unknown unit"},
      {"1\xce", E::unknown_unit, 1, "unknown unit"},
      {"1h30m", E::unknown_unit, 4, "unknown unit"},
      {"1s ", E::unknown_unit, 1, "unknown unit"},
      {"1s1h", E::units_must_descend, 3, "units must descend"},
      {"1s1s", E::units_must_descend, 3, "units must descend"},
      {"1μs1us", E::units_must_descend, 5, "units must descend"},
      {"1s1.5h", E::units_must_descend, 5, "units must descend"},
      {"1ms1.5ms", E::units_must_descend, 6, "units must descend"},
      {"1.5min1s", E::fraction_not_last, 6, "fraction before the last component"},
      {"1.5ns", E::fraction_too_fine, 2, "fraction finer than a nanosecond"},
      {"1.0005μs", E::fraction_too_fine, 2, "fraction finer than a nanosecond"},
      {"1h0.000000000001h", E::units_must_descend, 16, "units must descend"},
      {"0.000000000001h", E::fraction_too_fine, 2, "fraction finer than a nanosecond"},
      {"1min1.0000000001s", E::fraction_too_fine, 6, "fraction finer than a nanosecond"},
      {"585a", E::past_longest, 0, "past the longest span"},
      {"584a199d", E::past_longest, 4, "past the longest span"},
      {"584a198d1ns", E::past_longest, 4, "past the longest span"},
      {"18446744073709551616ns", E::past_longest, 0, "past the longest span"},
      {"1h100000000000000000000ns", E::past_longest, 2, "past the longest span"},
      {"18446744073709551.616μs", E::past_longest, 0, "past the longest span"},
      // The digits are judged before what follows them.
      {"99999999999999999999999", E::past_longest, 0, "past the longest span"},
      {"99999999999999999999999x", E::past_longest, 0, "past the longest span"},
      {"1.00000000000000000", E::fraction_too_fine, 2, "fraction finer than a nanosecond"},
      {"1.00000000000000000s", E::fraction_too_fine, 2, "fraction finer than a nanosecond"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string{c.text}));
    const velk::Parse_result r = Span::parse(c.text);
    EXPECT_EQ(r.span, std::nullopt);
    EXPECT_EQ(r.error, c.error);
    EXPECT_EQ(r.offset, c.offset);
    EXPECT_EQ(r.reason(), c.reason);
    EXPECT_EQ(velk::reason(c.error), c.reason);
  }
}

// Where a common spelling is close, the refusal says what to write; the
// reason and offset stay what they are without the hint.
TEST(ParseTest, HintsWhatWasMeant) {
  using E = velk::Parse_error;
  using H = velk::Parse_hint;
  struct Case {
    std::string_view text;
    E error;
    std::size_t offset;
    H hint;
    std::string_view says;
  };
  const Case cases[] = {
      {"1h5m", E::unknown_unit, 3, H::minute_or_month, "minutes are 'min', months are not a unit"},
      {"5m30s", E::unknown_unit, 1, H::minute_or_month, "minutes are 'min', months are not a unit"},
      {"1.5m", E::unknown_unit, 3, H::minute_or_month, "minutes are 'min', months are not a unit"},
      {"1mins", E::unknown_unit, 1, H::minute, "minutes are 'min'"},
      {"2minutes", E::unknown_unit, 1, H::minute, "minutes are 'min'"},
      {"1Min", E::unknown_unit, 1, H::minute, "minutes are 'min'"},
      {"3mo", E::unknown_unit, 1, H::month, "months are not a unit"},
      {"1M", E::unknown_unit, 1, H::month, "months are not a unit"},
      {"1sec", E::unknown_unit, 1, H::second, "seconds are 's'"},
      {"1h2seconds", E::unknown_unit, 3, H::second, "seconds are 's'"},
      {"1S", E::unknown_unit, 1, H::second, "seconds are 's'"},
      {"10msec", E::unknown_unit, 2, H::millisecond, "milliseconds are 'ms'"},
      {"1MS", E::unknown_unit, 1, H::millisecond, "milliseconds are 'ms'"},
      {"1usec", E::unknown_unit, 1, H::microsecond, "microseconds are 'us' or 'μs'"},
      {"1nsec", E::unknown_unit, 1, H::nanosecond, "nanoseconds are 'ns'"},
      {"2hr", E::unknown_unit, 1, H::hour, "hours are 'h'"},
      {"1H", E::unknown_unit, 1, H::hour, "hours are 'h'"},
      {"1days", E::unknown_unit, 1, H::day, "days are 'd'"},
      {"1w", E::unknown_unit, 1, H::week, "weeks are not a unit: a week is 7d"},
      {"1y", E::unknown_unit, 1, H::year, "years are 'a', of 365.25 days"},
      {"1 s", E::unknown_unit, 1, H::space_before_unit, "space before the unit"},
      {"1.5\tms", E::unknown_unit, 3, H::space_before_unit, "space before the unit"},
      {"1h 30min", E::unknown_unit, 1, H::space_between, "space between components"},
      {"1min 1s", E::unknown_unit, 1, H::space_between, "space between components"},
      {"1s ", E::unknown_unit, 1, H::trailing_space, "trailing space"},
      {"1s\r", E::unknown_unit, 1, H::trailing_space, "trailing space"},
      {"1 ", E::unknown_unit, 1, H::trailing_space, "trailing space"},
      {" 1s", E::expected_digits, 0, H::leading_space, "leading space"},
      {"-1s", E::expected_digits, 0, H::negative, "spans are never negative"},
      {"1,5s", E::unknown_unit, 1, H::decimal_comma, "the decimal mark is '.'"},
      // Nothing close: no hint rather than a wrong one.
      {"1x", E::unknown_unit, 1, H::none, ""},
      {"1μ", E::unknown_unit, 1, H::none, ""},
      {"1 2s", E::unknown_unit, 1, H::none, ""},
      {"1s x", E::unknown_unit, 1, H::none, ""},
      {"1mss", E::unknown_unit, 1, H::none, ""},
      {"1s1h", E::units_must_descend, 3, H::none, ""},
      {"1h30", E::missing_unit, 4, H::none, ""},
      {"s", E::expected_digits, 0, H::none, ""},
      {"1s.5ms", E::expected_digits, 2, H::none, ""},
      // A space or minus inside the number is no leading one.
      {"2. 5s", E::expected_digits, 2, H::none, ""},
      {"1.-5s", E::expected_digits, 2, H::none, ""},
      {"1h-5min", E::unknown_unit, 1, H::none, ""},
      {"", E::empty, 0, H::none, ""},
      {"585a", E::past_longest, 0, H::none, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string{c.text}));
    const velk::Parse_result r = Span::parse(c.text);
    EXPECT_EQ(r.span, std::nullopt);
    EXPECT_EQ(r.error, c.error);
    EXPECT_EQ(r.offset, c.offset);
    EXPECT_EQ(velk::parse_hint(c.text, r), c.hint);
    EXPECT_EQ(velk::hint(c.text, r), c.says);
    EXPECT_EQ(velk::hint(c.hint), c.says);
  }
}

// One step of the text's last digit or unit: what rounding up may add.
std::uint64_t last_step(std::string_view text) {
  const std::size_t digit = text.find_last_of("0123456789");
  const std::string_view symbol = text.substr(digit + 1);
  std::uint64_t unit = 0;
  for (const auto& [s, ns] : {std::pair{"ns", 1ULL}, {"μs", us}, {"ms", ms}, {"s", sec}, {"min", min},
                               {"h", hour}, {"d", day}, {"a", year}}) {
    if (symbol == s) unit = ns;
  }
  const std::size_t dot = text.find_last_of('.');
  if (dot != std::string_view::npos && dot < digit) {
    for (std::size_t i = dot + 1; i <= digit; ++i) unit /= 10;
  }
  return unit;
}

// Spans at every scale: each unit edge and its neighbours, the printer's
// rounding and carry points, and spread values of every bit length.
std::vector<std::uint64_t> spans_across_scales() {
  std::vector<std::uint64_t> out;
  for (std::uint64_t unit : {std::uint64_t{1}, us, ms, sec, min, hour, day, year}) {
    for (std::uint64_t k : {1ULL, 2ULL, 9ULL, 10ULL, 11ULL, 59ULL, 60ULL, 99ULL, 100ULL, 101ULL, 365ULL, 366ULL, 584ULL, 999ULL, 1000ULL}) {
      if (k > max64 / unit) continue;
      const std::uint64_t edge = k * unit;
      for (std::uint64_t d : {std::uint64_t{0}, std::uint64_t{1}, unit / 100, unit / 10, unit / 2}) {
        out.push_back(edge + d);
        out.push_back(edge - d);
      }
    }
  }
  for (std::uint64_t n : std::initializer_list<std::uint64_t>{999001ULL, 9991ULL, 99901ULL, 59900000001ULL, 59999999999ULL, 3599000000001ULL,
                          31532400000000001ULL, 63093600000000001ULL, 584 * year + 197 * day + 1, max64 - 1, max64}) {
    out.push_back(n);
  }
  std::mt19937_64 rng{20240517};
  for (int bits = 1; bits <= 64; ++bits) {
    for (int i = 0; i < 200; ++i) {
      const std::uint64_t top = std::uint64_t{1} << (bits - 1);
      out.push_back(top | (rng() & (top - 1)));
    }
  }
  return out;
}

TEST(ParseTest, RoundTripNeverShrinksAndGrowsLessThanOneStep) {
  for (const std::uint64_t ns : spans_across_scales()) {
    const std::string text = velk::to_string(Span{ns});
    SCOPED_TRACE(testing::Message() << ns << " ns printed as " << text);
    const std::optional<Span> back = Span::of_string(text);
    ASSERT_TRUE(back.has_value());
    const std::uint64_t got = Span::to_uint64_ns(*back);
    EXPECT_GE(got, ns);
    EXPECT_LT(got - ns, last_step(text));
  }
}

TEST(ParseTest, ExactTextsReadBackExactly) {
  // The raw count with "ns", and texts that show the whole span.
  for (const std::uint64_t ns : spans_across_scales()) {
    EXPECT_EQ(Span::of_string(std::to_string(ns) + "ns"), std::optional{Span{ns}}) << ns;
  }
  for (std::uint64_t ns : {1050ULL, 1500ULL, 59900000000ULL, 5400000000000ULL, 31557600000000000ULL}) {
    EXPECT_EQ(Span::of_string(velk::to_string(Span{ns})), std::optional{Span{ns}}) << ns;
  }
}

// Parses a copy of text in a heap block of exactly its size, so that the
// sanitizer build catches any read past its end.
std::optional<Span> parse_exact(std::string_view text) {
  const auto copy = std::make_unique<char[]>(text.size());
  std::copy(text.begin(), text.end(), copy.get());
  return Span::of_string({copy.get(), text.size()});
}

TEST(ParseTest, AnyBytesAreSafe) {
  // Printer texts cut short, extended and with one byte changed, and random
  // bytes: the parser stays inside the text, and digits alone, having no
  // unit, are never a span, but for "0".
  std::mt19937_64 rng{7};
  const std::string alphabet = "0123456789.nsμµumhdai \xce\xbc\xb5-+";
  // Indices below a size, in size_t whatever its width.
  const auto below = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
  const auto any_char = [&] { return alphabet[below(alphabet.size())]; };
  for (const std::uint64_t ns : spans_across_scales()) {
    const std::string text = velk::to_string(Span{ns});
    for (std::size_t cut = 0; cut < text.size(); ++cut) {
      (void)parse_exact(std::string_view{text}.substr(0, cut));
    }
    std::string changed = text;
    changed[below(changed.size())] = any_char();
    (void)parse_exact(changed);
    (void)parse_exact(text + any_char());
  }
  for (int i = 0; i < 20000; ++i) {
    std::string bytes(below(12), '\0');
    for (char& c : bytes) c = rng() % 4 == 0 ? static_cast<char>(rng()) : any_char();
    if (parse_exact(bytes) && bytes.find_first_not_of("0123456789") == std::string::npos && bytes != "0") {
      ADD_FAILURE() << bytes;
    }
  }
}

}  // namespace
