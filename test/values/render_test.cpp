/*
 * Checks the short, rounded-up text of spans and the plain text of timestamps. Fixed tables pin
 * the chosen units, the rounding and the carry into the next unit; further tests send the same
 * values through the string formatter, to_string, streams, to_chars and a sink supplied by the
 * caller. The last test reads texts back over a wide spread of spans and checks properties instead
 * of fixed strings: the text may overstate a span by less than one step, but must not understate
 * it. The helpers that read text back and measure its width come from span_text.hpp.
 */
#include <velk/formatter.hpp>
#include <velk/velk.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <iomanip>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "span_text.hpp"

namespace test_render {

using velk::Span;
using velk::Timestamp;

constexpr std::uint64_t max64 = ~std::uint64_t{0};

// A fresh string and formatter for each call, so no column or text carries over from one case to
// the next.
std::string pp(std::uint64_t ns) {
  std::string out;
  velk::Formatter f{out};
  Span::pp(f, Span{ns});
  return out;
}

struct Case {
  std::uint64_t ns;
  std::string_view text;
};

// Runs two paths for a case, the printer with a formatter and to_string, so that they cannot drift
// apart.
void expect_texts(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ns);
    EXPECT_EQ(pp(c.ns), c.text);
    EXPECT_EQ(velk::to_string(Span{c.ns}), c.text);
  }
}

// A year is 365.25 days, which shows where days carry. 63093600000000000 is exactly one year and
// 365 days; one nanosecond more would round up to 366 days, more than a year holds, so the text
// becomes "2a". Below one year the second unit is hours, hence "365d6h" just before "1a".
TEST(RenderTest, ScaleSelectionAndYears) {
  expect_texts({
      {0, "0ns"},
      {1, "1ns"},
      {999, "999ns"},
      {1000, "1μs"},
      {999999, "1ms"},
      {1000000, "1ms"},
      {999999999, "1s"},
      {1000000000, "1s"},
      {59999999999, "1min"},
      {60000000000, "1min"},
      {3599999999999, "1h"},
      {3600000000000, "1h"},
      {86399999999999, "1d"},
      {86400000000000, "1d"},
      {31557599999999999, "365d6h"},
      {31557600000000000, "1a"},
      {31557600000000001, "1a1d"},
      {31644000000000000, "1a1d"},
      {31644000000000001, "1a2d"},
      {63093600000000000, "1a365d"},
      {63093600000000001, "2a"},
      {63115199999999999, "2a"},
      {63115200000000000, "2a"},
      {63115200000000001, "2a1d"},
      {18429638400000000000U, "584a"},
      {18429638400000000001U, "584a1d"},
      {max64, "584a198d"},
  });
}

