// The words that velk time's text and Markdown reports share, so that the
// two say the same thing the same way.
#pragma once

#include "report.hpp"

#include <string>
#include <string_view>

namespace velk_cli {

// A time as the text and table reports show it: velk's printer's text
// ("1.24ms", "1.24us" when ascii) by default; with a unit asked
// (--time-unit), three decimals of it, none in nanoseconds, rounded up
// as velk's printer rounds, so that a time never reads less than it is:
// 1234567ns is "1.235ms".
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
// Why the series ended early, for the command it ended at: "interrupted
// during run 3 (SIGTERM)", "stopped by run 2: exit status 1", "stopped at
// --max-time during run 4"; empty when it did not end there.
[[nodiscard]] std::string stop_text(const Report& r, std::size_t command);
// "interrupted by SIGTERM", for the reports' summaries.
[[nodiscard]] std::string interrupted_text(int sig);

}  // namespace velk_cli
