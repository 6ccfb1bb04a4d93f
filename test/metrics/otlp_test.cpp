// OTLP/JSON, read by a model of OpenTelemetry's exponential histogram point:
// bucket j of the positive range holds (base^(offset + j), base^(offset + j + 1)].
#include <velk/metrics.hpp>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>

namespace otlp_test {

using velk::Histogram;
using velk::Span;
using namespace velk::metrics;

TEST(MetricsOtlp, AnExponentialHistogramPointByTheDataModel) {
  // From 1 ns, so that the steps are log-linear from 128 ns up.
  Histogram h{Span{1}, Span{3'600'000'000'000}, 2};
  std::vector<std::uint64_t> values{0, 999, 5000, 5001, 70'000, 1'234'567, 1'234'567};
  for (const auto v : values) h.record(Span{v});
  const Family f{"db_seconds", "Query time", {}, {{{{"db", "main \"1\""}}, &h, std::int64_t{5}}}};
  std::string out;
  write_otlp_json(out, {&f, 1}, 1'700'000'000'000'000'000);
  const auto j = nlohmann::json::parse(out);
  const auto& metric = j.at("resourceMetrics").at(0).at("scopeMetrics").at(0).at("metrics").at(0);
  EXPECT_EQ(metric.at("name"), "db_seconds");
  EXPECT_EQ(metric.at("unit"), "s");
  EXPECT_EQ(metric.at("description"), "Query time");
  const auto& eh = metric.at("exponentialHistogram");
  EXPECT_EQ(eh.at("aggregationTemporality"), 2);
  const auto& p = eh.at("dataPoints").at(0);
  EXPECT_EQ(p.at("attributes").at(0).at("key"), "db");
  EXPECT_EQ(p.at("attributes").at(0).at("value").at("stringValue"), "main \"1\"");
  EXPECT_EQ(p.at("startTimeUnixNano"), "5");
  EXPECT_EQ(p.at("timeUnixNano"), "1700000000000000000");
  EXPECT_EQ(p.at("count"), "7");
  EXPECT_EQ(p.at("zeroCount"), "1");
  EXPECT_EQ(p.at("zeroThreshold").get<double>(), 1e-9);
  EXPECT_EQ(p.at("min").get<double>(), 0.0);
  EXPECT_EQ(p.at("max").get<double>(), 0.001234567);
  const int scale = p.at("scale");
  EXPECT_EQ(scale, 6);
  const double base = std::exp2(std::exp2(-scale));
  const int offset = p.at("positive").at("offset");
  const auto& counts = p.at("positive").at("bucketCounts");
  std::uint64_t total = std::stoull(p.at("zeroCount").get<std::string>());
  std::vector<std::uint64_t> remaining{999, 5000, 5001, 70'000, 1'234'567, 1'234'567};
  for (std::size_t k = 0; k < counts.size(); ++k) {
    const std::uint64_t c = std::stoull(counts[k].get<std::string>());
    total += c;
    const double lower = std::pow(base, offset + static_cast<int>(k));
    const double upper = lower * base;
    // Each count is of values at most one bucket below it (a straddling
    // step goes up), and of none above it.
    for (std::uint64_t n = 0; n < c; ++n) {
      ASSERT_FALSE(remaining.empty()) << "bucket " << k;
      const double x = static_cast<double>(remaining.front()) / 1e9;
      EXPECT_LE(x, upper * (1 + 1e-12)) << k;
      EXPECT_GT(x, lower / base / (1 + 1e-12)) << k;
      remaining.erase(remaining.begin());
    }
  }
  EXPECT_TRUE(remaining.empty());
  EXPECT_EQ(total, 7u);
  EXPECT_NE(out.find("\"sum\":0.002550134,"), std::string::npos) << "exact: " << out;
}

// What a name, label or help may hold comes out as the same JSON string;
// an empty histogram has no min or max; no help, no description.
TEST(MetricsOtlp, StringsEscapedAndWhatAnEmptyPointLeavesOut) {
  const Histogram empty;
  const std::string value = "back\\slash \"q\" line\nbreak \x1f\x01 tab\t caf\xc3\xa9";
  const Family families[] = {{"e_seconds", "x", {}, {{{{"v", value}}, &empty, {}}}},
                             {"f_seconds", "", {}, {{{}, &empty, {}}}}};
  std::string out;
  write_otlp_json(out, families, 0);
  const auto j = nlohmann::json::parse(out);
  const auto& metrics = j.at("resourceMetrics").at(0).at("scopeMetrics").at(0).at("metrics");
  EXPECT_EQ(metrics.at(0).at("description"), "x");
  EXPECT_FALSE(metrics.at(1).contains("description"));
  const auto& p = metrics.at(0).at("exponentialHistogram").at("dataPoints").at(0);
  EXPECT_EQ(p.at("attributes").at(0).at("value").at("stringValue"), value);
  EXPECT_EQ(p.at("count"), "0");
  EXPECT_EQ(p.at("zeroCount"), "0");
  EXPECT_TRUE(p.at("positive").at("bucketCounts").empty());
  EXPECT_FALSE(p.contains("min"));
  EXPECT_FALSE(p.contains("max"));
  EXPECT_FALSE(p.contains("startTimeUnixNano"));
}

}  // namespace otlp_test
