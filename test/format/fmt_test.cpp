#include <velk/fmt.hpp>
#include <version>
#ifdef __cpp_lib_format
#include <velk/format.hpp>
#endif

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <version>

#include <fmt/format.h>

#ifdef __cpp_lib_format
#include <format>
#endif

namespace {

using velk::Span;
using velk::Timestamp;

constexpr std::uint64_t max64 = std::numeric_limits<std::uint64_t>::max();

// Display columns of UTF-8 text: one per code point.
std::size_t columns(std::string_view text) { return velk::display_width(text); }

struct Case {
  std::string_view format;
  std::uint64_t ns;
  std::string_view span_text;
  std::string_view timestamp_text;
};

// Each spec applied to a span and to a timestamp of the same count.
const Case cases[] = {
    {"{}", 0, "0ns", "0ns"},
    {"{}", 1234567, "1.24ms", "1234567ns"},
    {"{}", 5400000000000, "1h30min", "5400000000000ns"},
    {"{}", max64, "584a198d", "18446744073709551615ns"},
    {"{:raw}", 1234567, "1234567", "1234567"},
    {"{:raw}", max64, "18446744073709551615", "18446744073709551615"},
    // Width counts display columns: "1.5μs" is 5 columns, 6 bytes.
    {"[{:>8}]", 1500, "[   1.5μs]", "[  1500ns]"},
    {"[{:8}]", 1500, "[1.5μs   ]", "[1500ns  ]"},
    {"[{:<8}]", 1500, "[1.5μs   ]", "[1500ns  ]"},
    {"[{:^8}]", 1500, "[ 1.5μs  ]", "[ 1500ns ]"},
    {"[{:^9}]", 1500, "[  1.5μs  ]", "[ 1500ns  ]"},
    {"[{:*>7}]", 1500, "[**1.5μs]", "[*1500ns]"},
    {"[{:→<7}]", 1500, "[1.5μs→→]", "[1500ns→]"},
    {"[{:0>7}]", 1500, "[001.5μs]", "[01500ns]"},
    {"[{:>5}]", 1500, "[1.5μs]", "[1500ns]"},
    {"[{:>2}]", 1500, "[1.5μs]", "[1500ns]"},
    {"[{:>6raw}]", 1500, "[  1500]", "[  1500]"},
    {"[{:-^8raw}]", 1500, "[--1500--]", "[--1500--]"},
    {"[{:>10}]", 59999999999, "[      1min]", "[59999999999ns]"},
    // The exact and ASCII renderings; a timestamp's text is both already.
    {"{:exact}", 1234567, "1.234567ms", "1234567ns"},
    {"{:exact}", max64, "213503d84873.709551615s", "18446744073709551615ns"},
    {"[{:>9exact}]", 1500, "[    1.5μs]", "[   1500ns]"},
    {"[{:*<12exact}]", 61000000001, "[1min1.000000001s]", "[61000000001ns]"},
    {"{:ascii}", 1500, "1.5us", "1500ns"},
    {"[{:>7ascii}]", 1050, "[ 1.05us]", "[ 1050ns]"},
    {"{:ascii}", 5400000000000, "1h30min", "5400000000000ns"},
};

TEST(FmtTest, FormatsSpansAndTimestamps) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    EXPECT_EQ(fmt::format(fmt::runtime(c.format), Span{c.ns}), c.span_text);
    EXPECT_EQ(fmt::format(fmt::runtime(c.format), Timestamp{c.ns}), c.timestamp_text);
  }
}

TEST(FmtTest, CheckedFormatStrings) {
  EXPECT_EQ(fmt::format("[{:>8}]", Span{1500}), "[   1.5μs]");
  EXPECT_EQ(fmt::format("{} {:raw}", Span{1050}, Span{1050}), "1.05μs 1050");
  EXPECT_EQ(fmt::format("{:>{}}|", Span{1500}, 7), "  1.5μs|");
  EXPECT_EQ(fmt::format("{0:>{1}}|{0:<{1}}|", Span{1500}, 6), " 1.5μs|1.5μs |");
  EXPECT_EQ(fmt::format("{:>{}raw}|", Timestamp{42}, 4U), "  42|");
  EXPECT_EQ(fmt::to_string(Span{999}), "999ns");
  EXPECT_EQ(fmt::format("{:exact} {:ascii}", Span{1001}, Span{1001}), "1.001μs 1.01us");
}

TEST(FmtTest, WidthIsDisplayWidthAtEveryScale) {
  for (std::uint64_t ns = 1; ns != 0 && ns < max64 / 3; ns = ns * 3 + 1) {
    const std::string text = velk::to_string(Span{ns});
    const std::string padded = fmt::format("{:>10}", Span{ns});
    EXPECT_EQ(columns(padded), 10U) << padded;
    EXPECT_EQ(padded, std::string(10 - columns(text), ' ') + text);
  }
}

