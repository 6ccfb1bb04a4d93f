// What velk time found: the runs of each command and everything worked out
// from them once (each command's statistics, the verdict, the baseline
// comparison and the warnings, see work_out in verdict.hpp).  Every
// exporter (text, JSON, the tables, CSV, HTML) only formats it; none of
// them reads the options or computes a figure.
#pragma once

#include "outcome.hpp"
#include "statistics.hpp"
#include "plan.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velk_cli {

using velk::Rank_test;
using velk::Ratio;

// What the verdict and the baseline's gate compare (--metric): the real
// time; the CPU time of the run's process tree (user + system, from wait4's
// usage of the run and of what it left behind); or the user-space
// instructions its processes retired.
enum class Metric { real, cpu, instructions };
[[nodiscard]] const char* metric_name(Metric m) noexcept;

// One command of the invocation and its measured runs.
struct Measured {
  Planned command;
  std::vector<Run> runs;       // the measured runs, in the order they ran
  std::uint64_t started = 0;   // runs started, warm-up runs included
  std::uint64_t failed = 0;    // measured runs that failed
  std::uint64_t left_behind = 0;  // runs that left processes running in their group, ended by velk
  std::optional<Run> first_failure;
  std::string error;           // why it could not be started, if it could not
  Statistics statistics;       // of the runs, worked out once they are all in (work_out)
  // Of the values of the report's metric (values(metric)): times in ns, or
  // counts of instructions held as spans of as many ns (work_out).
  Figures metric_figures;
  // With --metric instructions: the least, median and greatest count (work_out).
  struct Counted {
    std::uint64_t min = 0, median = 0, max = 0;
  };
  std::optional<Counted> instructions;

  // One figure of every run, in order.
  [[nodiscard]] std::vector<std::uint64_t> real() const;
  [[nodiscard]] std::vector<std::uint64_t> user() const;
  [[nodiscard]] std::vector<std::uint64_t> sys() const;
  [[nodiscard]] std::uint64_t max_rss_bytes() const;
  // The metric of every run, in order.
  [[nodiscard]] std::vector<std::uint64_t> values(Metric m) const;
};

// The level at which a difference counts as significant.
inline constexpr double significance_level = 0.05;

// The least runs on each side for which a comparison at 95% can claim
// anything (velk::least_runs_each), worked out once.
[[nodiscard]] std::size_t least_runs_to_decide();

// How one command's real times compare with another's: `ratio` is how many
// times longer it takes, with its 95% interval, and `test` the Mann–Whitney
// U test of the two series.  `decidable` says whether the two series are
// long enough for that interval to leave anything out at all (see
// velk::decidable); when they are not, nothing is claimed.
struct Comparison {
  std::size_t command = 0;  // the one compared
  Ratio ratio;
  Rank_test test;
  bool decidable = true;
  // Against a baseline: how the spread between sessions came into the
  // interval and p ("" within one session, where `test` is the rank test).
  std::string across_sessions{};
  [[nodiscard]] bool significant() const { return decidable && test.p < significance_level; }
};

// Which command was fastest and how each other one compares with it: the
// fastest is the one that each other's ratio to it is at least 1 (the same
// estimate that the ratios show), so that no ratio says it is slower.
// Ratios of three or more commands can go round in a circle (a faster
// than b, b than c, c than a); then none is the fastest (`ordered` is
// false) and the others are shown against the least median.
struct Verdict {
  std::size_t fastest = 0;
  bool ordered = true;
  std::vector<Comparison> others;  // each other command that ran, against the fastest
};

// A command against its saved baseline: `comparison.ratio` is its time
// over the baseline's.
struct Baseline_comparison {
  Comparison comparison;
  std::string comparison_name;  // the command's own name
  std::string baseline_name;
  std::size_t baseline_runs = 0;
  std::vector<std::uint64_t> baseline_real;  // the baseline's real times, as saved, to draw beside the new ones; none when it holds none
  Figures baseline_figures;                  // of baseline_real
  std::vector<std::size_t> baseline_outliers;  // of baseline_real
  // The rest of the baseline's figures, beside the command's own: of its
  // user and system times where it holds them, and of the values compared
  // (the metric's, as Measured::metric_figures).
  std::optional<Figures> baseline_user, baseline_sys;
  Figures baseline_metric;
  enum class Change { same, faster, slower, undecided } change = Change::same;
  // Slower (the whole interval above 1) and by its estimate more than
  // 1 + threshold times the baseline's time: exit 3.
  bool regression = false;
  std::size_t sessions = 1;     // the baseline's sessions the spread between them came from
  double session_spread = 0;    // that spread (the standard deviation of a session's log time), or its floor
  bool spread_is_floor = true;  // the floor stood in for what the sessions show, or more than they show
};

struct Baseline_report {
  std::string file;  // the baseline's, or with `reference` the reference's name
  bool reference = false;  // --reference: each command against the reference, run in the same sitting
  double threshold = 0.05;
  std::vector<Baseline_comparison> comparisons;
  std::vector<std::string> unmatched;  // commands that the baseline has no times for
  std::vector<std::string> differences;  // how the baseline's latest session was taken otherwise (provenance)
};

// Where and why a series stopped before its end.
struct Stop {
  enum class Reason { failure, interrupted, max_time } reason = Reason::failure;
  std::size_t command = 0;
  std::uint64_t run = 0;  // the command's run, from 1, warm-up runs first
  // When: during (or before) that run, or during the command's --cleanup.
  enum class During { run, cleanup } during = During::run;
};

struct Report {
  std::vector<Measured> commands;
  Metric metric = Metric::real;  // of the verdict and the baseline's comparison
  bool reference = false;  // --reference: the first command is the reference, the gate against it
  std::string method = "clock";  // how the metric was counted: "clock", "wait4", or the instruction counter's
  // Where and when the series was taken (provenance.hpp), as JSON text; ""
  // when it was not asked for (it hashes the executables).
  std::string provenance;
  std::optional<std::uint64_t> runs;  // each command's runs, as asked or as chosen by time; none before known
  bool chosen_by_time = false;
  std::uint64_t warmup = 0;
  bool shuffled = false;
  std::optional<std::uint64_t> seed;  // with --shuffle
  std::optional<std::uint64_t> timeout_ns, max_time_ns;
  bool ascii = false;      // text and Markdown in ASCII only
  Time_unit time_unit = Time_unit::automatic;  // of the text and table reports' times
  bool histogram = false;  // draw (text) or list (JSON) the real times' histogram
  std::optional<Stop> stop;
  std::optional<std::size_t> first_failure;  // the command whose failure velk exits with
  int interrupted_by = 0;                    // the signal that ended the series, if one did
  int status = 0;
  // With --shell: the medians of the shell's start-up, taken off each run.
  std::optional<Run> shell_startup;
  std::optional<Verdict> verdict;
  std::optional<Baseline_report> baseline;
  std::vector<std::string> warnings;

  // One command, one run asked: the one-line report of that run.
  [[nodiscard]] bool single() const { return commands.size() == 1 && runs && *runs == 1 && warmup == 0; }
  // Every command ran every run it was to run.
  [[nodiscard]] bool complete() const;
};

}  // namespace velk_cli