// One pattern of spans, rendered in the three SI bands by scaling it.
TEST(RenderTest, SiUnitsRoundUpAndCarry) {
  // The SI bands keep three significant digits and round up: 1001 gives 1.01, 10001 gives 10.1 and
  // 100001 gives 101. Rounding can cross into the next unit, so 999001 ns shows as "1ms" and not
  // as "1000μs".
  struct Row {
    std::uint64_t ns;
    std::string_view us, ms, s;  // empty: one minute or more, not this band
  };
  const Row rows[] = {
      {1000, "1μs", "1ms", "1s"},          {1001, "1.01μs", "1.01ms", "1.01s"},
      {1004, "1.01μs", "1.01ms", "1.01s"}, {1005, "1.01μs", "1.01ms", "1.01s"},
      {1009, "1.01μs", "1.01ms", "1.01s"}, {1010, "1.01μs", "1.01ms", "1.01s"},
      {1011, "1.02μs", "1.02ms", "1.02s"}, {1049, "1.05μs", "1.05ms", "1.05s"},
      {1050, "1.05μs", "1.05ms", "1.05s"}, {1051, "1.06μs", "1.06ms", "1.06s"},
      {1099, "1.1μs", "1.1ms", "1.1s"},    {1100, "1.1μs", "1.1ms", "1.1s"},
      {1101, "1.11μs", "1.11ms", "1.11s"}, {1500, "1.5μs", "1.5ms", "1.5s"},
      {1990, "1.99μs", "1.99ms", "1.99s"}, {1991, "2μs", "2ms", "2s"},
      {9990, "9.99μs", "9.99ms", "9.99s"}, {9991, "10μs", "10ms", "10s"},
      {9994, "10μs", "10ms", "10s"},       {9995, "10μs", "10ms", "10s"},
      {9999, "10μs", "10ms", "10s"},       {10000, "10μs", "10ms", "10s"},
      {10001, "10.1μs", "10.1ms", "10.1s"}, {10099, "10.1μs", "10.1ms", "10.1s"},
      {10100, "10.1μs", "10.1ms", "10.1s"}, {10101, "10.2μs", "10.2ms", "10.2s"},
      {10999, "11μs", "11ms", "11s"},      {11000, "11μs", "11ms", "11s"},
      {59900, "59.9μs", "59.9ms", "59.9s"}, {59901, "60μs", "60ms", "1min"},
      {99900, "99.9μs", "99.9ms", ""},     {99901, "100μs", "100ms", ""},
      {99949, "100μs", "100ms", ""},       {99950, "100μs", "100ms", ""},
      {99999, "100μs", "100ms", ""},       {100000, "100μs", "100ms", ""},
      {100001, "101μs", "101ms", ""},      {100999, "101μs", "101ms", ""},
      {101000, "101μs", "101ms", ""},      {999000, "999μs", "999ms", ""},
      {999001, "1ms", "1s", ""},           {999499, "1ms", "1s", ""},
      {999500, "1ms", "1s", ""},           {999999, "1ms", "1s", ""},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.ns);
    EXPECT_EQ(pp(r.ns), r.us);
    // Multiplying by 1000 moves the same digits up one band, so the three columns of a row differ
    // in their unit unless rounding leaves the band, as with 59901, whose third text is "1min".
    EXPECT_EQ(pp(r.ns * 1000), r.ms);
    // 99900 scaled by 1000000 is 99.9 s, already past a minute, so such rows have no seconds text
    // to compare.
    if (!r.s.empty()) {
      EXPECT_EQ(pp(r.ns * 1000000), r.s);
    }
  }
  // The scaled rows above are multiples of 1000 or 1000000. These cases add what they cannot
  // reach: a remainder of a single nanosecond, which still has to push the last digit up, as in
  // 1000001 to "1.01ms".
  expect_texts({
      {1000001, "1.01ms"},    {1009999, "1.01ms"},    {1010000, "1.01ms"},   {1010001, "1.02ms"},
      {5000001, "5.01ms"},    {99999999, "100ms"},    {999000001, "1s"},     {999999999, "1s"},
      {1000000001, "1.01s"},  {9990000001, "10s"},    {10000000001, "10.1s"}, {59000000000, "59s"},
      {59000000001, "59.1s"}, {59900000000, "59.9s"}, {59900000001, "1min"}, {59999999999, "1min"},
      {998001, "999μs"},
  });
}

// From a minute on, the remainder is rounded up to whole sub-units, and a full set carries:
// 119000000001 is 1 min and a little over 59 s, which rounds to 60 s and so prints "2min". A
// sub-unit of zero is left out.
TEST(RenderTest, TwoUnitsRoundUpTheSubUnit) {
  expect_texts({
      {60000000000, "1min"},
      {60000000001, "1min1s"},
      {61000000000, "1min1s"},
      {61000000001, "1min2s"},
      {119000000000, "1min59s"},
      {119000000001, "2min"},
      {119500000000, "2min"},
      {119999999999, "2min"},
      {120000000000, "2min"},
      {3599000000000, "59min59s"},
      {3599000000001, "1h"},
      {3600000000001, "1h1min"},
      {3660000000001, "1h2min"},
      {3900000000000, "1h5min"},
      {5400000000000, "1h30min"},
      {7140000000001, "2h"},
      {86340000000000, "23h59min"},
      {86400000000001, "1d1h"},
      {90000000000000, "1d1h"},
      {172799999999999, "2d"},
      {31532400000000000, "364d23h"},
      {31532400000000001, "365d"},
      {31536000000000000, "365d"},
      {31536000000000001, "365d1h"},
  });
}

