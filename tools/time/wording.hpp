// The words and numbers of velk time's reports, shared by every exporter
// (text, the tables, HTML) so that each says the same thing the same way:
// times in a unit, ratios, intervals, p-values, verdicts, changes against a
// baseline.
#pragma once

#include "report.hpp"

#include <string>
#include <string_view>

namespace velk_cli {

// A time as the text and table reports show it: velk's printer's text
// ("1.24ms", "1.24us" when ascii) by default; with a unit asked
// (--time-unit), three decimals of it, none in nanoseconds, rounded up
// as velk's printer rounds, so that a time never reads less than it is:
// 1234567ns is "1.235ms" (velk::render_in).
[[nodiscard]] std::string time_text(velk::Span s, const Report& r);
// The number of time_text without its unit, for a table whose heading
// names it: "1.235".
[[nodiscard]] std::string time_number(velk::Span s, Time_unit unit);
// The unit's symbol: "ms", "μs" ("us" when ascii).
[[nodiscard]] std::string unit_symbol(Time_unit unit, bool ascii);

// A ratio as the reports show it: two decimals, more below 0.1 so that it
// keeps two significant digits: "1.98", "0.012".
[[nodiscard]] std::string fixed_ratio(double x);
// A ratio's 95% interval by its two ends: "1.60 to 2.50".  An interval of
// ratios is not symmetric about its estimate, so it is never shown as ±.
[[nodiscard]] std::string interval_text(const Ratio& r);
// A comparison's interval as its reports give it: "95% interval 1.60 to
// 2.50", or "no 95% interval from so few runs" where the series are too
// short for one (the widest would be below 95%).
[[nodiscard]] std::string interval_part(const Comparison& c);
// A ratio with its interval: "2.00 (95% interval 1.60 to 2.50)".
[[nodiscard]] std::string ratio_with_interval(const Ratio& r);
// A share as a percentage: "5%", "2.5%".
[[nodiscard]] std::string percent_text(double share);
// A quantile exactly: a count of nanoseconds, or one with a quarter or a
// half, as quantile's interpolation gives ("1500", "1500.25").
[[nodiscard]] std::string quantile_text(double x);
// "p < 0.001", "p = 0.043".
[[nodiscard]] std::string p_text(double p);
// "Mann–Whitney U test", with an ASCII hyphen when ascii.
[[nodiscard]] std::string test_name(bool ascii);
// " ± ", or " +- " when ascii: only for a mean and its standard deviation.
[[nodiscard]] std::string_view plus_minus(bool ascii);
// A command as reports name it: 'sleep 0.01', shown safely.
[[nodiscard]] std::string quoted(const Measured& m);

// A comparison's figures as the reports give them in parentheses: "95%
// interval 1.60 to 2.50; Mann–Whitney U test, p = 0.003".
[[nodiscard]] std::string figures_text(const Comparison& c, bool ascii);
// The verdict's first words: "'a' is the fastest", or, where the ratios go
// round in a circle, the command the others are shown against.
[[nodiscard]] std::string verdict_heading(const Report& r);
// What joins a ratio of the verdict to the other command's name: "times
// faster than", or "times the time of" when no command is the fastest.
[[nodiscard]] std::string_view verdict_relation(const Verdict& v);
// What a comparison finds: "a significant difference at the 5% level", "no
// significant difference at the 5% level", or too_few_text().
[[nodiscard]] std::string finding_text(const Comparison& c);
// What a comparison claims, after its figures: "" when its difference is
// significant, ": no significant difference at the 5% level", or ": too
// few runs to decide (...)".
[[nodiscard]] std::string claim_text(const Comparison& c);
// Why a comparison claims nothing: "too few runs to decide (4 or more on
// each side)".
[[nodiscard]] std::string too_few_text();
// A baseline comparison's finding: "slower", "faster", "no significant
// difference", "too few runs to decide (...)".
[[nodiscard]] std::string change_text(Baseline_comparison::Change c);
// "against the baseline 'base.json' (threshold 5%)".
// The gate's outcome in a word for a class ("pass", "regression",
// "undecided") and a sentence: a regression (exit 3) first, then too few
// runs or a command with no baseline (exit 4), else a pass.
struct Gate_outcome {
  std::string_view cls;
  std::string text;
};
[[nodiscard]] Gate_outcome gate_outcome(const Baseline_report& b);

// The rule of exit 3 against a baseline, as --help and the report state it.
[[nodiscard]] std::string threshold_rule_text(double threshold);
// "the baseline's 'x'" or, with --reference, "the reference 'x'".
[[nodiscard]] std::string compared_with(const Baseline_report& b, const std::string& name);
[[nodiscard]] std::string baseline_heading(const Baseline_report& b);
// A baseline comparison that is a regression: "slower beyond the threshold".
[[nodiscard]] std::string_view regression_text();
// A command that the baseline has no times for: "not in the baseline".
[[nodiscard]] std::string_view unmatched_text();
// Why the series ended early, for the command it ended at: "interrupted
// during run 3 (SIGTERM)", "stopped by run 2: exit status 1", "stopped at
// --max-time during run 4"; empty when it did not end there.
[[nodiscard]] std::string stop_text(const Report& r, std::size_t command);
// How a command's series went: "12 of 50 runs, after 2 warm-up runs;
// stopped by run 13: exit status 1".
[[nodiscard]] std::string series_text(const Report& r, std::size_t command);
// A command's parameters: "n = 1, m = a", shown safely; empty for none.
[[nodiscard]] std::string parameters_text(const Measured& m);
// "1 run", "12 runs".
[[nodiscard]] std::string runs_text(std::size_t n);
// "interrupted by SIGTERM", for the reports' summaries.
[[nodiscard]] std::string interrupted_text(int sig);
// The interrupt and what it left: "interrupted by SIGINT: the series is
// incomplete", or "...: no run completed" for a single run.
[[nodiscard]] std::string incomplete_text(const Report& r);
// "shell start-up (/bin/sh -c '', median) taken off each run: real 1.2ms,
// user 0.5ms, sys 0.6ms", for a report with shell_startup.
[[nodiscard]] std::string shell_startup_text(const Report& r);

}  // namespace velk_cli
