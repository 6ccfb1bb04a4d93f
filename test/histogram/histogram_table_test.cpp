// The percentile table ends for every count and every tick value, within
// its stated bound, and its lines climb to 100 % at the last value.
#include <velk/histogram.hpp>

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <sstream>
#include <string>

namespace histogram_table_test {

using velk::Histogram;
using velk::Span;

constexpr std::uint64_t all = ~std::uint64_t{0};

TEST(PercentileTable, EndsForEveryCountAndTick) {
  struct Record {
    std::uint64_t ns, count;
  };
  struct Case {
    const char* name;
    std::vector<Record> records;
    int ticks;
  };
  // Values 1000 ns apart keep a step each: at the default 3 digits the widest step they meet, just
  // below 2^20 ns, is 512 ns.
  std::vector<Record> thousand;
  for (std::uint64_t v = 1; v <= 1000; ++v) thousand.push_back({v * 1000, 1});
  const Case cases[] = {
      {"2^51 and one", {{1, std::uint64_t{1} << 51}, {2, 1}}, 5},
      {"2^64 - 2 and one", {{1, all - 1}, {2, 1}}, 5},
      {"2^64 - 2 and one, fine ticks", {{1, all - 1}, {2, 1}}, 1024},
      {"a thousand values, ten million ticks", thousand, 10000000},
      {"a thousand values, no ticks", thousand, 0},
      {"a thousand values, negative ticks", thousand, -7},
      {"one value", {{5, 1}}, 5},
      {"one value many times", {{5, all}}, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Histogram h;
    for (const Record& r : c.records) ASSERT_TRUE(h.record(Span{r.ns}, r.count));
    const auto steps = h.percentiles(c.ticks);
    // Ticks outside 1 to max_percentile_ticks are clamped here as the table is expected to clamp
    // them, so 0 and -7 both count as 1.
    const auto ticks = static_cast<std::uint64_t>(std::clamp(c.ticks, 1, Histogram::max_percentile_ticks));
    ASSERT_FALSE(steps.empty());
    // Each halving of the distance to 100 % adds at most ticks lines, and the number of halvings
    // grows with the bits of the total. A thousand values take 10 bits, so 5 ticks would allow 5 *
    // (10 + 1) + 2 = 57 lines.
    EXPECT_LE(steps.size(), ticks * (static_cast<std::uint64_t>(std::bit_width(h.total_count())) + 1) + 2);
    EXPECT_EQ(steps.back().percentile, 100.0);
    EXPECT_EQ(steps.back().count_at_or_below, h.total_count());
    EXPECT_EQ(steps.back().value, h.max());
    for (std::size_t i = 1; i < steps.size(); ++i) {
      ASSERT_GE(steps[i].percentile, steps[i - 1].percentile) << i;
      ASSERT_GE(steps[i].value, steps[i - 1].value) << i;
      ASSERT_GE(steps[i].value, h.value_at_percentile(steps[i].percentile)) << i;
    }
    std::ostringstream out;
    velk::Formatter f{out};
    h.print_percentiles(f, c.ticks);
    EXPECT_NE(out.str().find("#[Max"), std::string::npos);
  }
}

// Levels are the stated ones, also deep into the halvings.
TEST(PercentileTable, LevelsHalveTheDistanceToTheTop) {
  Histogram h;
  for (std::uint64_t v = 1; v <= 100000; ++v) h.record(Span{v});
  const auto steps = h.percentiles(2);
  // With 2 ticks the first half is climbed in steps of 25, then 12.5 up to 75, 6.25 up to 87.5 and
  // 3.125 up to 93.75. Only this start of the table is compared; more rows follow.
  const double expected[] = {0, 25, 50, 62.5, 75, 81.25, 87.5, 90.625, 93.75};
  for (std::size_t i = 0; i < std::size(expected); ++i) EXPECT_EQ(steps[i].percentile, expected[i]) << i;
  EXPECT_EQ(steps[3].value, h.value_at_percentile(62.5));
  // The last value, alone in its step, closes the table with the level it
  // reached first, in the halving past the others': 1 - 2^-10 for 1000
  // values, as the Java implementation's table has it.
  Histogram apart;
  for (std::uint64_t v = 1; v <= 1000; ++v) apart.record(Span{v * 1000});
  const auto rows = apart.percentiles(5);
  ASSERT_GE(rows.size(), 3u);
  // 999 of 1000 values reach 99.9 %, short of this level's 99.90234375 %, whose rank therefore
  // rounds up to 1000. The row before still ends at 999, and the closing row repeats the last
  // value at 100 %.
  EXPECT_EQ(rows[rows.size() - 2].percentile, 100.0 - 100.0 / 1024);
  EXPECT_EQ(rows[rows.size() - 2].count_at_or_below, 1000u);
  EXPECT_EQ(rows[rows.size() - 3].count_at_or_below, 999u);
}

TEST(HistogramText, TheTableSaysWhatWasRefused) {
  Histogram h{Span{1}, Span::second, 3};
  // This leaves room for just one more value. The minute lies above the top and takes none of it,
  // while the three sixes would pass 2^64 - 1 and are refused together, so each refusal shows on
  // its own line.
  h.record(Span{5}, ~std::uint64_t{0} - 1);
  h.record(Span::minute);
  h.record(Span{6}, 3);
  std::ostringstream out;
  velk::Formatter f{out};
  h.print_percentiles(f);
  EXPECT_NE(out.str().find("#[Out of range = 1, above "), std::string::npos) << out.str();
  EXPECT_NE(out.str().find("#[Refused = 3, past a total of 2^64 - 1]\n"), std::string::npos) << out.str();
}

TEST(HistogramText, StreamsItsSummaryLine) {
  Histogram h{Span{1}, Span::second, 3};
  for (const std::uint64_t v : {100u, 200u, 1000u}) h.record(Span{v});
  h.record(Span::minute);
  std::ostringstream out;
  out << h;
  // The mean 433.33 is rounded up to 434. The deviation divides by the count, not by one less: the
  // root of 486666.67 / 3 is 402.8, printed as 403.
  EXPECT_EQ(out.str(), "n=3 min=100ns p50=200ns p90=1μs p99=1μs p99.9=1μs max=1μs mean=434ns sd=403ns out_of_range=1");
  EXPECT_EQ(out.str(), velk::to_string(h));
}

}  // namespace histogram_table_test
