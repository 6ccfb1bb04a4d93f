// velk::render_in, a span in one fixed unit: a table at every unit's edges
// and the longest span, each style, and the printer's promise that the text
// never reads less than the span.
#include <velk/velk.hpp>

#include <gtest/gtest.h>

#include <charconv>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>

namespace fixed_unit_test {

using velk::Span;
using velk::Style;
using velk::Unit;

TEST(RenderIn, Table) {
  struct Case {
    std::uint64_t ns;
    Unit unit;
    int decimals;
    Style style;
    std::string_view text;
  };
  constexpr std::uint64_t top = ~std::uint64_t{0};
  const Case cases[] = {
      {1234567, Unit::ms, 3, Style::pp, "1.235ms"},
      {1234000, Unit::ms, 3, Style::pp, "1.234ms"},
      {1234001, Unit::ms, 3, Style::pp, "1.235ms"},
      {0, Unit::ms, 3, Style::pp, "0.000ms"},
      {1, Unit::ms, 3, Style::pp, "0.001ms"},
      {1, Unit::s, 3, Style::raw, "0.001"},
      {999, Unit::us, 3, Style::pp, "0.999μs"},
      {1500, Unit::us, 3, Style::ascii, "1.500us"},
      {1500, Unit::us, 3, Style::exact_ascii, "1.500us"},
      {1500, Unit::us, 3, Style::exact, "1.500μs"},
      {1500, Unit::us, 0, Style::pp, "2μs"},
      {1500, Unit::ns, 3, Style::pp, "1500ns"},  // no decimals of a nanosecond
      {1500, Unit::ns, 3, Style::ascii, "1500ns"},
      {999999999, Unit::s, 3, Style::pp, "1.000s"},
      {1000000000, Unit::s, 3, Style::pp, "1.000s"},
      {1000000001, Unit::s, 9, Style::pp, "1.000000001s"},
      {1000000001, Unit::s, 12, Style::pp, "1.000000001s"},  // at most the unit's digits
      {1000000001, Unit::s, -1, Style::pp, "2s"},
      {top, Unit::ns, 3, Style::pp, "18446744073709551615ns"},
      {top, Unit::us, 3, Style::pp, "18446744073709551.615μs"},  // the longest text: 24 bytes
      {top, Unit::ms, 3, Style::pp, "18446744073709.552ms"},
      {top, Unit::ms, 6, Style::raw, "18446744073709.551615"},
      {top, Unit::s, 3, Style::pp, "18446744073.710s"},
      {top, Unit::s, 0, Style::pp, "18446744074s"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.ns << " in unit " << static_cast<int>(c.unit) << ", " << c.decimals);
    EXPECT_EQ(velk::render_in(Span{c.ns}, c.unit, c.decimals, c.style).view(), c.text);
  }
  EXPECT_EQ(velk::render_in(Span{1234567}, Unit::ms).view(), "1.235ms");
  EXPECT_EQ(velk::unit_symbol(Unit::us), "μs");
  EXPECT_EQ(velk::unit_symbol(Unit::us, true), "us");
  EXPECT_EQ(velk::unit_symbol(Unit::ns, true), "ns");
}

// The number read back, times the unit, is never below the span and less
// than one last decimal above it.
TEST(RenderIn, NeverReadsLessThanTheSpan) {
  std::mt19937_64 random{1234567};
  const std::uint64_t per[] = {1, 1000, 1000000, 1000000000};
  for (int round = 0; round < 4000; ++round) {
    const std::uint64_t ns = random() >> (random() % 64);
    const auto unit = static_cast<Unit>(round % 4);
    const int decimals = unit == Unit::ns ? 0 : static_cast<int>(random() % 4);
    const std::string text{velk::render_in(Span{ns}, unit, decimals, Style::raw).view()};
    SCOPED_TRACE(testing::Message() << ns << " -> " << text);
    // Whole and fraction as one integer: the count of last decimals, which
    // is the least whose span is at least ns: ceil(ns / step).
    std::string digits = text;
    if (const auto dot = digits.find('.'); dot != std::string::npos) {
      EXPECT_EQ(digits.size() - dot - 1, static_cast<std::size_t>(decimals));
      digits.erase(dot, 1);
    }
    std::uint64_t count = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), count);
    ASSERT_EQ(ec, std::errc{});
    ASSERT_EQ(end, digits.data() + digits.size());
    std::uint64_t step = per[round % 4];
    for (int i = 0; i < decimals; ++i) step /= 10;
    EXPECT_EQ(count, ns / step + (ns % step != 0 ? 1 : 0));
  }
}

}  // namespace fixed_unit_test
