// The velk command's pieces below its command line: the text that messages
// show, memory sizes, the statistics of a series and its histogram.
#include "bars.hpp"
#include "statistics.hpp"
#include "shown.hpp"

#include <velk/velk.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::uint64_t max64 = std::numeric_limits<std::uint64_t>::max();

TEST(CliShownTest, EscapesAndCuts) {
  struct Case {
    std::string text;
    std::size_t max_chars;
    std::string shown;
  };
  const Case cases[] = {
      {"", 64, ""},
      {"1h30min", 64, "1h30min"},
      {"abc", 3, "abc"},
      {"abcd", 3, "abc…"},
      {"μμμμ", 3, "μμμ…"},  // characters, not bytes
      {"\r\n\t\\", 64, "\\r\\n\\t\\\\"},
      {std::string{"\0\x1f\x7f", 3}, 64, "\\x00\\x1f\\x7f"},
      {"\x1b\x1b\x1b", 2, "\\x1b\\x1b…"},  // an escape is one character
      {"\x80\xbf\xff", 64, "\\x80\\xbf\\xff"},
      {"\xe2\x82", 64, "\\xe2\\x82"},           // cut short
      {"\xe0\x80\x80", 64, "\\xe0\\x80\\x80"},  // overlong
      {"\xf0\x9f\x98\x80", 64, "\xf0\x9f\x98\x80"},
      {"\u200e\u2028\u2066", 64, "\\u200e\\u2028\\u2066"},
      {"\u00e9\u03bc\u00b5", 64, "\u00e9\u03bc\u00b5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    EXPECT_EQ(velk_cli::shown(c.text, c.max_chars), c.shown);
  }
}

TEST(CliShownTest, MemoryTextRoundsUp) {
  struct Case {
    std::uint64_t bytes;
    std::string_view text;
  };
  const Case cases[] = {
      {0, "0B"},
      {1023, "1023B"},
      {1024, "1KiB"},
      {1025, "1.01KiB"},
      {1536, "1.5KiB"},
      {10 * 1024 + 1, "10.1KiB"},
      {999 * 1024, "999KiB"},
      {999 * 1024 + 1, "1000KiB"},
      {1024 * 1024, "1MiB"},
      {3690987, "3.52MiB"},  // 3.52 MiB is 3690987.52 bytes
      {3690988, "3.53MiB"},
      {1024ULL * 1024 * 1024 * 5, "5GiB"},
      {max64, "16EiB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(velk_cli::memory_text(c.bytes), c.text);
  }
}

TEST(CliSeriesTest, SummaryOfKnownSeries) {
  struct Case {
    std::vector<std::uint64_t> counts;
    std::uint64_t min, median, mean, stddev, max;
  };
  const Case cases[] = {
      {{7}, 7, 7, 7, 0, 7},
      {{5, 5, 5, 5}, 5, 5, 5, 0, 5},
      {{3, 1, 2}, 1, 2, 2, 1, 3},
      {{4, 1, 3, 2}, 1, 3, 3, 2, 4},  // median 2.5 and mean 2.5 rounded up; σ = 1.29 rounded up
      {{10, 20}, 10, 15, 15, 8, 20},  // σ = 7.07
      {{0, 1'000'000}, 0, 500'000, 500'000, 707'107, 1'000'000},
      {{2, 4, 4, 4, 5, 5, 7, 9}, 2, 5, 5, 3, 9},  // median 4.5 rounded up; σ = 2.14
      {{max64, max64}, max64, max64, max64, 0, max64},
      {{max64, max64 - 1}, max64 - 1, max64, max64, 1, max64},
      // Sums far past 2^64; σ = 2^63·√2 ≈ 1.3e19.
      {{0, max64}, 0, 9223372036854775808ULL, 9223372036854775808ULL, 13043817825332782213ULL, max64},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.counts));
    const velk_cli::Figures s = velk_cli::figures_of(c.counts);
    EXPECT_EQ(velk::Span::to_uint64_ns(s.min), c.min);
    EXPECT_EQ(velk::Span::to_uint64_ns(s.median), c.median);
    EXPECT_EQ(velk::Span::to_uint64_ns(s.mean), c.mean);
    // The deviation is computed in floating point: exact to the nanosecond
    // for these, within a part in 10^15 in general.
    const std::uint64_t sd = velk::Span::to_uint64_ns(s.stddev);
    if (c.stddev > 1'000'000'000'000ULL) {
      EXPECT_NEAR(static_cast<double>(sd), static_cast<double>(c.stddev), static_cast<double>(c.stddev) * 1e-15);
    } else {
      EXPECT_EQ(sd, c.stddev);
    }
    EXPECT_EQ(velk::Span::to_uint64_ns(s.max), c.max);
  }
}

TEST(CliSeriesTest, LongSeriesOfHugeCountsDoNotOverflow) {
  // 10^6 runs near 2^64: a sum of about 2^84, squares of about 2^168.
  std::vector<std::uint64_t> counts(1'000'000);
  for (std::size_t i = 0; i < counts.size(); ++i) counts[i] = max64 - (i % 2 == 0 ? 0 : 1000);
  const velk_cli::Figures s = velk_cli::figures_of(counts);
  EXPECT_EQ(velk::Span::to_uint64_ns(s.min), max64 - 1000);
  EXPECT_EQ(velk::Span::to_uint64_ns(s.max), max64);
  EXPECT_EQ(velk::Span::to_uint64_ns(s.median), max64 - 500);
  EXPECT_EQ(velk::Span::to_uint64_ns(s.mean), max64 - 500);
  EXPECT_EQ(velk::Span::to_uint64_ns(s.stddev), 501U);  // 500.00025

  // Random counts: the mean agrees with a sum done in pieces.
  std::mt19937_64 random{12345};
  std::uint64_t high = 0, low_sum = 0;
  for (auto& c : counts) {
    c = random();
    high += c >> 20;
    low_sum += c & 0xFFFFF;
  }
  const double mean = (static_cast<double>(high) * 1048576.0 + static_cast<double>(low_sum)) / 1e6;
  EXPECT_NEAR(static_cast<double>(velk::Span::to_uint64_ns(velk_cli::figures_of(counts).mean)), mean, mean * 1e-12);
}

TEST(CliSeriesTest, BinsHoldEveryRunBetweenExactEdges) {
  std::mt19937_64 random{7};
  const std::vector<std::vector<std::uint64_t>> series = {
      {5},
      {5, 5, 5},
      {0, max64},
      {max64 - 3, max64},
      {10'981'000, 11'020'000, 11'040'000, 11'070'000, 10'990'000},  // finer than the texts
      {1'490'000, 2'000'000, 3'500'000, 8'910'000},
      {59'000'000'000, 61'500'000'000, 3'700'000'000'000},  // seconds to an hour
  };
  for (const auto& counts : series) {
    SCOPED_TRACE(testing::PrintToString(counts));
    for (const std::size_t most : {1U, 5U, 20U}) {
      const auto bins = velk_cli::bins(counts, most);
      ASSERT_FALSE(bins.empty());
      EXPECT_LE(bins.size(), most);
      std::size_t runs = 0;
      for (std::size_t i = 0; i < bins.size(); ++i) {
        runs += bins[i].runs;
        if (i > 0) {
          EXPECT_EQ(bins[i].low, bins[i - 1].high);
        }
        // The last bin may end at the longest count, which it then holds.
        EXPECT_TRUE(bins[i].low < bins[i].high || bins[i].high == max64);
      }
      EXPECT_EQ(runs, counts.size());
      EXPECT_GT(bins.front().runs, 0U);
      EXPECT_GT(bins.back().runs, 0U);
      for (const std::uint64_t c : counts) {
        const bool inside = std::any_of(bins.begin(), bins.end(), [&](const velk_cli::Bin& b) {
          return b.low <= c && (c < b.high || (b.high == max64 && c == max64));
        });
        EXPECT_TRUE(inside) << c;
      }
      // Edges print exactly, so that no two bins share a label, unless the
      // series spans the whole range of counts.
      if (counts.back() != max64) {
        for (const auto& b : bins) {
          for (const std::uint64_t edge : {b.low, b.high}) {
            const auto back = velk::Span::of_string(velk::to_string(velk::Span{edge}));
            ASSERT_TRUE(back) << edge;
            EXPECT_EQ(*back, velk::Span{edge});
          }
        }
      }
    }
  }
  // Sturges' rule, capped.
  EXPECT_EQ(velk_cli::bin_count(10), 5U);
  EXPECT_EQ(velk_cli::bin_count(16), 5U);
  EXPECT_EQ(velk_cli::bin_count(17), 6U);
  EXPECT_EQ(velk_cli::bin_count(1000), 11U);
  EXPECT_EQ(velk_cli::bin_count(1'000'000), 20U);
}

TEST(CliSeriesTest, DrawFitsTheWidth) {
  const std::vector<velk_cli::Bin> bins = {{10'000'000, 12'000'000, 9},
                                           {12'000'000, 14'000'000, 0},
                                           {14'000'000, 16'000'000, 1},
                                           {16'000'000, 18'000'000, 3}};
  for (const bool ascii : {false, true}) {
    for (const std::size_t width : {40U, 80U, 200U}) {
      SCOPED_TRACE(testing::Message() << "ascii " << ascii << ", width " << width);
      std::istringstream lines{velk_cli::draw(bins, width, ascii)};
      std::string line;
      std::size_t n = 0, longest_bar = 0;
      while (std::getline(lines, line)) {
        EXPECT_EQ(velk_cli::display_width(line), width) << line;
        if (n == 0) {
          EXPECT_TRUE(line.starts_with(ascii ? "      10ms -     12ms  " : "      10ms –     12ms  ")) << line;
        }
        if (ascii) {
          EXPECT_EQ(line.find("█"), std::string::npos);
          longest_bar =
              std::max<std::size_t>(longest_bar, static_cast<std::size_t>(std::count(line.begin(), line.end(), '#')));
        }
        ++n;
      }
      EXPECT_EQ(n, bins.size());
      if (ascii) {
        EXPECT_EQ(longest_bar, width - 26);  // the fullest bin fills the bar's columns
      }
    }
  }
  // A bin with runs always shows something, however small beside the rest.
  const std::vector<velk_cli::Bin> lopsided = {{0, 1000, 100000}, {1000, 2000, 1}};
  const std::string drawn = velk_cli::draw(lopsided, 60, false);
  EXPECT_NE(drawn.find("▏"), std::string::npos) << drawn;
}

}  // namespace
