// The renderings beside pp: exact, which of_string reads back to the very
// same count, and ascii, the pp text without "μ".
#include <velk/formatter.hpp>
#include <velk/velk.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <iomanip>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace test_exact {

using velk::Span;

// The largest count. Added to another count it acts as minus one, since unsigned sums wrap modulo
// 2^64; spans() below relies on that.
constexpr std::uint64_t max64 = std::numeric_limits<std::uint64_t>::max();
constexpr std::uint64_t sec = 1000000000;
constexpr std::uint64_t min = 60 * sec;
constexpr std::uint64_t hour = 60 * min;
constexpr std::uint64_t day = 24 * hour;

static_assert(std::is_convertible_v<velk::Span_text, std::string_view>);
static_assert(!std::is_default_constructible_v<velk::Span_text>);
static_assert(sizeof(velk::Span_text) <= 32 && std::is_trivially_copyable_v<velk::Span_text>);

// Taking the printer as a plain function pointer lets one helper drive both pp_exact and pp_ascii
// into a string. The column is read after printing, when it covers the whole text; a null columns
// skips it.
std::string via_formatter(void (*printer)(velk::Formatter&, Span), std::uint64_t ns, std::size_t* columns = nullptr) {
  std::string out;
  velk::Formatter f{out};
  printer(f, Span{ns});
  if (columns != nullptr) *columns = f.column();
  return out;
}

struct Case {
  std::uint64_t ns;
  std::string_view text;
};

// From one day on, the text drops hours and minutes and leaves the rest in seconds: 2 * day - 1 is
// one day and 86399.999999999 s, hence "1d86399.999999999s". Nothing is rounded, but trailing
// zeros of the fraction go, so 1500 gives "1.5μs".
TEST(ExactTest, Texts) {
  const Case cases[] = {
      {0, "0ns"},
      {1, "1ns"},
      {999, "999ns"},
      {1000, "1μs"},
      {1001, "1.001μs"},
      {1500, "1.5μs"},
      {1050, "1.05μs"},
      {999999, "999.999μs"},
      {1000000, "1ms"},
      {1234567, "1.234567ms"},
      {1000001, "1.000001ms"},
      {1000000000, "1s"},
      {1000000001, "1.000000001s"},
      {59999999999, "59.999999999s"},
      {min, "1min"},
      {min + sec + 1, "1min1.000000001s"},
      {min + 1, "1min0.000000001s"},
      {hour + 30 * min, "1h30min"},
      {2 * hour + 500000000, "2h0.5s"},
      {hour + 5 * sec, "1h5s"},
      {day - 1, "23h59min59.999999999s"},
      {day, "1d"},
      {day + hour, "1d3600s"},
      {day + 1, "1d0.000000001s"},
      {2 * day - 1, "1d86399.999999999s"},
      {31557600000000000, "365d21600s"},
      {max64 - 1, "213503d84873.709551614s"},
      {max64, "213503d84873.709551615s"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ns);
    EXPECT_EQ(velk::exact(Span{c.ns}).view(), c.text);
    std::size_t columns = 0;
    EXPECT_EQ(via_formatter(&Span::pp_exact, c.ns, &columns), c.text);
    // Columns count characters shown, not bytes: "1μs" is 3 columns but 4 bytes in UTF-8.
    EXPECT_EQ(columns, velk::exact(Span{c.ns}).columns());
    EXPECT_EQ(Span::of_string(velk::exact(Span{c.ns})), std::optional{Span{c.ns}});
  }
}

TEST(AsciiTest, Texts) {
  const Case cases[] = {
      {0, "0ns"},       {999, "999ns"},          {1000, "1us"},      {1050, "1.05us"},  {1500, "1.5us"},
      {999000, "999us"}, {999001, "1ms"},        {1234567, "1.24ms"}, {59900000000, "59.9s"},
      {hour + 30 * min, "1h30min"},  {max64, "584a198d"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ns);
    EXPECT_EQ(velk::ascii(Span{c.ns}).view(), c.text);
    std::size_t columns = 0;
    EXPECT_EQ(via_formatter(&Span::pp_ascii, c.ns, &columns), c.text);
    // Without "μ" a byte is a column, so here the byte count is the expected column.
    EXPECT_EQ(columns, c.text.size());
  }
}

// Spans at every scale: unit edges and their neighbours, and spread values
// of every bit length.
std::vector<std::uint64_t> spans() {
  std::vector<std::uint64_t> out;
  for (const std::uint64_t unit : {std::uint64_t{1}, std::uint64_t{1000}, std::uint64_t{1000000}, sec, min, hour, day,
                                   std::uint64_t{31557600000000000}}) {
    for (std::uint64_t k = 1; k <= 600 && k <= max64 / unit; ++k) {
      // Adding max64 steps one below the edge, so an edge comes with both neighbours; k = 1 with
      // unit = 1 gives 0 this way.
      for (const std::uint64_t d : {std::uint64_t{0}, std::uint64_t{1}, max64}) out.push_back(k * unit + d);
    }
  }
  std::uint64_t x = 0x243F6A8885A308D3U;
  for (int i = 0; i < 100000; ++i) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    // Taken modulo 64 the shift stays within 0 to 63; a shift by 64 would be undefined.
    out.push_back(x >> (x % 64));
  }
  out.push_back(max64);
  return out;
}

TEST(ExactTest, ReadsBackToTheSameCountInAtMost24Bytes) {
  std::size_t longest = 0;
  for (const std::uint64_t ns : spans()) {
    const velk::Span_text text = velk::exact(Span{ns});
    SCOPED_TRACE(testing::Message() << ns << " as " << text.view());
    ASSERT_EQ(Span::of_string(text), std::optional{Span{ns}});
    ASSERT_LE(text.view().size(), 24U);
    ASSERT_EQ(velk::exact(Span{ns}), text);
    longest = std::max(longest, text.view().size());
  }
  // max64 is among the spans, and "213503d84873.709551615s" has 23 bytes, so the limit of 24 above
  // leaves one to spare.
  EXPECT_EQ(longest, 23U);  // longest's own text
}

TEST(AsciiTest, IsThePpTextInAscii) {
  for (const std::uint64_t ns : spans()) {
    std::string want = velk::to_string(Span{ns});
    // The length to replace comes from the literal because "μs" has more bytes than characters.
    if (const auto mu = want.find("μs"); mu != std::string::npos) want.replace(mu, std::string_view{"μs"}.size(), "us");
    const velk::Span_text text = velk::ascii(Span{ns});
    SCOPED_TRACE(want);
    ASSERT_EQ(text.view(), want);
    // Where plain char is signed, a byte of 0x80 or more is negative and would pass the comparison
    // without the cast.
    for (const char c : text.view()) ASSERT_LT(static_cast<unsigned char>(c), 0x80);
    // Compared with the reading of the pp text and not with ns, because pp rounds: 1234567 becomes
    // 1.24ms.
    ASSERT_EQ(Span::of_string(text), Span::of_string(velk::to_string(Span{ns})));
  }
}

TEST(SpanTextTest, StreamsPadByDisplayWidth) {
  std::ostringstream os;
  // "1.5μs" is 5 columns wide, so a width of 9 adds 4 spaces; counting its 6 bytes would add 3.
  // The width falls back to 0 after an insertion, which is why the last text is unpadded.
  os << '[' << std::setw(9) << velk::exact(Span{1500}) << "][" << std::left << std::setw(7) << velk::ascii(Span{1500})
     << "][" << velk::exact(Span{1234567}) << ']';
  EXPECT_EQ(os.str(), "[    1.5μs][1.5us  ][1.234567ms]");
}

}  // namespace test_exact