TEST(RenderTest, RawAndTimestampPrinters) {
  // Generic in both parameters, so static members of Span and the lambdas below go through the
  // same code.
  const auto render = [](auto print, auto value) {
    std::string out;
    velk::Formatter f{out};
    print(f, value);
    return out;
  };
  EXPECT_EQ(render(&Span::dump, Span{0}), "0");
  EXPECT_EQ(render(&Span::dump, Span{999}), "999");
  EXPECT_EQ(render(&Span::dump, Span::longest), "18446744073709551615");
  // A lambda has one definite type for the auto parameter to deduce; velk::pp is then chosen by
  // its arguments inside the call.
  const auto ts_pp = [](velk::Formatter& f, Timestamp t) { velk::pp(f, t); };
  const auto ts_dump = [](velk::Formatter& f, Timestamp t) { velk::dump(f, t); };
  EXPECT_EQ(render(ts_pp, Timestamp{1234}), "1234ns");
  EXPECT_EQ(render(ts_pp, velk::latest), "18446744073709551615ns");
  EXPECT_EQ(render(ts_pp, velk::earliest), "0ns");
  EXPECT_EQ(render(ts_dump, Timestamp{0}), "0");
  EXPECT_EQ(render(ts_dump, velk::latest), "18446744073709551615");
  EXPECT_EQ(velk::to_string(Timestamp{1234}), "1234ns");
}

TEST(RenderTest, StreamsPadByDisplayWidth) {
  std::ostringstream os;
  // Fill and alignment stay set on the stream while the width resets. So the third text is
  // unpadded, and the timestamp, after std::right, is still filled with the dots set for the
  // second.
  os << '[' << std::setw(8) << Span{1500} << "][" << std::left << std::setfill('.') << std::setw(7) << Span{1500}
     << "][" << Span{5400000000000} << "][" << std::right << std::setw(8) << Timestamp{42} << ']';
  EXPECT_EQ(os.str(), "[   1.5μs][1.5μs..][1h30min][....42ns]");
}

// The longest texts of each type come out whole: a stream's own buffer
// must hold 8 bytes of span text and 22 of timestamp text.
TEST(RenderTest, StreamsWriteTheLongestTextsWhole) {
  // A width of 0 means no padding, so the same helper covers plain and padded output.
  const auto streamed = [](const auto& value, int width) {
    std::ostringstream os;
    os << std::setw(width) << value;
    return os.str();
  };
  const std::pair<std::string, std::string_view> cases[] = {
      {streamed(Span::longest, 0), "584a198d"},
      {streamed(Span::longest, 10), "  584a198d"},
      {streamed(Span{31557600000000001}, 0), "1a1d"},
      {streamed(Span{99500000}, 8), "  99.5ms"},
      {streamed(velk::latest, 0), "18446744073709551615ns"},
      {streamed(velk::latest, 23), " 18446744073709551615ns"},
      {streamed(velk::earliest, 0), "0ns"},
  };
  for (const auto& [got, want] : cases) {
    EXPECT_EQ(got, want);
  }
}

TEST(RenderTest, ToCharsReportsAShortBuffer) {
  // Exactly as long as "584a198d", with no room for a terminator: to_chars must not write one.
  char buf[8];
  auto r = velk::to_chars(buf, buf + 8, Span::longest);
  ASSERT_EQ(r.ec, std::errc{});
  EXPECT_EQ(std::string_view(buf, static_cast<std::size_t>(r.ptr - buf)), "584a198d");
  // The text is 6 columns wide, so a length check made in columns would wrongly accept these 6
  // bytes.
  r = velk::to_chars(buf, buf + 6, Span{1050});  // "1.05μs" is 7 bytes
  EXPECT_EQ(r.ec, std::errc::value_too_large);
  EXPECT_EQ(r.ptr, buf + 6);
  r = velk::to_chars(buf, buf + 7, Span{1050});
  ASSERT_EQ(r.ec, std::errc{});
  EXPECT_EQ(std::string_view(buf, 7), "1.05μs");
}

// Into a range of any size: the whole text when it fits, an error otherwise,
// and never a byte outside the range.
TEST(RenderTest, ToCharsFitsOrFailsForEveryRangeSize) {
  for (const std::uint64_t ns : {std::uint64_t{0}, std::uint64_t{999}, std::uint64_t{1050}, std::uint64_t{1500},
                                 std::uint64_t{59900000001}, std::uint64_t{3599000000000}, max64}) {
    const std::string text = velk::to_string(Span{ns});
    // Starts at an empty range and goes one past the longest text, so both outcomes occur for each
    // span.
    for (std::size_t size = 0; size <= velk::max_span_text_size + 1; ++size) {
      SCOPED_TRACE(text + " in " + std::to_string(size));
      // One guard byte in front, up to max_span_text_size + 1 bytes of range, and at least one
      // guard byte behind, which adds up to + 3.
      char buf[velk::max_span_text_size + 3];
      std::fill(std::begin(buf), std::end(buf), '#');
      char* const first = buf + 1;
      const auto r = velk::to_chars(first, first + size, Span{ns});
      EXPECT_EQ(buf[0], '#');
      // Bytes within the range are not checked on failure; the guards outside it must hold in both
      // outcomes.
      EXPECT_TRUE(std::all_of(first + size, std::end(buf), [](char c) { return c == '#'; }));
      if (size >= text.size()) {
        EXPECT_EQ(r.ec, std::errc{});
        EXPECT_EQ(std::string_view(first, static_cast<std::size_t>(r.ptr - first)), text);
      } else {
        EXPECT_EQ(r.ec, std::errc::value_too_large);
        // As with std::to_chars, a failure leaves ptr at the end of the range, so it does not tell
        // how much was needed.
        EXPECT_EQ(r.ptr, first + size);
      }
    }
  }
}