// Specs that both libraries must refuse.
const std::string_view bad_specs[] = {"{:x}",  "{:r}",     "{:raws}",  "{:+}",  "{:-}", "{: }",  "{:#}", "{:08}",
                                      "{:.3}", "{:L}",     "{:s}",     "{:d}",  "{:{<8}", "{:}<8}", "{:>{x}}", "{:>{}",
                                      "{:>8 }", "{:raw>8}", "{:>99999999}",
                                      "{:exac}", "{:exactly}", "{:rawexact}", "{:exact raw}", "{:ASCII}", "{:asciii}"};

TEST(FmtTest, RefusesOtherSpecs) {
  for (const auto spec : bad_specs) {
    SCOPED_TRACE(spec);
    EXPECT_THROW((void)fmt::format(fmt::runtime(spec), Span{1}), fmt::format_error);
    EXPECT_THROW((void)fmt::format(fmt::runtime(spec), Timestamp{1}), fmt::format_error);
  }
  // A width argument has to be a non-negative integer.
  EXPECT_THROW((void)fmt::format(fmt::runtime("{:>{}}"), Span{1}, -1), fmt::format_error);
  EXPECT_THROW((void)fmt::format(fmt::runtime("{:>{}}"), Span{1}, 1.5), fmt::format_error);
  EXPECT_THROW((void)fmt::format(fmt::runtime("{:>{}}"), Span{1}, "8"), fmt::format_error);
  EXPECT_THROW((void)fmt::format(fmt::runtime("{:>{}}"), Span{1}, true), fmt::format_error);
  EXPECT_THROW((void)fmt::format(fmt::runtime("{:>{}}"), Span{1}, 'x'), fmt::format_error);
  EXPECT_THROW((void)fmt::format(fmt::runtime("{:>{}}"), Span{1}), fmt::format_error);
}

#ifdef __cpp_lib_format
TEST(StdFormatTest, FormatsSpansAndTimestamps) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    const Span s{c.ns};
    const Timestamp t{c.ns};
    EXPECT_EQ(std::vformat(c.format, std::make_format_args(s)), c.span_text);
    EXPECT_EQ(std::vformat(c.format, std::make_format_args(t)), c.timestamp_text);
  }
  EXPECT_EQ(std::format("[{:>8}]", Span{1500}), "[   1.5μs]");
  EXPECT_EQ(std::format("{:>{}raw}|", Timestamp{42}, 4), "  42|");
}

TEST(StdFormatTest, CheckedFormatStrings) {
  EXPECT_EQ(std::format("{} {:raw}", Span{1050}, Span{1050}), "1.05μs 1050");
  EXPECT_EQ(std::format("{:>{}}|", Span{1500}, 7), "  1.5μs|");
  EXPECT_EQ(std::format("{0:>{1}}|{0:<{1}}|", Span{1500}, 6), " 1.5μs|1.5μs |");
  EXPECT_EQ(std::format("{:>{}raw}|", Timestamp{42}, 4U), "  42|");
}

TEST(StdFormatTest, WidthIsDisplayWidthAtEveryScale) {
  for (std::uint64_t ns = 1; ns != 0 && ns < max64 / 3; ns = ns * 3 + 1) {
    const std::string text = velk::to_string(Span{ns});
    const std::string padded = std::format("{:>10}", Span{ns});
    EXPECT_EQ(padded, std::string(10 - columns(text), ' ') + text);
  }
}

TEST(StdFormatTest, RefusesOtherSpecs) {
  const Span s{1};
  const Timestamp t{1};
  for (const std::string_view spec : bad_specs) {
    SCOPED_TRACE(spec);
    EXPECT_THROW((void)std::vformat(spec, std::make_format_args(s)), std::format_error);
    EXPECT_THROW((void)std::vformat(spec, std::make_format_args(t)), std::format_error);
  }
  // A width argument has to be a non-negative integer.
  const int negative = -1;
  const double fraction = 1.5;
  const bool flag = true;
  const char letter = 'x';
  EXPECT_THROW((void)std::vformat("{:>{}}", std::make_format_args(s, negative)), std::format_error);
  EXPECT_THROW((void)std::vformat("{:>{}}", std::make_format_args(s, fraction)), std::format_error);
  EXPECT_THROW((void)std::vformat("{:>{}}", std::make_format_args(s, flag)), std::format_error);
  EXPECT_THROW((void)std::vformat("{:>{}}", std::make_format_args(s, letter)), std::format_error);
  EXPECT_THROW((void)std::vformat("{:>{}}", std::make_format_args(s)), std::format_error);
}
#endif

}  // namespace
