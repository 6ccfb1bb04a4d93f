// velk time's printed figures held to the library's statistics on the same
// series: the runs a real `velk time` made, read back from its JSON report,
// summarized by <velk/statistics.hpp> with velk time's conventions, and
// compared with what its JSON and text reports say.
#include "build_paths.hpp"
#include "run.hpp"
#include "temp_dir.hpp"

#include <velk/statistics.hpp>
#if VELK_TIME_HDR_HISTOGRAM
#include <velk/histogram.hpp>
#include <velk/histogram_io.hpp>
#endif

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

namespace time_figures_test {

std::string read_file(const std::string& path) {
  std::ifstream in{path, std::ios::binary};
  return {std::istreambuf_iterator<char>{in}, std::istreambuf_iterator<char>{}};
}

TEST(CliTimeFiguresTest, TheReportsFiguresAreTheLibrarysOfItsOwnRuns) {
  const velk_test::Temp_dir tmp;
  const std::string json = tmp.file("report.json");
  // Ten runs: an even count, where the interpolated median is the midpoint
  // of the two middle runs and a nearest-rank one would be the lower.
  const velk_test::Outcome o = velk_test::run(
      {.argv = {velk_test::build::velk_binary, "time", "-r", "10", "--export-velk-json", json, "true"}});
  ASSERT_EQ(o.shell_status(), 0) << o.err;
  const auto j = nlohmann::json::parse(read_file(json));
  for (const char* figure : {"real", "user", "sys"}) {
    SCOPED_TRACE(figure);
    const auto& f = j["results"][0][figure];
    std::vector<velk::Span> times;
    for (const auto& t : f["times"]) times.emplace_back(t.get<std::uint64_t>());
    ASSERT_EQ(times.size(), 10U);
    const std::vector<velk::Span> sorted = velk::sorted_copy(times);
    const velk::Summary s = velk::summarize_sorted(sorted, velk::sample_conventions);
    const auto ns = [](velk::Span x) { return velk::Span::to_uint64_ns(x); };
    EXPECT_EQ(f["min"].get<std::uint64_t>(), ns(s.min));
    EXPECT_EQ(f["max"].get<std::uint64_t>(), ns(s.max));
    EXPECT_EQ(f["mean"].get<std::uint64_t>(), ns(s.mean));
    EXPECT_EQ(f["stddev"].get<std::uint64_t>(), ns(s.stddev));
    EXPECT_EQ(f["median"].get<std::uint64_t>(), ns(velk::quantile(sorted, 0.5, velk::Quantile_rule::interpolated)));
    EXPECT_EQ(f["q1"].get<double>(), velk::quantile_ns(sorted, 0.25, velk::Quantile_rule::interpolated));
    EXPECT_EQ(f["q3"].get<double>(), velk::quantile_ns(sorted, 0.75, velk::Quantile_rule::interpolated));
    if (std::string{figure} != "real") continue;
#if VELK_TIME_HDR_HISTOGRAM
    // velk hist on the same run's histogram names its figures by nearest
    // rank (p50, no "median") and gives the library's figures of it.
    const std::string hdr = tmp.file("real.hdr");
    std::ofstream{hdr} << j["results"][0]["hdr_histogram"].get<std::string>() << '\n';
    const velk_test::Outcome hist =
        velk_test::run({.argv = {velk_test::build::velk_binary, "hist", "--summary", hdr}});
    ASSERT_EQ(hist.shell_status(), 0) << hist.err;
    // The library's histogram of that text, by its nearest-rank rule.
    const velk::histogram_io::Decoded h = velk::histogram_io::from_base64(j["results"][0]["hdr_histogram"].get<std::string>());
    ASSERT_TRUE(h) << h.error;
    EXPECT_EQ(hist.out, velk::to_string(h.histogram->summary()) + "\n");
    EXPECT_NE(hist.out.find(" p50="), std::string::npos) << hist.out;
    EXPECT_EQ(hist.out.find("median"), std::string::npos) << hist.out;
#endif
    // The text report on standard output prints the same median, as the
    // printer shows it.
    const std::regex median{"real +min +\\S+ +median +(\\S+) "};
    std::smatch m;
    ASSERT_TRUE(std::regex_search(o.out, m, median)) << o.out;
    EXPECT_EQ(m[1].str(), velk::to_string(velk::quantile(sorted, 0.5, velk::Quantile_rule::interpolated)));
  }
}

}  // namespace time_figures_test