// Through a sink of the caller's own, the printer's calls show: the SI
// scales write the number and then the symbol, the others one text.
TEST(RenderTest, SinksReceiveTheNumberAndTheSymbolApart) {
  struct Pieces {
    std::uint64_t ns;
    std::vector<std::string> pieces;
  };
  const Pieces cases[] = {
      {999, {"999ns"}},          {1050, {"1.05", "μs"}}, {1500, {"1.5", "μs"}},        {10100, {"10.1", "μs"}},
      {999000, {"999", "μs"}},   {999001, {"1", "ms"}},  {59900000001, {"1min"}},      {5400000000000, {"1h30min"}},
      {31557599999999999, {"365d6h"}}, {max64, {"584a198d"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ns);
    std::vector<std::string> pieces;
    // The lambda captures nothing and gets its vector back through the void pointer given beside
    // it, so pieces must outlive f. Each call copies its bytes into a string of its own, which
    // keeps the pieces apart.
    velk::Formatter f{&pieces, [](void* target, const char* data, std::size_t size) {
                        static_cast<std::vector<std::string>*>(target)->emplace_back(data, size);
                      }};
    Span::pp(f, Span{c.ns});
    EXPECT_EQ(pieces, c.pieces);
  }
}

using velk_test::display_width;
using velk_test::read_back;
using velk_test::Reading;
using velk_test::Wide;

std::vector<std::uint64_t> spans_across_all_scales() {
  std::vector<std::uint64_t> spans;
  // Every unit edge and its neighbours, with multiples.
  for (const std::uint64_t unit : {std::uint64_t{1}, std::uint64_t{1000}, std::uint64_t{1000000},
                                   std::uint64_t{1000000000}, std::uint64_t{60000000000}, std::uint64_t{3600000000000},
                                   std::uint64_t{86400000000000}, std::uint64_t{31557600000000000}}) {
    // The second bound prevents overflow: for the year it stops k at 584, since 585 years exceed
    // 64 bits.
    for (std::uint64_t k = 1; k <= 600 && k <= max64 / unit; ++k) {
      for (const std::uint64_t d : {std::uint64_t{0}, std::uint64_t{1}, max64}) spans.push_back(k * unit + d);
    }
  }
  // Log-uniform over the whole range.
  std::uint64_t x = 0x243F6A8885A308D3U;
  // A fixed seed makes a failing span come up again on the next run.
  for (int i = 0; i < 200000; ++i) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    spans.push_back(x >> (x % 64));
  }
  spans.push_back(max64);
  return spans;
}

// For every span: one short token, never less than the span, and more by
// less than one step of its last digit or unit; all paths agree.
TEST(RenderTest, NeverShowsLessTimeThanTheSpanHolds) {
  for (const std::uint64_t ns : spans_across_all_scales()) {
    std::string text;
    velk::Formatter f{text};
    Span::pp(f, Span{ns});
    const Reading r = read_back(text);
    ASSERT_TRUE(r.ok) << ns << " -> " << text;
    // The comparison needs Wide because rounding up can leave 64 bits: max64 prints as "584a198d",
    // which reads back as 18446745600000000000, more than max64.
    ASSERT_GE(r.value, Wide{ns}) << ns << " -> " << text;
    // For 1234567 the text "1.24ms" overstates by 5433, below its step of 10000. This comes after
    // the check that the value is not less than ns, so the difference cannot be negative here.
    ASSERT_LT(r.value - ns, r.step) << ns << " -> " << text;
    ASSERT_LE(display_width(text), 8U) << text;
    // The formatter's own column has to match the width measured from the text, or whatever is
    // laid out after a span would shift.
    ASSERT_EQ(f.column(), display_width(text)) << text;
    ASSERT_EQ(velk::to_string(Span{ns}), text);
  }
}

}  // namespace test_render
