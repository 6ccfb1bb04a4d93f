// The text, table, CSV and JSON exporters on a recorded report: times in a
// unit asked, each markup's rows, CSV quoting, the JSON schema and figures,
// intervals and signals in every format.
#include "build_paths.hpp"
#include "exporters.hpp"
#include "schema_check.hpp"
#include "time_test_support.hpp"
#include "wording.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <csignal>
#include <cstdint>
#include <fstream>
#include <limits>
#include <regex>
#include <string>
#include <vector>

namespace exporters_test {

using namespace time_test;

// Feeds reports to the exporters and checks what comes out, partly as exact text and partly by
// reading it back. The CSV goes through csv_rows and the JSON through a parser and a schema
// checker, so quoting and escaping are tested from the reader's side as well as in the raw text.
// Each test makes its own report, either filled in by hand or taken from recorded_report() and
// sometimes altered, so the tests share no state and can run in any order.
std::vector<std::vector<std::string>> csv_rows(const std::string& text) {
  // One row with one empty field stands ready, so back() is valid from the first character on.
  // Empty text therefore reads as one row holding one empty field.
  std::vector<std::vector<std::string>> rows(1, std::vector<std::string>(1));
  bool quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      // A doubled quote must be tried before a closing one, and its second half skipped. Otherwise
      // "a ""b""" would end at the first inner quote and lose the quotes that belong to the name.
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        rows.back().back() += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        rows.back().back() += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      rows.back().emplace_back();
    } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      ++i;
      // The line end after the last record opens no row, else the row count would be one too high.
      // A newline without its carriage return is not a line end here: it falls through and becomes
      // part of the field.
      if (i + 1 < text.size()) rows.emplace_back(1);
    } else {
      rows.back().back() += c;
    }
  }
  return rows;
}


// --time-unit: thousandths of the unit, rounded up as velk's printer
// rounds, so that no time reads less than it is, up to the longest span.
TEST(CliExportTest, TimesInAUnitAskedNeverReadLess) {
  using velk_cli::Time_unit;
  constexpr std::uint64_t top = std::numeric_limits<std::uint64_t>::max();
  struct Case {
    std::uint64_t ns;
    Time_unit unit;
    const char* text;
  };
  // 1234001 ns is 1234.001 thousandths of a millisecond and goes up to 1.235, while 1234000 is
  // exact and stays 1.234. Rounding may carry into the whole part, as 59.999999999 s gives 60.000.
  // The rows with top guard against overflow: adding a divisor less one before dividing would wrap
  // around there.
  const Case cases[] = {
      {1234567, Time_unit::ms, "1.235"},  {1234000, Time_unit::ms, "1.234"},
      {1234001, Time_unit::ms, "1.235"},  {0, Time_unit::s, "0.000"},
      {1, Time_unit::s, "0.001"},         {999, Time_unit::us, "0.999"},
      {1000, Time_unit::us, "1.000"},     {59999999999, Time_unit::s, "60.000"},
      {top, Time_unit::ns, "18446744073709551615"},
      {top, Time_unit::us, "18446744073709551.615"},
      {top, Time_unit::s, "18446744073.710"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ns);
    EXPECT_EQ(velk_cli::time_number(velk::Span{c.ns}, c.unit), c.text);
  }
  velk_cli::Report r;
  r.time_unit = Time_unit::us;
  EXPECT_EQ(velk_cli::time_text(velk::Span{1500}, r), "1.500μs");
  r.ascii = true;
  EXPECT_EQ(velk_cli::time_text(velk::Span{1500}, r), "1.500us");
  // With no unit asked, the printer picks the unit and drops the trailing zeros, so 1.500us
  // becomes 1.5us. The ASCII spelling still applies.
  r.time_unit = Time_unit::automatic;
  EXPECT_EQ(velk_cli::time_text(velk::Span{1500}, r), "1.5us");
}

