// The commands velk time is asked to measure: each group of words once for
// each combination of the parameters' values, and the command line's
// settings checked and typed, from the options as the parser left them.
#pragma once

#include "runner.hpp"
#include "time_options.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velk_cli {

// One parameter's value in one command: its text as put in for {name}, and
// the number it is, where it is one (every value of a scan, and a list's
// that read as decimals), for the plots.
struct Parameter {
  std::string name;
  std::string value;
  std::optional<double> number;
  friend bool operator==(const Parameter&, const Parameter&) = default;
};

// One command to measure, with its parameters put in.
struct Planned {
  std::vector<std::string> words;      // what runs (with --shell, the shell and the script)
  std::string name;                    // -n's, or the command as the user wrote it, for reports
  std::vector<std::string> given;      // the user's words, parameters put in
  std::vector<Parameter> parameters;   // in the order given
  std::string prepare, setup, cleanup;  // with the parameters put in; empty for none
  std::string conclude{};               // after each run, the parameters put in; empty for none
  std::size_t group = 0;               // which group of words, from 0
};

// --time-unit: every time in the text and table reports in one unit, or
// in the one velk's printer picks for each (automatic).
enum class Time_unit { automatic, ns, us, ms, s };

// A parameter and every value it takes, in order.
struct Parameter_values {
  std::string name;
  std::vector<std::string> values;
  std::vector<std::optional<double>> numbers;  // one a value
};

// The parameters of --parameter-scan (with --step) and --parameter-list,
// in the order given; or a message saying what is wrong with them.
struct Parameters {
  std::vector<Parameter_values> parameters;
  std::string error;
};
[[nodiscard]] Parameters parameters_of(const Time_options& o);

// Each group of words (`groups`) once for each combination of the
// parameters' values, the first parameter varying slowest, with -n's names,
// --shell and the parameters put in.
[[nodiscard]] std::vector<Planned> expanded(const Time_options& o, const std::vector<std::vector<std::string>>& groups,
                                            const std::vector<Parameter_values>& parameters);

// The commands that o asks for, expanded over their parameters, and its
// settings checked; or a message saying what is wrong with the command
// line, such as a "{name}" that no parameter defines, where there are
// parameters.
struct Plan {
  std::vector<Planned> commands;
  double threshold = 0.05;  // --threshold as a share
  std::uint64_t min_runs = 10;  // the least number of runs when chosen by time
  std::optional<std::uint64_t> timeout_ns, max_time_ns;
  Time_unit time_unit = Time_unit::automatic;
  std::vector<Output_policy> output;  // where each group's output goes
  std::string error;
};
[[nodiscard]] Plan plan(const Time_options& o);

// The words as one line: words with spaces or quotes in single quotes.
[[nodiscard]] std::string joined(const std::vector<std::string>& words);

// Every "{name}" in text replaced by its value.
[[nodiscard]] std::string substituted(std::string_view text, const std::vector<Parameter>& parameters);

}  // namespace velk_cli
