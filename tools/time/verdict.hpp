// What velk time's figures say, worked out once when the series is over:
// each command's statistics, which command is fastest and whether the
// others differ from it, how each compares with its baseline, and the
// warnings that a series may not be trusted.  The exporters only format
// what work_out leaves in the report.
#pragma once

#include "baseline.hpp"
#include "report.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velk_cli {

// The fastest of the commands that ran at least once and each other
// against it; none with fewer than two such commands.  The fastest is the
// one that no other's ratio to it (the Hodges–Lehmann estimate) puts
// below 1, found from the least median.
[[nodiscard]] std::optional<Verdict> verdict_of(const std::vector<Measured>& commands, Metric metric = Metric::real);

// The warnings a report carries, one sentence each:
// - outliers, by the modified z-score rule of `outliers`, only where they
//   change the summary: move the mean by more than outlier_mean_share of
//   the other runs' mean;
// - a first run more than twice as slow as the median of the others (at
//   least 3 runs): caches that were cold;
// - runs that failed;
// - a series of fewer than 10 runs, too short for its statistics (not for
//   a single run asked for as such).
inline constexpr double outlier_mean_share = 0.05;
[[nodiscard]] std::vector<std::string> warnings_of(const Report& r);

// Each command against its baseline: the entry of the same name, never one
// by its place; a command without one is `unmatched`, and decides nothing
// (work_out: exit 4).  The runs of one sitting do not show how sessions
// differ (load, frequency, caches, other tenants), so the 95% interval of
// the ratio and its p hold the spread between the baseline's sessions
// (the standard deviation of their log medians, at least `floor`; the floor
// alone with one session) beside the runs' own: the new runs against the
// sessions' centre.  Slower (faster) when that interval lies wholly above
// (below) 1, else no difference; a regression when slower and the
// estimate exceeds 1 + threshold.  Series too short for any interval to
// exclude anything (`decidable`) are undecided: no claim.
[[nodiscard]] Baseline_report compare_with_baseline(const std::vector<Measured>& commands,
                                                    const std::vector<Baseline_entry>& baseline, double threshold,
                                                    double floor = session_spread_floor,
                                                    Metric metric = Metric::real);

// The floor of the spread between sessions for each metric: 2% of real
// and of CPU time, 0.2% of an instruction count (which moves little with
// the load, and under valgrind by hundredths of a percent).  Measured with
// bench/time_gate_calibration.sh (MODES=spread) under its random load on
// every core it may use: the log medians of sessions of 20 runs of a
// ~20 ms loop, each its own velk process, move by 0.5-1% (standard
// deviation) in real and in CPU time alike.  The floor stands for what one
// session cannot tell about the next, with room above that for busier
// machines; it is bounded from above by what one session must still catch:
// with one session the interval's half-width is 1.96 sqrt(w^2 + 2 floor^2),
// which at 2% leaves a 10% regression slower beyond doubt (and past a 5%
// threshold) in nearly every trial, where 4% hid most of them; and a
// spread between sessions up to the floor keeps identical code from being
// called slower or faster in more than 5 trials in 100.
[[nodiscard]] constexpr double session_spread_floor_of(Metric m) noexcept {
  return m == Metric::instructions ? 0.002 : session_spread_floor;
}

// With --reference: each command but the first (the reference) against
// it, within the one sitting where they ran in turns; slower, faster, no
// difference and a regression as against a baseline, with the runs' own
// interval and rank test.
[[nodiscard]] Baseline_report compare_with_reference(const std::vector<Measured>& commands, double threshold,
                                                     Metric metric = Metric::real);

// Everything a report says beyond its runs, in one place: each command's
// statistics, the verdict, the comparison with `baseline` (when given; a
// regression or an undecided comparison sets the exit status, if nothing
// else has) and the warnings, before those the series already carries.
void work_out(Report& r, const std::optional<std::vector<Baseline_entry>>& baseline, const std::string& baseline_file,
              double threshold);

}  // namespace velk_cli
