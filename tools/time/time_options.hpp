// The command line of velk time: its options as the parser fills them, and
// where its own options end and the command's words begin.  plan.hpp makes
// commands and checked settings of them.
#pragma once

// CLI11's parser is named here, not included: the header is large, and
// only the files that build the command line need it.
namespace CLI {
class App;
}  // namespace CLI

#include "formats.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace velk_cli {

// What `velk time` was asked for.
struct Time_options {
  // The commands' words, one command after another separated by ":::".
  std::vector<std::string> command;
  std::optional<std::uint64_t> runs;  // none: as many as fill about 3 s, within min_runs and max_runs
  std::optional<std::uint64_t> min_runs;  // none: 10, or max_runs when that is less
  std::uint64_t max_runs = 1000000;
  std::uint64_t warmup = 0;
  std::string report_file;  // -o: the report's file instead of standard error
  Format format = Format::text;
  // Where the commands' output goes: null (the default), pipe, inherit or
  // a file; one for all commands, or one for each group of words.
  std::vector<std::string> output;
  bool show_output = false;    // --output=inherit
  bool quiet_command = false;  // --output=null, the default, as older versions had it
  std::vector<std::string> command_names;  // -n: one for each group of words, in order
  std::string time_unit = "auto";
  bool ignore_failure = false;
  bool histogram = false;
  bool ascii = false;
  bool shell = false;
  bool shuffle = false;
  std::optional<std::uint64_t> seed;
  std::vector<std::tuple<std::string, std::string, std::string>> scans;  // NAME FROM TO
  std::optional<std::string> step;
  std::vector<std::pair<std::string, std::string>> lists;  // NAME a,b,c
  std::string prepare, setup, cleanup;
  std::string conclude;  // --conclude: after every run, unmeasured
  std::string input;     // --input: each measured run's standard input, from this file
  std::string affinity;  // --affinity: the CPUs velk and its runs are pinned to ("0-3,6")
  // --export-…: a file for each format (by its place in Format), "" for none.
  std::array<std::string, format_count> export_file;
  [[nodiscard]] const std::string& export_file_of(Format f) const { return export_file[static_cast<std::size_t>(f)]; }
  std::string save_baseline, compare_baseline;
  std::string threshold = "5%";
  bool threshold_given = false;  // --threshold was given: it needs a gate
  std::string metric = "real";
  std::string reference;  // --reference: its words (split at spaces; with --shell, a script)  // what the verdict and the baseline compare: real, cpu or instructions
  std::string timeout, max_time;  // spans; empty for none
};

// The shell that --shell and --prepare, --setup and --cleanup use.
inline constexpr const char* shell_path = "/bin/sh";

// Adds `time` and its options to app, to fill o.
CLI::App* add_time_command(CLI::App& app, Time_options& o);

// Where the command begins in `args`, the arguments after "time": the
// first that is neither one of time's options nor a value of one (how many
// values each takes comes from its definition in `time`), or the one after
// "--".  The command's words are never given to the parser: whatever they
// hold ("--", "-c", "-n") stays theirs.
struct Command_start {
  std::size_t options_end = 0;  // args[0, options_end) are time's options
  std::size_t command = 0;      // args[command, end) are the command's words
};
[[nodiscard]] Command_start command_start(const CLI::App& time, const std::vector<std::string>& args);

}  // namespace velk_cli
