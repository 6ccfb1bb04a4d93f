// Slips that velk time's own figures and drawings once let through, held
// by their results: --shuffle's order, the "too few runs" boundary, a
// fastest named for identical series, hyperfine's rules in its layout, the
// HTML page's labels and its smallest bars.
#include "exporters.hpp"
#include "scheduler.hpp"
#include "verdict.hpp"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace {

using velk_cli::Measured;
using velk_cli::Outcome;
using velk_cli::Report;
using velk_cli::Role;

// A command named `name` whose runs took `real` ns each.
Measured measured(const std::string& name, const std::vector<std::uint64_t>& real) {
  Measured m;
  m.command.name = name;
  m.command.given = m.command.words = {name};
  for (const std::uint64_t t : real) {
    velk_cli::Run r;
    r.real = t;
    r.user = t / 2;
    m.runs.push_back(r);
  }
  m.started = real.size();
  return m;
}

Report report_of(std::vector<Measured> commands) {
  Report r;
  r.commands = std::move(commands);
  r.runs = r.commands.front().runs.size();
  velk_cli::work_out(r, std::nullopt, "", 0.05);
  return r;
}

// Records the order of the measured runs; every run takes 1 ms.
class Order final : public velk_cli::Executor {
 public:
  Outcome run(std::size_t command, Role role, std::optional<std::uint64_t>, bool) override {
    if (role == Role::measured) order.push_back(command);
    velk_cli::Run r;
    r.real = 1'000'000;
    return Outcome::ended(r);
  }
  std::uint64_t elapsed() override { return 0; }
  int interrupted() override { return 0; }
  std::vector<std::size_t> order;
};

TEST(TimeFaultsTest, ShuffleGivesEveryOrderAlike) {
  // Fisher–Yates draws each of the k! orders of a round alike: over 600
  // rounds of 3 commands each order comes about 100 times, and 2 commands
  // come in either order, for every seed.
  for (const std::size_t k : {std::size_t{2}, std::size_t{3}}) {
    for (const std::uint64_t seed : {0ULL, 1ULL, 42ULL, 0xFFFFFFFFFFFFFFFFULL}) {
      SCOPED_TRACE("k " + std::to_string(k) + ", seed " + std::to_string(seed));
      std::vector<Measured> commands;
      for (std::size_t i = 0; i < k; ++i) commands.push_back(measured("c" + std::to_string(i), {}));
      Report r;
      r.commands = std::move(commands);
      velk_cli::Schedule s;
      s.runs = 600;
      s.shuffle = true;
      s.seed = seed;
      Order x;
      velk_cli::Listener quiet;
      ASSERT_TRUE(velk_cli::run_series(x, s, r, quiet));
      std::map<std::vector<std::size_t>, int> seen;
      for (std::size_t at = 0; at + k <= x.order.size(); at += k) {
        ++seen[std::vector<std::size_t>(x.order.begin() + static_cast<std::ptrdiff_t>(at),
                                        x.order.begin() + static_cast<std::ptrdiff_t>(at + k))];
      }
      const int orders = k == 2 ? 2 : 6;
      EXPECT_EQ(seen.size(), static_cast<std::size_t>(orders));
      for (const auto& [order, n] : seen) {
        EXPECT_GT(n, 600 / orders * 6 / 10) << testing::PrintToString(order);
        EXPECT_LT(n, 600 / orders * 14 / 10) << testing::PrintToString(order);
      }
    }
  }
}

TEST(TimeFaultsTest, TooFewRunsBelowTenOnly) {
  struct Case {
    std::size_t runs;
    bool warned;
  };
  const Case cases[] = {{2, true}, {9, true}, {10, false}, {11, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.runs);
    const Report r = report_of({measured("a", std::vector<std::uint64_t>(c.runs, 1'000'000))});
    const bool warned = std::any_of(r.warnings.begin(), r.warnings.end(),
                                    [](const std::string& w) { return w.find("too few") != std::string::npos; });
    EXPECT_EQ(warned, c.warned);
  }
}

TEST(TimeFaultsTest, OutliersAreWarnedOfOnlyWhereTheyMoveTheMean) {
  struct Case {
    std::uint64_t odd;  // one run's time among 99 of about 1 ms
    bool warned;
  };
  const Case cases[] = {{1'000'000, false}, {1'100'000, false}, {5'000'000, false}, {7'000'000, true},
                        {100'000'000, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.odd);
    std::vector<std::uint64_t> real;
    for (std::uint64_t i = 0; i < 99; ++i) real.push_back(1'000'000 + (i % 10) * 1000);
    real.push_back(c.odd);
    const Report r = report_of({measured("a", real)});
    const bool warned = std::any_of(r.warnings.begin(), r.warnings.end(),
                                    [](const std::string& w) { return w.find("outlier") != std::string::npos; });
    EXPECT_EQ(warned, c.warned) << testing::PrintToString(r.warnings);
  }
}