// The Markdown, AsciiDoc and Org mode tables: the same rows, each in its
// markup, a name's '|' kept from splitting its row, units in the headings
// when one is asked.
TEST(CliExportTest, TablesInEachMarkup) {
  velk_cli::Report r;
  // The first four times have median and mean 2500 ns. Their deviation is the sample's, dividing
  // by 3 and not 4: the root of 5000000 / 3 is about 1291 ns, shown as 1.291. The bar in the first
  // name is what each markup has to escape.
  r.commands = {measured("a|b", {1000, 2000, 3000, 4000}), measured("c", {10000, 20000, 30000, 40000})};
  r.runs = 4;
  r.verdict = velk_cli::verdict_of(r.commands);
  r.time_unit = velk_cli::Time_unit::us;
  const std::string md = velk_cli::markdown_report(r);
  EXPECT_TRUE(md.starts_with("| Command | Runs | Median [μs] | Mean ± σ [μs] | Min [μs] | Max [μs] | Relative |\n"
                             "|:---|---:|---:|---:|---:|---:|---:|\n"
                             "| a\\|b | 4 | 2.500 | 2.500 ± 1.291 | 1.000 | 4.000 | 1.00 |\n"))
      << md;
  const std::string adoc = velk_cli::asciidoc_report(r);
  EXPECT_TRUE(adoc.starts_with("[cols=\"<,>,>,>,>,>,>\",options=\"header\"]\n|===\n"
                               "|Command |Runs |Median [μs] |Mean ± σ [μs] |Min [μs] |Max [μs] |Relative\n"
                               "\n|`+a\\|b+`\n|4\n|2.500\n"))
      << adoc;
  EXPECT_NE(adoc.find("\n|===\n\n`+a\\|b+` is the fastest."), std::string::npos) << adoc;
  const std::string org = velk_cli::orgmode_report(r);
  EXPECT_TRUE(org.starts_with("| Command | Runs | Median [μs] | Mean ± σ [μs] | Min [μs] | Max [μs] | Relative |\n"
                              "|---+---+---+---+---+---+---|\n"
                              "| =a\\vert{}b= | 4 | 2.500 | "))
      << org;
  // Every row of a table has as many cells as its heading.
  for (const std::string* table : {&md, &org}) {
    // Counting stops at the first line that does not begin with a bar, so the text below the table
    // is left out. Four rows are the heading, the rule and two commands. AsciiDoc is not checked
    // this way, as it puts each cell of a command on its own line.
    std::size_t rows = 0;
    for (std::size_t at = 0; at < table->size() && (*table)[at] == '|'; ++rows) {
      const std::size_t end = table->find('\n', at);
      const std::string line = table->substr(at, end - at);
      std::size_t bars = 0;
      // A bar after a backslash is part of a name. Seven cells need eight bars, one before each
      // and one to close.
      for (std::size_t i = 0; i < line.size(); ++i) bars += line[i] == '|' && (i == 0 || line[i - 1] != '\\');
      // Org mode's rule joins its columns with plus signs and would count only two bars.
      // Markdown's rule begins with "|:" and so is counted like the other rows.
      if (!line.starts_with("|---")) {
        EXPECT_EQ(bars, 8U) << line;
      }
      at = end + 1;
    }
    EXPECT_EQ(rows, 4U) << *table;
  }
}

TEST(CliExportTest, CsvRowsHoldEveryFieldAndQuotesAreDoubled) {
  const velk_cli::Report r = recorded_report();
  const std::string csv = velk_cli::csv_report(r);
  const auto rows = csv_rows(csv);
  ASSERT_EQ(rows.size(), 4U) << csv;
  // A column index found in the heading means the same field in another row only if the rows are
  // equally long.
  for (const auto& row : rows) EXPECT_EQ(row.size(), rows[0].size()) << csv;
  EXPECT_EQ(rows[1][0], "a \"quoted\", name");
  EXPECT_NE(csv.find("\"a \"\"quoted\"\", name\""), std::string::npos) << csv;
  EXPECT_EQ(rows[3][0], "never ran");
  EXPECT_EQ(rows[3][1], "0");
  const auto column = [&](std::string_view name) {
    // A name missing from the heading gives rows[0].size(), one past the last field. This is what
    // the assertion on q3_ns rules out before that index is used.
    return static_cast<std::size_t>(std::find(rows[0].begin(), rows[0].end(), name) - rows[0].begin());
  };
  ASSERT_LT(column("q3_ns"), rows[0].size());
  // For 10, 20, 30, 40 and 50 ns the upper quartile lies at position 0.75 * 4 = 3, counted from 0,
  // which is 40.
  EXPECT_EQ(rows[1][column("q3_ns")], "40");
  EXPECT_EQ(rows[2][column("q1_ns")], "110");
  EXPECT_EQ(rows[3][column("interrupted_by")], "SIGTERM");
  EXPECT_EQ(rows[3][column("parameter_n")], "1");
}

