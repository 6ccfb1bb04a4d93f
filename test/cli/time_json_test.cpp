// velk time's JSON exports say what they measured: the metric, the method
// that counted it, each run's value, where the series was taken and, when
// compared, the comparison's outcome beside the baseline's figures.  Each
// case runs the real velk in a directory of its own and reads the file back.
#include "build_paths.hpp"
#include "run.hpp"
#include "temp_dir.hpp"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace velk_time_json_test {

using nlohmann::json;

class TimeJsonTest : public testing::Test {
 protected:
  [[nodiscard]] std::string at(const std::string& name) const { return temp_.file(name); }

  static velk_test::Outcome velk(std::vector<std::string> args) {
    args.insert(args.begin(), velk_test::build::velk_binary);
    return velk_test::run({.argv = args});
  }

  // The file parsed; null (and a failure) when it is not JSON.
  static json parsed(const std::string& path) {
    std::ifstream in{path, std::ios::binary};
    const std::string text{std::istreambuf_iterator<char>{in}, std::istreambuf_iterator<char>{}};
    json j = json::parse(text, nullptr, false);
    EXPECT_FALSE(j.is_discarded()) << path << ": " << text;
    return j.is_discarded() ? json{} : j;
  }

  static bool has_valgrind() {
    return velk_test::run({.argv = {"/bin/sh", "-c", "command -v valgrind"}}).status == 0;
  }

  velk_test::Temp_dir temp_;
};

std::vector<std::uint64_t> counts(const json& a) {
  std::vector<std::uint64_t> out;
  for (const json& x : a) out.push_back(x.get<std::uint64_t>());
  return out;
}

TEST_F(TimeJsonTest, TheExportSaysWhichMetricWasCountedAndHow) {
  struct Case {
    std::string metric;
    std::vector<std::string> methods;  // the one that counted is one of these
  };
  const Case cases[] = {
      {"real", {"clock"}},
      {"cpu", {"wait4"}},
      {"instructions", {"perf_event_open", "valgrind-callgrind"}},
  };
  const std::string loop = "i=0; while [ $i -lt 2000 ]; do i=$((i+1)); done";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.metric);
    if (c.metric == "instructions" && !has_valgrind()) continue;  // the kernel here may offer no counter either
    const std::string file = at(c.metric + ".json"), hyperfine = at(c.metric + "-hf.json");
    const auto o = velk({"time", "-r", "4", "--metric", c.metric, "--export-velk-json", file, "--export-json",
                         hyperfine, "--", "sh", "-c", loop});
    ASSERT_EQ(o.status, 0) << o.err;
    const json j = parsed(file);
    EXPECT_EQ(j.value("metric", ""), c.metric);
    EXPECT_NE(std::find(c.methods.begin(), c.methods.end(), j.value("method", "")), c.methods.end()) << j["method"];
    const json& r = j["results"][0];
    const auto values = counts(r["metric_values"]);
    ASSERT_EQ(values.size(), 4U);
    for (std::size_t i = 0; i < 4; ++i) {
      const auto real = r["real"]["times"][i].get<std::uint64_t>();
      const auto cpu = r["user"]["times"][i].get<std::uint64_t>() + r["sys"]["times"][i].get<std::uint64_t>();
      // Thousands of shell steps, in instructions: millions.
      const std::uint64_t expected = c.metric == "real" ? real : c.metric == "cpu" ? cpu : values[i];
      EXPECT_EQ(values[i], expected) << i;
      if (c.metric == "instructions") {
        EXPECT_GT(values[i], 1'000'000U) << i;
      }
    }
    const json& f = r["metric_figures"];
    EXPECT_EQ(f["runs"].get<std::size_t>(), 4U);
    EXPECT_EQ(f["min"].get<std::uint64_t>(), *std::min_element(values.begin(), values.end()));
    EXPECT_EQ(f["max"].get<std::uint64_t>(), *std::max_element(values.begin(), values.end()));
    std::vector<std::uint64_t> sorted = values;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(f["median"].get<std::uint64_t>(), sorted[1] + (sorted[2] - sorted[1] + 1) / 2);
    // The top level repeats the first command's.
    EXPECT_EQ(j["metric_values"], r["metric_values"]);
    // Where it was taken.
    const json& p = j["provenance"];
    ASSERT_TRUE(p.is_object()) << p;
    for (const char* key : {"taken", "host", "cpu", "cpus", "kernel", "load_start", "load_end", "velk", "commands"}) {
      EXPECT_TRUE(p.contains(key)) << key;
    }
    EXPECT_EQ(p["commands"]["sh -c '" + loop + "'"]["executable"].get<std::string>().substr(0, 1), "/") << p;
    // hyperfine's layout keeps its own keys; velk's are only where the
    // metric is not the real time that "times" holds.
    const json h = parsed(hyperfine);
    EXPECT_EQ(h["results"][0]["times"].size(), 4U);
    EXPECT_EQ(h.contains("velk_metric"), c.metric != "real");
    if (c.metric != "real") {
      EXPECT_EQ(h["velk_metric"], c.metric);
      EXPECT_EQ(h["velk_method"], j["method"]);
      EXPECT_EQ(h["results"][0]["velk_metric_values"], r["metric_values"]);
    } else {
      EXPECT_FALSE(h.contains("velk_method"));
      EXPECT_FALSE(h["results"][0].contains("velk_metric_values"));
    }
  }
}

