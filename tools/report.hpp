// What velk time found: the one description of a result that every
// exporter (text, JSON, Markdown, CSV) writes out in its own format.
#pragma once

#include "runner.hpp"
#include "series.hpp"
#include "time_options.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velk_cli {

// One command of the invocation and its measured runs.
struct Measured {
  Planned command;
  std::vector<Run> runs;       // the measured runs, in the order they ran
  std::uint64_t started = 0;   // runs started, warm-up runs included
  std::uint64_t failed = 0;    // measured runs that failed
  std::optional<Run> first_failure;
  std::string error;           // why it could not be started, if it could not

  // One figure of every run, in order.
  [[nodiscard]] std::vector<std::uint64_t> real() const;
  [[nodiscard]] std::vector<std::uint64_t> user() const;
  [[nodiscard]] std::vector<std::uint64_t> sys() const;
  [[nodiscard]] std::uint64_t max_rss_bytes() const;
};

// The level at which a difference counts as significant.
inline constexpr double significance_level = 0.05;

// How one command's real times compare with another's: `ratio` is how many
// times longer it takes, with its 95% interval, and `test` the Mann–Whitney
// U test of the two series.
struct Comparison {
  std::size_t command = 0;  // the one compared
  Ratio ratio;
  Rank_test test;
  [[nodiscard]] bool significant() const { return test.p < significance_level; }
};

// Which command was fastest (by median real time) and how each other one
// compares with it.
struct Verdict {
  std::size_t fastest = 0;
  std::vector<Comparison> others;  // each other command that ran, against the fastest
};

// A command against its saved baseline: `comparison.ratio` is its time
// over the baseline's.
struct Baseline_comparison {
  Comparison comparison;
  std::string baseline_name;
  enum class Change { same, faster, slower } change = Change::same;
  bool regression = false;  // slower beyond the threshold: the whole interval above 1 + threshold
};

struct Baseline_report {
  std::string file;
  double threshold = 0.05;
  std::vector<Baseline_comparison> comparisons;
  std::vector<std::string> unmatched;  // commands that the baseline has no times for
};

// Where a series stopped before its end.
struct Stop {
  std::size_t command = 0;
  std::uint64_t run = 0;  // the command's run, from 1, warm-up runs first
  bool interrupted = false;
};

struct Report {
  const Time_options* options = nullptr;
  std::vector<Measured> commands;
  std::optional<std::uint64_t> runs;  // each command's runs, as asked or as chosen by time; none before known
  bool chosen_by_time = false;
  std::optional<std::uint64_t> seed;  // with --shuffle
  std::optional<Stop> stop;
  std::optional<std::size_t> first_failure;  // the command whose failure velk exits with
  int interrupted_by = 0;                    // the signal that stopped the series, if one did
  int status = 0;
  // With --shell: the medians of the shell's start-up, taken off each run.
  std::optional<Run> shell_startup;
  std::optional<Verdict> verdict;
  std::optional<Baseline_report> baseline;
  std::vector<std::string> warnings;

  // One command, one run asked: the one-line report of that run.
  [[nodiscard]] bool single() const {
    return commands.size() == 1 && runs && *runs == 1 && options->warmup == 0;
  }
};

// The text of a ratio and its uncertainty, half its interval's width:
// "1.98 ± 0.03".
[[nodiscard]] std::string ratio_text(const Ratio& r, bool ascii);
// A ratio alone, as ratio_text writes it: "1.98".
[[nodiscard]] std::string fixed_ratio(double x);
// A share as a percentage: "5%", "2.5%".
[[nodiscard]] std::string percent_text(double share);
// A quantile exactly: a count of nanoseconds, or one with a quarter or a
// half, as quantile's interpolation gives ("1500", "1500.25").
[[nodiscard]] std::string quantile_text(double x);
// "p < 0.001", "p = 0.043".
[[nodiscard]] std::string p_text(double p);
// A command as reports name it: 'sleep 0.01', shown safely.
[[nodiscard]] std::string quoted(const Measured& m);

}  // namespace velk_cli
