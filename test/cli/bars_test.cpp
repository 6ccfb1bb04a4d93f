// bars.cpp: a series' histogram bins between exact edges, and the bars
// drawn to fit the width.
#include "bars.hpp"
#include "shown.hpp"

#include <velk/velk.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace bars_test {

constexpr std::uint64_t max64 = std::numeric_limits<std::uint64_t>::max();

TEST(CliBarsTest, BinsHoldEveryRunBetweenExactEdges) {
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

TEST(CliBarsTest, DrawFitsTheWidth) {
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

}  // namespace bars_test
