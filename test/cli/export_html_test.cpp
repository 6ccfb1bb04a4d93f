// The HTML exporter and its kit: outside text escaped everywhere, each part
// of the report on the page, a long series kept to a page, axis labels that
// read back to their ticks.
#include "exporters.hpp"
#include "time_test_support.hpp"
#include "wording.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

namespace export_html_test {

using namespace time_test;

std::size_t occurrences(const std::string& text, std::string_view what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(CliHtmlTest, OutsideTextIsEscapedEverywhere) {
  struct Case {
    std::string_view text, escaped;
  };
  const Case cases[] = {
      {"plain", "plain"},
      {"a & b", "a &amp; b"},
      {"<script>", "&lt;script&gt;"},
      {R"(say "hi" & 'bye')", "say &quot;hi&quot; &amp; &#39;bye&#39;"},
      {"&amp;", "&amp;amp;"},  // already escaped text is text too
      {"μs", "μs"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(velk_cli::html_escaped(c.text), c.escaped);
  }

  // Whatever came from outside, in every place the page shows it: command
  // lines (title, headings, tables, plot titles), parameters, the
  // baseline's file and names, warnings.
  velk_cli::Report r = recorded_report();
  const std::string attack = "echo '<script>alert(1)</script>'";
  r.commands[0].command.name = attack;
  r.commands[1].command.parameters = {{"n", "<img src=x onerror=alert(2)>", std::nullopt}};
  r.baseline->file = "<b>base</b>.json";
  r.baseline->comparisons.at(0).baseline_name = "<i>b</i>";
  r.warnings = {"'" + attack + "': <u>warned</u>"};
  const std::string html = velk_cli::html_report(r);
  for (const std::string_view raw : {"<script", "<img", "<b>", "<i>", "<u>"}) {
    EXPECT_EQ(html.find(raw), std::string::npos) << raw << "\n" << html;
  }
  EXPECT_GE(occurrences(html, "echo &#39;&lt;script&gt;alert(1)&lt;/script&gt;&#39;"), 4U) << html;
  EXPECT_NE(html.find("&lt;img src=x onerror=alert(2)&gt;"), std::string::npos);
  EXPECT_NE(html.find("&lt;b&gt;base&lt;/b&gt;.json"), std::string::npos);
  EXPECT_NE(html.find("&lt;i&gt;b&lt;/i&gt;"), std::string::npos);
  EXPECT_NE(html.find("&lt;u&gt;warned&lt;/u&gt;"), std::string::npos);
}

TEST(CliHtmlTest, ThePageHoldsEachPartOfTheReport) {
  const velk_cli::Report r = recorded_report();
  const std::string html = velk_cli::html_report(r);
  EXPECT_TRUE(html.starts_with("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">")) << html;
  EXPECT_TRUE(html.ends_with("</html>\n"));
  // The two commands that ran have their three plots; the one that never
  // ran, its section and why.
  for (const std::string_view plot : {"<svg class=\"box-plot\"", "<svg class=\"histogram\"", "<svg class=\"series\""}) {
    EXPECT_EQ(occurrences(html, plot), 2U) << plot;
  }
  EXPECT_EQ(occurrences(html, "<section class=\"command\""), 3U);
  EXPECT_EQ(occurrences(html, "role=\"img\""), 6U);
  EXPECT_NE(html.find("cannot run &#39;never&#39;: No such file or directory"), std::string::npos) << html;
  // The verdict as the text report words it, one row for the other command.
  EXPECT_NE(html.find("&#39;a &quot;quoted&quot;, name&#39; is the fastest:"), std::string::npos) << html;
  const auto verdict = html.substr(html.find("<table class=\"verdict\">"));
  EXPECT_EQ(occurrences(verdict.substr(0, verdict.find("</table>")), "<tr data-command="), 1U) << verdict;
  // The baseline's runs drawn beside the series compared with them.
  EXPECT_NE(html.find("<table class=\"baseline\">"), std::string::npos);
  EXPECT_EQ(occurrences(html, "<g class=\"baseline\">"), 1U);
  EXPECT_NE(html.find("<p class=\"interrupted\">interrupted by SIGTERM: the series is incomplete.</p>"),
            std::string::npos);
  EXPECT_NE(html.find("<li>a warning</li>"), std::string::npos);
  // Nothing to fetch, nothing to run.
  for (const std::string_view outside : {"<script", "<link", "src=", "@import", "url("}) {
    EXPECT_EQ(html.find(outside), std::string::npos) << outside;
  }
}

// The rows of a table of the page, from the first `<table class="against">`
// after `from`: each <tr> as its text.
std::vector<std::string> against_rows(const std::string& html, std::size_t from = 0) {
  const auto start = html.find("<table class=\"against\">", from);
  if (start == std::string::npos) return {};
  const std::string table = html.substr(start, html.find("</table>", start) - start);
  std::vector<std::string> rows;
  for (auto at = table.find("<tr"); at != std::string::npos; at = table.find("<tr", at + 1)) {
    rows.push_back(table.substr(at, table.find("</tr>", at) - at));
  }
  return rows;
}

TEST(CliHtmlTest, EachComparedCommandShowsItsBaselinesFiguresBesideItsOwn) {
  // 'b' (100 to 140 ns) against its baseline (50 to 53 ns), which holds
  // real times only.
  velk_cli::Report r = recorded_report();
  r.baseline->comparisons.at(0).sessions = 3;
  r.baseline->differences = {"another host: \"here\", the baseline's \"<there>\""};
  const std::string html = velk_cli::html_report(r);
  EXPECT_EQ(occurrences(html, "<table class=\"against\">"), 1U);  // the one command compared
  const auto section = html.find("<section class=\"command\" data-command=\"1\">");
  ASSERT_NE(section, std::string::npos);
  const auto rows = against_rows(html, section);
  ASSERT_EQ(rows.size(), 7U);  // the heading, then a pair for each of real, user and sys
  const auto has = [](const std::string& row, std::string_view cell) {
    return row.find("<td class=\"n\">" + std::string{cell} + "</td>") != std::string::npos;
  };
  const std::string& ours = rows[1];
  const std::string& theirs = rows[2];
  EXPECT_NE(ours.find("data-figure=\"real\""), std::string::npos) << ours;
  // runs, mean, σ, median, min, max of each side.
  for (const char* cell : {"5", "120ns", "100ns", "140ns"}) EXPECT_TRUE(has(ours, cell)) << cell << "\n" << ours;
  EXPECT_NE(theirs.find("<tr class=\"baseline\" data-figure=\"real\"><td>the baseline</td>"), std::string::npos) << theirs;
  for (const char* cell : {"4", "52ns", "50ns", "53ns"}) EXPECT_TRUE(has(theirs, cell)) << cell << "\n" << theirs;
  for (const char* cell : {"100ns", "140ns", "120ns"}) EXPECT_FALSE(has(theirs, cell)) << cell << "\n" << theirs;
  // The ratio and its interval beside the pair compared.
  const auto& k = r.baseline->comparisons.at(0).comparison;
  EXPECT_NE(ours.find("rowspan=\"2\">" + velk_cli::fixed_ratio(k.ratio.estimate) + "</td>"), std::string::npos) << ours;
  EXPECT_NE(ours.find("rowspan=\"2\">" + velk_cli::interval_text(k.ratio) + "</td>"), std::string::npos) << ours;
  EXPECT_NE(rows[4].find("not in the baseline"), std::string::npos) << rows[4];
  // Its sessions, and how the baseline was taken otherwise.
  EXPECT_NE(html.find("the baseline holds 3 sessions"), std::string::npos);
  EXPECT_NE(html.find("<ul class=\"differences\">\n<li>another host: &quot;here&quot;, the baseline&#39;s "
                      "&quot;&lt;there&gt;&quot;</li>\n</ul>"),
            std::string::npos)
      << html;
}

TEST(CliHtmlTest, AgainstTheReferenceEachMetricIsTheReferences) {
  // Instructions counted, the reference first: its counts and times beside
  // the other command's, the counts as counts.
  velk_cli::Report r;
  r.commands = {measured("ref", {1000, 1100, 1200, 1300, 1400}), measured("new", {2000, 2100, 2200, 2300, 2400})};
  for (std::size_t i = 0; i < 5; ++i) {
    r.commands[0].runs[i].instructions = 7000 + i;
    r.commands[1].runs[i].instructions = 9000 + 2 * i;
    r.commands[0].runs[i].user = 500;
  }
  r.runs = 5;
  r.reference = true;
  r.metric = velk_cli::Metric::instructions;
  r.method = "valgrind-callgrind";
  velk_cli::work_out(r, std::nullopt, "", 0.05);
  const std::string html = velk_cli::html_report(r);
  EXPECT_EQ(occurrences(html, "<table class=\"against\">"), 1U);
  const auto rows = against_rows(html);
  ASSERT_EQ(rows.size(), 9U);  // real, user, sys, instructions
  EXPECT_NE(rows[0].find("<th>times the reference's</th>"), std::string::npos) << rows[0];
  EXPECT_NE(rows[2].find("<td class=\"n\">1.2μs</td>"), std::string::npos) << rows[2];  // the reference's median
  EXPECT_NE(rows[4].find("<td class=\"n\">500ns</td>"), std::string::npos) << rows[4];
  EXPECT_NE(rows[7].find("data-figure=\"instructions\""), std::string::npos) << rows[7];
  EXPECT_NE(rows[7].find("<td class=\"n\">9004</td>"), std::string::npos) << rows[7];
  EXPECT_NE(rows[8].find("<td class=\"n\">7002</td>"), std::string::npos) << rows[8];
  EXPECT_EQ(rows[8].find("ns</td>"), std::string::npos) << rows[8];
  EXPECT_NE(rows[7].find(velk_cli::fixed_ratio(r.baseline->comparisons.at(0).comparison.ratio.estimate)),
            std::string::npos);
  EXPECT_NE(rows[1].find("not compared"), std::string::npos) << rows[1];
  EXPECT_EQ(html.find("sessions"), std::string::npos);  // one sitting
}

TEST(CliHtmlTest, ALongSeriesStaysAPage) {
  // 100000 runs, 2000 of them far out: every run is in the picture, but
  // not one element a run.
  Counts real;
  for (std::uint64_t i = 0; i < 100000; ++i) real.push_back(i % 50 == 7 ? 900'000'000 : 1'000'000 + i % 100 * 1000);
  velk_cli::Report r;
  r.commands = {measured("long", real)};
  r.runs = real.size();
  const std::string html = velk_cli::html_report(r);
  EXPECT_LT(html.size(), 400'000U);
  EXPECT_EQ(occurrences(html, "<circle class=\"run\""), 0U);
  EXPECT_EQ(occurrences(html, "<circle class=\"outlier\""), 2000U);  // box plot and series, 1000 each
  EXPECT_NE(html.find("the first 1000 of its 2000 outliers ringed"), std::string::npos);
}

TEST(CliHtmlTest, AxisLabelsReadBackToTheirTicks) {
  // Edges that the rounding-up printer would show higher than they are.
  struct Label {
    std::uint64_t ns;
    std::string_view text;
  };
  const Label labels[] = {
      {0, "0ns"}, {999, "999ns"}, {1500, "1.5μs"}, {10200, "10.2μs"}, {10240, "10.24μs"}, {10250, "10.25μs"},
      {1'000'001, "1.000001ms"}, {5'400'000'000'000, "1h30min"}, {60'000'000'001, "1min0.000000001s"},
  };
  for (const auto& l : labels) {
    SCOPED_TRACE(l.ns);
    EXPECT_EQ(velk_cli::edge_text(l.ns), l.text);
  }

  constexpr std::uint64_t top = std::numeric_limits<std::uint64_t>::max();
  struct Range {
    std::uint64_t low, high;
  };
  const Range ranges[] = {
      {0, 0},           {1, 1},          {0, 7},          {10'240, 10'290},         {999, 1001},
      {13'600'000, 24'600'000},          {999'999'999, 1'000'000'001},            {59'900'000'000, 61'000'000'000},
      {3'600'000'000'000, 5'400'000'000'000}, {1, 86'400'000'000'000},            {top - 10, top - 1},
      {0, top - 1},
  };
  for (const auto& c : ranges) {
    SCOPED_TRACE(std::to_string(c.low) + " " + std::to_string(c.high));
    const auto ticks = velk_cli::axis_ticks(c.low, c.high, 6);
    ASSERT_GE(ticks.size(), 2U);
    EXPECT_LE(ticks.size(), 7U);
    EXPECT_LE(ticks.front(), c.low);
    EXPECT_GE(ticks.back(), c.high);
    for (std::size_t i = 1; i < ticks.size(); ++i) {
      EXPECT_LT(ticks[i - 1], ticks[i]);
      // One step throughout, but where the last is cut at the longest span.
      if (i + 1 < ticks.size()) {
        EXPECT_EQ(ticks[i] - ticks[i - 1], ticks[1] - ticks[0]);
      }
    }
    for (const std::uint64_t t : ticks) {
      const auto back = velk::Span::of_string(velk_cli::edge_text(t));
      ASSERT_TRUE(back) << velk_cli::edge_text(t);
      EXPECT_EQ(velk::Span::to_uint64_ns(*back), t) << velk_cli::edge_text(t);
    }
  }
}

// A scan's values on the plot's axis: by their numbers where every value
// is one (1, 2 and 10 ms apart as they are), else evenly, in order.
TEST(CliHtmlTest, AScanPlacesItsValuesByTheirNumbers) {
  const auto xs = [](std::vector<velk_cli::Parameter> values) {
    velk_cli::Report r;
    for (std::size_t i = 0; i < values.size(); ++i) {
      r.commands.push_back(measured("c" + std::to_string(i), {1000, 2000, 3000}));
      r.commands.back().command.parameters = {values[i]};
    }
    r.runs = 3;
    const std::string page = velk_cli::html_report(r);
    std::vector<double> out;
    const std::regex point{"<circle class=\"point\" cx=\"([0-9.]+)\""};
    for (std::sregex_iterator i{page.begin(), page.end(), point}, end; i != end; ++i) out.push_back(std::stod((*i)[1]));
    return out;
  };
  const auto numeric = xs({{"n", "1", 1.0}, {"n", "2", 2.0}, {"n", "10", 10.0}});
  ASSERT_EQ(numeric.size(), 3U);
  EXPECT_NEAR((numeric[1] - numeric[0]) * 8, numeric[2] - numeric[1], 1);  // 1 apart, then 8
  const auto text = xs({{"n", "1", 1.0}, {"n", "b", std::nullopt}, {"n", "10", 10.0}});
  ASSERT_EQ(text.size(), 3U);
  EXPECT_NEAR(text[1] - text[0], text[2] - text[1], 0.2);  // evenly: not every value is a number
}

}  // namespace export_html_test