TEST_F(TimeJsonTest, AnExportServesAsABaselineOfItsOwnMetric) {
  // An export of CPU time compared as CPU time (its own values read back),
  // and refused as real time: it says what it holds.
  const std::string file = at("cpu.json");
  ASSERT_EQ(velk({"time", "-r", "4", "--metric", "cpu", "-n", "job", "--export-velk-json", file, "true"}).status, 0);
  const auto same = velk({"time", "-r", "4", "--metric", "cpu", "-n", "job", "--compare-baseline", file, "true"});
  EXPECT_NE(same.status, 125) << same.err;
  EXPECT_NE(same.out.find("against the baseline '" + file + "'"), std::string::npos) << same.out;
  const auto real = velk({"time", "-r", "4", "-n", "job", "--compare-baseline", file, "true"});
  EXPECT_EQ(real.status, 125);
  EXPECT_NE(real.err.find("it holds cpu counted by wait4, this series real counted by clock"), std::string::npos)
      << real.err;
}

TEST_F(TimeJsonTest, AComparisonCarriesItsOutcomeAndTheBaselinesFigures) {
  const std::string baseline = at("b.json");
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(velk({"time", "-r", "5", "-n", "job", "--save-baseline", baseline, "sleep", "0.01"}).status, 0);
  }
  // Say the latest session was taken elsewhere, and both sessions agreed:
  // a spread between them above the floor (a loaded machine's sleeps)
  // would widen the interval past what the cases decide.
  json b = parsed(baseline);
  b["sessions"].back()["provenance"]["host"] = "elsewhere";
  b["sessions"].front()["medians"] = b["sessions"].back()["medians"];
  std::ofstream{baseline} << b.dump();
  const json saved = b["results"][0]["real"];
  struct Case {
    std::string name;
    std::vector<std::string> args;
    int status;
  };
  const Case cases[] = {
      {"slower than the baseline", {"-r", "5", "--compare-baseline", baseline, "-n", "job", "sleep", "0.1"}, 3},
      {"too few runs", {"-r", "2", "--compare-baseline", baseline, "-n", "job", "sleep", "0.01"}, 4},
      {"the reference", {"-r", "5", "--reference", "sleep 0.01", "-n", "job", "sleep", "0.1"}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = at("compared.json");
    std::vector<std::string> args{"time", "--export-velk-json", file};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto o = velk(args);
    ASSERT_EQ(o.status, c.status) << o.err;
    const json j = parsed(file);
    const json& g = j["baseline"];
    ASSERT_TRUE(g.is_object()) << j;
    const bool reference = c.name == "the reference";
    EXPECT_EQ(g["reference"].get<bool>(), reference);
    EXPECT_EQ(g["outcome"], c.status == 3 ? "regression" : "undecided");
    EXPECT_NE(g["outcome_text"].get<std::string>().find(c.status == 3 ? "(exit 3)" : "(exit 4)"), std::string::npos);
    const json& k = g["comparisons"].back();
    EXPECT_EQ(k["baseline_name"], reference ? "sleep 0.01" : "job");
    EXPECT_EQ(k["change"], c.status == 3 ? "slower" : "undecided");
    EXPECT_EQ(k["regression"].get<bool>(), c.status == 3);
    EXPECT_GT(k["ratio"].get<double>(), c.status == 3 ? 2.0 : 0.0);
    if (c.status == 3) {
      EXPECT_LE(k["low"].get<double>(), k["ratio"].get<double>());
      EXPECT_GE(k["high"].get<double>(), k["ratio"].get<double>());
    } else {
      EXPECT_TRUE(k["low"].is_null());
    }
    // The baseline's side, beside the command's.
    const json& f = k["baseline_figures"];
    if (reference) {
      EXPECT_TRUE(k["sessions"].is_null());
      EXPECT_TRUE(g["differences"].empty());
      EXPECT_EQ(f["real"]["median"], j["results"][0]["real"]["median"]);
      EXPECT_EQ(f["user"]["mean"], j["results"][0]["user"]["mean"]);
      EXPECT_EQ(f["metric"]["runs"].get<int>(), 5);
      continue;
    }
    EXPECT_EQ(k["sessions"].get<int>(), 2);
    EXPECT_EQ(k["session_spread"].is_null(), c.status == 4);
    ASSERT_EQ(g["differences"].size(), 1U) << g["differences"];
    EXPECT_NE(g["differences"][0].get<std::string>().find("another host"), std::string::npos) << g["differences"];
    for (const char* figure : {"real", "metric"}) {
      SCOPED_TRACE(figure);
      EXPECT_EQ(f[figure]["runs"].get<int>(), 5);
      for (const char* x : {"min", "median", "mean", "stddev", "max"}) EXPECT_EQ(f[figure][x], saved[x]) << x;
    }
    EXPECT_EQ(f["user"]["mean"], b["results"][0]["user"]["mean"]);
    EXPECT_EQ(f["sys"]["max"], b["results"][0]["sys"]["max"]);
  }
}

}  // namespace velk_time_json_test
