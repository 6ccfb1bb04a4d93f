// wording.cpp: ratios, intervals, p-values and percentages as the reports
// write them.
#include "time_test_support.hpp"
#include "wording.hpp"

#include <gtest/gtest.h>

#include <string>

namespace wording_test {

using namespace time_test;

TEST(CliReportTest, Texts) {
  EXPECT_EQ(velk_cli::ratio_with_interval({2, 1.9, 2.1}), "2.00 (95% interval 1.90 to 2.10)");
  // An interval far from symmetric keeps its two ends.
  EXPECT_EQ(velk_cli::interval_text({1.04, 0.38, 5.92}), "0.38 to 5.92");
  EXPECT_EQ(velk_cli::fixed_ratio(0.0123), "0.012");
  EXPECT_EQ(velk_cli::p_text(0.0004), "p < 0.001");
  EXPECT_EQ(velk_cli::p_text(0.0432), "p = 0.043");
  EXPECT_EQ(velk_cli::percent_text(0.05), "5%");
  EXPECT_EQ(velk_cli::percent_text(0.025), "2.5%");
}

}  // namespace wording_test