TEST(TimeFaultsTest, ABaselineStandsAtTheCentreOfItsSessions) {
  // Three sessions at 1 ms, the latest (whose runs the file holds) at
  // 1.2 ms: new runs like the latest's are 1.2 / exp(mean log) ≈ 1.147
  // times the baseline, not 1.
  std::vector<std::uint64_t> latest, now;
  for (std::uint64_t i = 0; i < 30; ++i) {
    latest.push_back(1'200'000 + i * 100);
    now.push_back(1'200'000 + i * 100);
  }
  velk_cli::Baseline_entry b{"a", latest};
  b.sessions = {1'000'000, 1'000'000, 1'000'000, 1'200'000};
  const auto r = velk_cli::compare_with_baseline({measured("a", now)}, {b}, 0.05);
  ASSERT_EQ(r.comparisons.size(), 1U);
  const double centre = std::exp((3 * std::log(1.0) + std::log(1.2)) / 4);
  EXPECT_NEAR(r.comparisons[0].comparison.ratio.estimate, 1.2 / centre, 1e-3);
  EXPECT_EQ(r.comparisons[0].sessions, 4U);
}

TEST(TimeFaultsTest, IdenticalSeriesNameAFastest) {
  const std::vector<std::uint64_t> same{10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21};
  for (const std::size_t k : {std::size_t{2}, std::size_t{3}}) {
    SCOPED_TRACE(k);
    std::vector<Measured> commands;
    for (std::size_t i = 0; i < k; ++i) commands.push_back(measured("c" + std::to_string(i), same));
    const auto v = velk_cli::verdict_of(commands);
    ASSERT_TRUE(v);
    EXPECT_TRUE(v->ordered);
    EXPECT_EQ(v->fastest, 0U);
    for (const auto& c : v->others) EXPECT_DOUBLE_EQ(c.ratio.estimate, 1.0);
  }
}

TEST(TimeFaultsTest, HyperfinesLayoutByHyperfinesRules) {
  // A sample's deviation (n - 1) and, for an even count, the mean of the
  // middle two.
  struct Case {
    std::vector<std::uint64_t> ns;
    double mean, stddev, median;
  };
  const Case cases[] = {
      {{1'000'000'000, 2'000'000'000, 3'000'000'000, 4'000'000'000}, 2.5, std::sqrt(5.0 / 3.0), 2.5},
      {{1'000'000'000, 2'000'000'000, 6'000'000'000}, 3.0, std::sqrt(7.0), 2.0},
      {{3'000'000'000, 1'000'000'000}, 2.0, std::sqrt(2.0), 2.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.ns));
    const auto j = nlohmann::json::parse(velk_cli::hyperfine_json_report(report_of({measured("a", c.ns)})));
    const auto& one = j["results"][0];
    EXPECT_DOUBLE_EQ(one["mean"].get<double>(), c.mean);
    EXPECT_NEAR(one["stddev"].get<double>(), c.stddev, 1e-12);
    EXPECT_DOUBLE_EQ(one["median"].get<double>(), c.median);
  }
  // One run: no deviation.
  const auto single = nlohmann::json::parse(velk_cli::hyperfine_json_report(report_of({measured("a", {5})})));
  EXPECT_TRUE(single["results"][0]["stddev"].is_null());
}

// The svg of class `cls` in the page.
std::string svg(const std::string& page, const std::string& cls) {
  const auto start = page.find("<svg class=\"" + cls + "\"");
  if (start == std::string::npos) return "";
  return page.substr(start, page.find("</svg>", start) - start);
}

// Labels along an svg's x-axis (just below the frame's bottom, 170).
std::size_t x_labels(const std::string& s) {
  const std::regex label{"<text [^>]*y=\"184.0\"[^>]*class=\"label\""};
  return static_cast<std::size_t>(std::distance(std::sregex_iterator(s.begin(), s.end(), label), std::sregex_iterator()));
}

TEST(TimeFaultsTest, HtmlAxesKeepTheirLabelsFewAndSmallBarsShow) {
  for (const std::size_t n : {std::size_t{10}, std::size_t{37}, std::size_t{100}, std::size_t{999}, std::size_t{4000}}) {
    SCOPED_TRACE(n);
    std::vector<std::uint64_t> real;
    for (std::size_t i = 0; i < n; ++i) real.push_back(1'000'000 + (i * 7919) % 100'000);
    const std::string page = velk_cli::html_report(report_of({measured("a", real)}));
    const std::size_t hist = x_labels(svg(page, "histogram")), series = x_labels(svg(page, "series"));
    EXPECT_GE(hist, 2U);
    EXPECT_LE(hist, 8U);
    EXPECT_GE(series, 2U);
    EXPECT_LE(series, 11U);  // at most 10 round numbers, and run 1
  }
  // 4,000 runs in one place and one far off: the lone run's bar is still
  // seen (at least 1.5 units tall), and no bar is taller than the frame.
  std::vector<std::uint64_t> real(3999, 1'000'000);
  for (std::size_t i = 0; i < real.size(); ++i) real[i] += i % 100;
  real.push_back(1'200'000);
  const std::string hist = svg(velk_cli::html_report(report_of({measured("a", real)})), "histogram");
  const std::regex bar{"<rect class=\"bar\"[^>]* height=\"([0-9.]+)\"><title>[^<]*: ([0-9]+) runs?</title>"};
  std::size_t bars = 0;
  for (auto it = std::sregex_iterator(hist.begin(), hist.end(), bar); it != std::sregex_iterator(); ++it) {
    ++bars;
    const double height = std::stod((*it)[1].str());
    const int runs = std::stoi((*it)[2].str());
    if (runs > 0) {
      EXPECT_GE(height, 1.5) << runs << " runs";
    }
    EXPECT_LE(height, 158.0);
  }
  EXPECT_GT(bars, 2U);
}

}  // namespace