TEST(CliExportTest, JsonFollowsTheSchema) {
  std::ifstream in{std::string{velk_test::build::source_dir} + "/tools/time/report.schema.json"};
  // The parser throws on empty input, so a schema that cannot be opened fails the test here
  // instead of passing everything.
  const velk_test::Schema_check schema(nlohmann::json::parse(in));
  const velk_cli::Report r = recorded_report();
  const auto j = nlohmann::json::parse(velk_cli::json_report(r));
  const auto errors = schema.errors(j);
  EXPECT_TRUE(errors.empty()) << testing::PrintToString(errors);
  // Each figure as the library's statistics give it, by velk time's
  // conventions (interpolated quantiles, a sample's deviation).
  const auto& a = j["results"][0]["real"];
  const std::vector<velk::Span> times{velk::Span{10}, velk::Span{20}, velk::Span{30}, velk::Span{40}, velk::Span{50}};
  // The expected figures are worked out by the library from the same five times, so a change in
  // its rounding needs no edit here, but an exporter that goes its own way is caught.
  const velk::Summary s = velk::summarize(times, velk::sample_conventions);
  ASSERT_TRUE(a.contains("q1") && a.contains("q3")) << a;
  EXPECT_EQ(a.at("q1").get<double>(), velk::quantile_ns(times, 0.25, velk::Quantile_rule::interpolated));
  EXPECT_EQ(a.at("q3").get<double>(), velk::quantile_ns(times, 0.75, velk::Quantile_rule::interpolated));
  EXPECT_EQ(a.at("median").get<std::uint64_t>(), velk::Span::to_uint64_ns(*s.quantile(0.5)));
  EXPECT_EQ(a.at("stddev").get<std::uint64_t>(), velk::Span::to_uint64_ns(s.stddev));
  EXPECT_EQ(a.at("mean").get<std::uint64_t>(), velk::Span::to_uint64_ns(s.mean));
  EXPECT_EQ(j["results"][0]["name"].get<std::string>(), "a \"quoted\", name");
  // A command without runs has null for its times, not an object of zeros that could be taken for
  // measurements.
  EXPECT_TRUE(j["results"][2]["real"].is_null());
  EXPECT_TRUE(j["interrupted"].get<bool>());
  EXPECT_EQ(j["interrupted_by"].get<std::string>(), "SIGTERM");
  EXPECT_FALSE(j["complete"].get<bool>());
  EXPECT_EQ(j["stopped"]["reason"].get<std::string>(), "interrupted");
  EXPECT_EQ(j["baseline"]["comparisons"][0]["change"].get<std::string>(), "slower");

  // The checker itself catches what is missing or out of place.
  auto broken = j;
  // Three separate faults, one error each: a required key removed, a count below zero and a key
  // the schema does not know. Without this, a checker that accepted everything would make the
  // empty error list above meaningless.
  broken["results"][0]["real"].erase("q3");
  broken["results"][1]["runs"] = -1;
  broken["surprise"] = 1;
  EXPECT_EQ(schema.errors(broken).size(), 3U) << testing::PrintToString(schema.errors(broken));

  // Text that is not UTF-8 becomes U+FFFD; control characters are escaped.
  velk_cli::Report odd = recorded_report();
  odd.commands[0].command.name = "a\xff\n\x01";
  const std::string text = velk_cli::json_report(odd);
  EXPECT_NE(text.find("\"a\xef\xbf\xbd\\n\\u0001\""), std::string::npos) << text;
  // Reading it back matters too: the parser refuses invalid UTF-8, so a raw 0xff byte would make
  // the whole document unreadable.
  EXPECT_EQ(nlohmann::json::parse(text)["results"][0]["name"].get<std::string>(), "a\xef\xbf\xbd\n\x01");
}

TEST(CliExportTest, IntervalsByTheirEndsAndTheSignalInEveryFormat) {
  const velk_cli::Report r = recorded_report();
  const std::string text = velk_cli::text_report(r, 80);
  const std::string markdown = velk_cli::markdown_report(r);
  for (const std::string* out : {&text, &markdown}) {
    // A ± only for means: never after a ratio.
    EXPECT_EQ(out->find(" times faster than 'a") , std::string::npos);
    EXPECT_NE(out->find("95% interval "), std::string::npos) << *out;
    EXPECT_NE(out->find("SIGTERM"), std::string::npos) << *out;
  }
  EXPECT_NE(text.find("'a \"quoted\", name' is the fastest:\n  "), std::string::npos) << text;
  // Matches a bare number, a plus-minus sign in either spelling, another bare number and an
  // opening parenthesis. A mean with its deviation does not match, since a unit follows the number
  // in the text report and no parenthesis follows in the table.
  const std::regex ratio_then_pm{R"([0-9]\.[0-9]+ (±|\+-) [0-9]\.[0-9]+ \()"};
  EXPECT_FALSE(std::regex_search(text, ratio_then_pm)) << text;
  EXPECT_FALSE(std::regex_search(markdown, ratio_then_pm)) << markdown;
}

}  // namespace exporters_test
